// Applies the shell held for a page that fell behind, handed over as one
// offer, in Node: they take one turn, merged in the order they came, and the
// chart is replaced (drawn, reported) once, each answered by its id; each
// leaves exactly the document the whole check of a sent document makes of
// it, taken or refused alike, while a patch on a chart of 200,000 values is
// checked by what it changes (counted by the engine's work counters, not
// timed); and each stays its own undo step, the history holding the chart's
// text once rather than once a patch.
import { test, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { largeValues } from '../../web/tools/large-docs.mjs';

let m;
before(async () => {
  m = await loadPageModule('tests/web/modules/apply_work.ts', { replace: { 'web/src/host/chart_export.ts': 'tests/web/stand_ins/chart_export.mjs' } });
});

let sent;
beforeEach(() => {
  sent = [];
  globalThis.window = {
    __quillframeIpc: {
      invoke: async (command, args) => {
        sent.push({ command, args });
        await new Promise((resolve) => setImmediate(resolve));
        return null;
      },
      listen: () => () => {},
    },
  };
});

// The parts of a chart window a turn of applies uses; each replacement is
// recorded with what it answered.
function chartWindow(doc) {
  const changes = new m.ChangeQueue();
  const chart = {
    document: doc, filePath: null, dirty: false, scene: null, refusal: null, revision: 0,
    history: new m.ChartHistory(),
    change: (work) => changes.run(work),
    get changesQueued() { return changes.queued; },
    replacements: [],
    async replaceDocument(next, change) {
      chart.replacements.push(change);
      chart.document = next;
      chart.revision++;
    },
    reportReadyWhenSettled: async () => {},
  };
  return chart;
}

const lineChart = (categories, series) => {
  const doc = m.defaultChartDocument();
  doc.chartType = 'line';
  doc.data.categories = Array.from({ length: categories }, (_, c) => `Day ${c + 1}`);
  doc.data.series = Array.from({ length: series }, (_, s) => ({ name: `Series ${s + 1}`, values: largeValues(categories, s) }));
  return doc;
};

// What the whole check makes of an apply met by `doc`: the document it
// leaves, or null when it is refused.
function wholeCheck(doc, { chartData, chartPatch }) {
  try {
    return m.sentChartDocument(chartData ?? m.mergePatch(doc, chartPatch), 'dropped');
  } catch {
    return null;
  }
}

const textBox = (i, text) => ({ id: `tb${i}`, text, leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'drawableChartArea', width: 160, textAlign: 'left', visible: true });

// [what, apply]: patches the quick check takes, and those it leaves to the
// whole check, which takes them (repairs, dropped members) or refuses them;
// documents among them.
const applyCases = () => [
  ['a subtitle', { chartPatch: { texts: { subtitle: 'Sub' } } }],
  ['texts that are not an object', { chartPatch: { texts: 'hello' } }],
  ['a member the chart does not know (dropped)', { chartPatch: { somethingNew: 1 } }],
  ['a newer field set to what it means when absent', { chartPatch: { dataLabels: { replaceValueAxis: true } } }],
  ['a newer field that departs from its meaning', { chartPatch: { dataLabels: { replaceValueAxis: false } } }],
  ["the labels' own number format", { chartPatch: { dataLabels: { numberFormat: { decimals: 2, postfix: '%' } } } }],
  ['a member removed (the defaults fill it in)', { chartPatch: { legend: null } }],
  ['a colour that is none', { chartPatch: { layout: { backgroundColor: 'not a colour' } } }],
  ['new data', { chartPatch: { data: { categories: ['p', 'q', 'r'], series: [{ name: 'N', values: [3, 1, 2] }] } } }],
  ['more values than categories', { chartPatch: { data: { series: [{ name: 'N', values: [1, 2, 3, 4, 5] }] } } }],
  ['an earlier version', { chartPatch: { version: 2 } }],
  ['a type named in capitals', { chartPatch: { chartType: 'BAR' } }],
  ['a title past the chart text limit', { chartPatch: { texts: { title: 'x'.repeat(10_001) } } }],
  ['two annotations with one id', { chartPatch: { annotations: [{ id: 'a', kind: 'horizontalLine', value: 1 }, { id: 'a', kind: 'horizontalLine', value: 2 }] } }],
  ['a list instead of a patch', { chartPatch: [1] }],
  ['an empty patch', { chartPatch: {} }],
  ['a whole document', { chartData: { ...m.defaultChartDocument(), chartType: 'clusteredBar', data: { categories: ['u'], series: [{ name: 'W', values: [9] }] } } }],
  ['a whole document that is no chart', { chartData: { hello: 'world' } }],
  ['the chart of the document before', { chartPatch: { texts: { title: 'After the whole' } } }],
];

// Offers `applies` as the shell does and answers the document and the
// replacement the turn made.
async function offered(chart, applies) {
  const control = new m.RemoteControl(chart);
  const offer = applies.map((apply, i) => [apply, `apply-${i}`]);
  assert.equal(control.applyMcpOffer(offer), true);
  await chart.change(() => {});
  return chart.replacements;
}

test('each apply of an offer leaves the document the whole check makes of it, taken or refused', async () => {
  const base = lineChart(4, 2);
  const cases = applyCases();
  for (const [what, apply] of cases) {
    const chart = chartWindow(base);
    const [replaced] = await offered(chart, [apply]);
    const want = wholeCheck(base, apply);
    if (want === null) {
      assert.equal(chart.document, base, `${what}: the chart is kept`);
      const report = sent.find((c) => c.command === 'report_mcp_chart_data');
      assert.deepEqual(report?.args.appliesRefused, ['apply-0'], `${what}: answered as refused`);
    } else {
      assert.deepEqual(replaced.applies, { taken: ['apply-0'], refused: [] }, `${what}: answered as taken`);
      assert.deepEqual(chart.document, want, what);
    }
    sent.length = 0;
  }

  // All of them in one offer: each meets the document the ones before left.
  const chart = chartWindow(base);
  const replacements = await offered(chart, cases.map(([, apply]) => apply));
  let want = base;
  const answers = { taken: [], refused: [] };
  cases.forEach(([, apply], i) => {
    const next = wholeCheck(want, apply);
    answers[next ? 'taken' : 'refused'].push(`apply-${i}`);
    want = next ?? want;
  });
  assert.equal(replacements.length, 1, 'one replacement for the whole offer');
  assert.deepEqual(replacements[0].applies, answers);
  assert.deepEqual(chart.document, want);
});

// Each patch fits the document's byte limit on its own; the second takes
// the chart past it, which its members alone would not show.
test('patches that together take the chart past its byte limit are refused from the one that passes it', async () => {
  const base = lineChart(10_000, 2);
  base.data.categories = base.data.categories.map((name) => name.padEnd(1_600, '.'));
  const boxes = (count) => ({ chartPatch: { textBoxes: Array.from({ length: count }, (_, i) => textBox(i, 'y'.repeat(9_000))) } });
  const applies = [boxes(20), boxes(40)];
  const chart = chartWindow(base);
  const [replaced] = await offered(chart, applies);
  const first = wholeCheck(base, applies[0]);
  assert.ok(first && wholeCheck(first, applies[1]) === null, 'the fixture passes the limit at the second patch');
  assert.deepEqual(replaced.applies, { taken: ['apply-0'], refused: ['apply-1'] });
  assert.deepEqual(chart.document, first);
});

// A document of 200,000 values would cost a patch the whole check of it
// (its measure, its members, a copy): half a second each in Node.
test('an offer of patches to a chart of 10,000 x 20 is checked by what they change, drawn once and answered by id', async () => {
  const base = lineChart(10_000, 20);
  const chart = chartWindow(base);
  const applies = [];
  for (let i = 1; i <= 300; i++) {
    applies.push({ chartPatch: { texts: { subtitle: `Patch ${i}` } } });
    if (i === 150) applies.push({ chartPatch: { layout: { backgroundColor: 'not a colour' } } });
  }
  const before = m.opWork.validated;
  const replacements = await offered(chart, applies);
  const validated = m.opWork.validated - before;
  console.log(`[offer] 301 applies to a chart of 200,000 values: ${validated} members and items checked`);
  assert.equal(replacements.length, 1);
  const ids = applies.map((_, i) => `apply-${i}`);
  assert.deepEqual(replacements[0].applies, { taken: ids.filter((id) => id !== 'apply-150'), refused: ['apply-150'] });
  assert.equal(chart.document.texts.subtitle, 'Patch 300');
  assert.equal(chart.document.data, base.data, "the chart's data is shared, not copied");
  // The refused one alone takes the whole check; the others check a member
  // each, far fewer than the chart's values.
  assert.ok(validated < 2 * 200_000 + 10 * applies.length, `${validated} members and items checked`);

  // Each patch is its own undo step, back as far as the history's depth,
  // and the history holds the chart's text about once.
  const text = JSON.stringify(base).length;
  assert.ok(chart.history.storedBytes < 2 * text, `${chart.history.storedBytes} bytes kept for a chart of ${text}`);
  let doc = chart.document;
  const subtitles = [];
  for (let step = 0; step < m.HISTORY_DEPTH; step++) {
    doc = chart.history.undo(doc);
    subtitles.push(doc.texts.subtitle);
  }
  assert.deepEqual(subtitles, Array.from({ length: m.HISTORY_DEPTH }, (_, i) => `Patch ${299 - i}`));
  assert.equal(chart.history.undo(doc), null, 'no more than the history keeps');
  assert.equal(doc.data.series[19].values[9999], base.data.series[19].values[9999]);
  assert.equal(chart.history.redo(doc).texts.subtitle, 'Patch 201', 'and redone one at a time');
});

// Forty patches that each replace 200,000 values: over a megabyte of JSON
// each, so all of them would hold more than the history's bound.
test('an offer of large patches keeps the history within its byte bound, newest steps kept, one apply each', async () => {
  const base = lineChart(10_000, 20);
  const chart = chartWindow(base);
  const patch = (i) => ({ chartPatch: { texts: { subtitle: `Values ${i}` }, data: { series: base.data.series.map((series) => ({ ...series, values: series.values.map((v) => v + i) })) } } });
  const count = 40;
  const size = JSON.stringify(patch(0).chartPatch.data.series).length;
  assert.ok(count * size > m.HISTORY_BYTES, `the fixture is large (${size})`);
  await offered(chart, Array.from({ length: count }, (_, i) => patch(i)));
  assert.equal(chart.document.texts.subtitle, `Values ${count - 1}`);
  assert.ok(chart.history.storedBytes <= m.HISTORY_BYTES, `${chart.history.storedBytes} within ${m.HISTORY_BYTES}`);
  let doc = chart.document;
  const kept = [];
  for (let next; (next = chart.history.undo(doc)); doc = next) {
    kept.push(next.texts.subtitle ?? 'before');
    assert.equal(next.data.series[3].values[7], base.data.series[3].values[7] + (next.texts.subtitle ? Number(next.texts.subtitle.split(' ')[1]) : 0));
  }
  assert.ok(kept.length >= 10, `${kept.length} steps kept`);
  assert.deepEqual(kept, Array.from({ length: kept.length }, (_, i) => (count - 2 - i >= 0 ? `Values ${count - 2 - i}` : 'before')));
});

test('an offer joins the applies waiting for their turn, and every id is answered once', async () => {
  const chart = chartWindow(lineChart(4, 2));
  const control = new m.RemoteControl(chart);
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: { title: 'Delivered' } } }, 'delivered'), true);
  const offer = [
    [{ chartPatch: { texts: { subtitle: 'Held 1' } } }, 'held-1'],
    [{ chartPatch: { texts: { subtitle: 'Held 1 again' } } }, 'delivered'],
    [null, 'unreadable'],
    [{ chartData: null, chartPatch: null }, 'empty'],
    [{ chartData: { hello: 'world' } }, 'no chart'],
    [{ chartPatch: { texts: { subtitle: 'Held 2' } } }, 'held-2'],
  ];
  assert.equal(control.applyMcpOffer(offer), true);
  assert.equal(control.applyMcpOffer(offer), true, 'an offer made again is answered as handled');
  assert.equal(control.applyMcpOffer({ not: 'a list' }), false);
  await chart.change(() => {});
  assert.deepEqual(chart.replacements.map((change) => change.applies),
    [{ taken: ['delivered', 'held-1', 'held-2'], refused: ['unreadable', 'empty', 'no chart'] }]);
  assert.deepEqual([chart.document.texts.title, chart.document.texts.subtitle], ['Delivered', 'Held 2']);
});
