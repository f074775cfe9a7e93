// A request of many steps on a large chart, in Node: each step copies and
// checks what it changes, not the chart, and the passes over the whole chart
// (its values, its drawn marks, its text) are made once a batch, not once a
// step (counted by the engine's work counters, whatever the machine's
// speed); each step stays its own undo step, undone and redone exactly, a
// failing step keeps exactly the steps before it; and the history keeps the
// user's own earlier steps after a run of fifty on the largest chart the
// limits accept, sent as one batch or one operation at a time.
import { test, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { largeValues } from '../../web/tools/large-docs.mjs';

let m;
before(async () => {
  m = await loadPageModule('tests/web/modules/batch_work.ts', { replace: { 'web/src/host/chart_export.ts': 'tests/web/stand_ins/chart_export.mjs' } });
});

let sent;
beforeEach(() => {
  sent = [];
  globalThis.window = {
    __quillframeIpc: {
      invoke: async (command, args) => {
        sent.push({ command, args });
        await new Promise((resolve) => setImmediate(resolve));
        return command === 'claim_mcp_op' ? true : null;
      },
      listen: () => () => {},
    },
  };
});

function stackedBar(categories, series) {
  const doc = m.defaultChartDocument();
  doc.chartType = 'stackedBar';
  doc.data.categories = Array.from({ length: categories }, (_, c) => `Day ${c + 1}`);
  doc.data.series = Array.from({ length: series }, (_, s) => ({ name: `Series ${s + 1}`, values: largeValues(categories, s) }));
  return doc;
}

// The parts of a chart window a run of steps uses; a chart that draws
// every annotation it is given, and with `marks`, one mark for each value
// (built once), as a scene of a large chart has.
function chartWindow(doc, { marks = false } = {}) {
  let bars = null;
  const barsOf = (d) => (bars ??= d.data.series.flatMap((s, i) => s.values.map((_, c) => ({ id: `bar:${i}:${c}`, box: { x: c, y: 0, w: 1, h: 1 } }))));
  const changes = new m.ChangeQueue();
  const chart = {
    document: doc, filePath: null, dirty: false, scene: null, refusal: null, revision: 0,
    history: new m.ChartHistory(),
    change: (work) => changes.run(work),
    async replaceDocument(next) {
      chart.document = next;
      chart.revision++;
    },
    settled: async () => true,
    reportReadyWhenSettled: async () => {},
    lastDraw: { marks: 3, ms: 0 },
    holdDraws: () => () => {},
    scenes: 0,
    sceneOf: (d) => {
      chart.scenes++;
      const lines = d.annotations.map((a) => ({ id: `annotation:${a.id}`, box: { x: 0, y: 0, w: 1, h: 1 } }));
      return { width: 1280, height: 720, notes: [], nodes: marks ? barsOf(d).concat(lines) : lines };
    },
    currentScene: () => chart.scene,
  };
  return chart;
}

const stepResults = () => sent.filter((c) => c.command === 'report_mcp_op_result').map((c) => c.args.details.steps);

// One step of each kind a batch sends, each changing a different part.
const STEP_KINDS = [
  ['a reference line', 'manage_annotations', { action: 'add', kind: 'horizontalLine', value: 50 }],
  ['a level arrow', 'manage_annotations', { action: 'add', kind: 'levelArrow', startCategory: 0, endCategory: 2 }],
  ['a text box', 'manage_text_boxes', { action: 'add', text: 'Source: survey' }],
  ['a series colour', 'style_series', { series: [{ index: 0, color: '#AA0000' }] }],
  ['a background', 'set_layout', { backgroundColor: '#123456' }],
  ['number formats', 'format_numbers', { target: 'all', decimals: 1 }],
  ['a title', 'edit', { title: 'Edited' }],
  ['an axis break', 'manage_axis_breaks', { action: 'add', domainStart: 5, domainEnd: 8 }],
  ['a house style', 'apply_house_style', { legend: { fontColor: '#112233' } }],
  ['a line updated', 'manage_annotations', { action: 'update', id: 'a1', value: 70, label: 'Target' }],
  ['a text box removed', 'manage_text_boxes', { action: 'remove', id: 'tb1' }],
  ['a line removed', 'manage_annotations', { action: 'remove', id: 'a2' }],
];

// The passes over the whole chart a batch makes: the values and drawn marks
// read whole, the scenes built, the texts of the whole document made, and
// the documents handed to the chart.
async function passesOf(chart, steps) {
  const textOf = JSON.stringify;
  const documentText = textOf(chart.document).length;
  let texts = 0;
  JSON.stringify = (...args) => {
    const text = textOf(...args);
    if (text?.length >= documentText / 2) texts++;
    return text;
  };
  const scanned = m.opWork.scanned;
  const scenes = chart.scenes;
  const revision = chart.revision;
  try {
    const answers = await runBatch(chart, steps);
    assert.deepEqual(answers.map((a) => a.error), steps.map(() => null));
  } finally {
    JSON.stringify = textOf;
  }
  return { scanned: m.opWork.scanned - scanned, scenes: chart.scenes - scenes, texts, documents: chart.revision - revision };
}

async function runBatch(chart, steps) {
  sent.length = 0;
  await new m.RemoteControl(chart).runChartOps(steps.map(([, op, args]) => ({ op, args })), `run-${Math.random()}`, Date.now() + 600_000);
  return stepResults()[0];
}

test('a step of a batch copies and checks what it changes, not the chart', async () => {
  // The same steps on a chart of 12 values and on one of 200,000: the work
  // of each is the same on both, but for the colour of one of 20 series,
  // which copies the list of series.
  const work = [];
  for (const doc of [stackedBar(12, 1), stackedBar(10_000, 20)]) {
    const chart = chartWindow(doc);
    const counts = [];
    for (const step of STEP_KINDS) {
      const copied = m.opWork.copied;
      const validated = m.opWork.validated;
      const [answer] = await runBatch(chart, [step]);
      assert.equal(answer.ok, true, `${step[0]}: ${answer.error}`);
      counts.push({ copied: m.opWork.copied - copied, validated: m.opWork.validated - validated });
    }
    work.push(counts);
  }
  const [small, large] = work;
  for (const [index, [what]] of STEP_KINDS.entries()) {
    const bound = what === 'a series colour' ? 100 : 60;
    assert.ok(large[index].copied <= bound && large[index].validated <= bound, `${what}: ${JSON.stringify(large[index])} on 200,000 values`);
    if (what !== 'a series colour') assert.deepEqual(large[index], small[index], `${what}: the same work on 12 values and on 200,000`);
  }
});

test('a batch of fifty lines on the largest chart reads its values and its drawn marks once, as one line does', async () => {
  const lines = (count) => Array.from({ length: count }, (_, i) => [`line ${i}`, 'manage_annotations', { action: 'add', kind: 'horizontalLine', value: 10 + i }]);
  const one = await passesOf(chartWindow(stackedBar(10_000, 20), { marks: true }), lines(1));
  const fifty = await passesOf(chartWindow(stackedBar(10_000, 20), { marks: true }), lines(50));
  // One pass over the 200,000 values and one over the scene's marks, which
  // the fifty lines add to.
  assert.ok(one.scanned >= 400_000, `one line: ${JSON.stringify(one)}`);
  assert.ok(fifty.scanned - one.scanned <= 50, `fifty lines: ${JSON.stringify(fifty)} against one: ${JSON.stringify(one)}`);
  for (const passes of [one, fifty]) {
    assert.deepEqual({ scenes: passes.scenes, texts: passes.texts, documents: passes.documents }, { scenes: 1, texts: 1, documents: 1 }, JSON.stringify(passes));
  }
});

test('each step of a batch undoes and redoes exactly, and a failing step keeps exactly the steps before it', async () => {
  // The documents each step leaves, made one operation at a time.
  const start = stackedBar(40, 3);
  const expected = [start];
  for (const [, op, args] of STEP_KINDS) expected.push(m.runChartOp(op, expected.at(-1), args).doc);
  const text = (doc) => JSON.stringify(doc);

  const chart = chartWindow(structuredClone(start));
  const answers = await runBatch(chart, STEP_KINDS);
  assert.deepEqual(answers.map((a) => a.ok), STEP_KINDS.map(() => true));
  assert.equal(text(chart.document), text(expected.at(-1)));
  // One text of the document the run started from, and what each step changed.
  assert.ok(chart.history.storedBytes < 1.5 * text(start).length, `${chart.history.storedBytes} characters kept for a chart of ${text(start).length}`);
  let doc = chart.document;
  for (let step = STEP_KINDS.length - 1; step >= 0; step--) {
    doc = chart.history.undo(doc);
    assert.deepEqual(doc, JSON.parse(text(expected[step])), `undo of step ${step} (${STEP_KINDS[step][0]})`);
  }
  assert.equal(chart.history.undo(doc), null);
  // Undo and redo in turn, and a redo after an undo in the middle.
  for (let step = 1; step <= STEP_KINDS.length; step++) {
    doc = chart.history.redo(doc);
    assert.deepEqual(doc, JSON.parse(text(expected[step])), `redo of step ${step - 1}`);
    if (step % 3 === 0) {
      doc = chart.history.redo(chart.history.undo(doc));
      assert.deepEqual(doc, JSON.parse(text(expected[step])), `undo then redo at step ${step - 1}`);
    }
  }
  assert.equal(chart.history.redo(doc), null);

  // A step that fails (an annotation id used twice): the steps before it
  // stay, one undo step each, and nothing after it ran.
  const failing = stackedBar(40, 3);
  const failingChart = chartWindow(failing);
  const steps = [...STEP_KINDS.slice(0, 4), ['an id used twice', 'manage_annotations', { action: 'add', kind: 'horizontalLine', value: 1, id: 'a1' }], ...STEP_KINDS.slice(4)];
  const failed = await runBatch(failingChart, steps);
  assert.deepEqual(failed.map((a) => a.ok), [true, true, true, true, false]);
  assert.equal(text(failingChart.document), text(expected[4]));
  doc = failingChart.document;
  for (let step = 3; step >= 0; step--) {
    doc = failingChart.history.undo(doc);
    assert.deepEqual(doc, JSON.parse(text(expected[step])), `undo of kept step ${step}`);
  }
  assert.equal(failingChart.history.undo(doc), null, 'nothing else to undo');
});

// One operation as POST /mcp/op sends it.
async function runSingle(chart, op, args) {
  const answer = await new m.RemoteControl(chart).runChartOp(op, args, `op-${Math.random()}`, Date.now() + 600_000);
  assert.equal(answer.error, null, `${op}: ${answer.error}`);
}

// Fifty lines sent as one batch, or one POST /mcp/op each: either way the
// history keeps the user's two earlier steps and one text of the chart.
const fiftyLines = {
  'one batch': async (chart) => {
    const lines = Array.from({ length: 50 }, (_, i) => [`line ${i}`, 'manage_annotations', { action: 'add', kind: 'horizontalLine', value: i }]);
    const answers = await runBatch(chart, lines);
    assert.equal(answers.filter((a) => a.ok).length, 50);
  },
  'single operations': async (chart) => {
    for (let i = 0; i < 50; i++) await runSingle(chart, 'manage_annotations', { action: 'add', kind: 'horizontalLine', value: i });
  },
};

for (const [sent, send] of Object.entries(fiftyLines)) {
  test(`fifty lines on the largest chart sent as ${sent} keep the user's own earlier undo steps and one text of the chart`, async () => {
    const chart = chartWindow(stackedBar(10_000, 20));
    // The user's own steps before the lines.
    for (const title of ['First', 'Second']) {
      chart.history.record(chart.document);
      chart.document = { ...chart.document, texts: { ...chart.document.texts, title } };
    }
    const chartText = JSON.stringify(chart.document).length;
    await send(chart);
    assert.equal(chart.document.annotations.length, 50);
    assert.equal(chart.history.undoSteps, 52, 'fifty steps and the user\'s two');
    // The user's two texts and one of the run's start, with its steps' changes.
    assert.ok(chart.history.storedBytes < 3 * chartText + 200_000, `history holds ${chart.history.storedBytes} characters for a chart of ${chartText}`);
    let doc = chart.document;
    for (let step = 49; step >= 0; step--) {
      doc = chart.history.undo(doc);
      assert.equal(doc.annotations.length, step, `undo of line ${step}`);
    }
    doc = chart.history.undo(doc);
    assert.equal(doc.texts.title, 'First', 'the user\'s own last step');
    doc = chart.history.undo(doc);
    assert.notEqual(doc.texts.title, 'First');
    assert.equal(chart.history.undo(doc), null);
  });
}

test('single operations and batches one after another undo and redo exactly on one stored text, and a change after an undo starts anew', async () => {
  const start = stackedBar(40, 3);
  const expected = [start];
  for (const [, op, args] of STEP_KINDS) expected.push(m.runChartOp(op, expected.at(-1), args).doc);
  const text = (doc) => JSON.stringify(doc);
  const chart = chartWindow(structuredClone(start));
  // One operation, then a batch of two, in turn.
  for (let step = 0; step < STEP_KINDS.length;) {
    if (step % 3 === 0) {
      const [, op, args] = STEP_KINDS[step++];
      await runSingle(chart, op, args);
    } else {
      const answers = await runBatch(chart, STEP_KINDS.slice(step, step + 2));
      assert.ok(answers.every((a) => a.ok), JSON.stringify(answers));
      step += answers.length;
    }
    assert.equal(text(chart.document), text(expected[step]), `after step ${step - 1}`);
  }
  assert.equal(chart.history.undoSteps, STEP_KINDS.length);
  assert.ok(chart.history.storedBytes < 1.5 * text(start).length, `${chart.history.storedBytes} characters kept for a chart of ${text(start).length}`);
  let doc = chart.document;
  for (let step = STEP_KINDS.length - 1; step >= 0; step--) {
    doc = chart.history.undo(doc);
    assert.deepEqual(doc, JSON.parse(text(expected[step])), `undo of step ${step} (${STEP_KINDS[step][0]})`);
  }
  for (let step = 1; step <= 6; step++) doc = chart.history.redo(doc);
  assert.deepEqual(doc, JSON.parse(text(expected[6])), 'redone to step 5');
  // A change made after going back: the steps undone are gone, the ones
  // before stay, each exact.
  chart.document = doc;
  await runSingle(chart, 'edit', { title: 'Anew' });
  assert.equal(chart.history.canRedo, false);
  assert.equal(chart.history.undoSteps, 7);
  doc = chart.history.undo(chart.document);
  assert.deepEqual(doc, JSON.parse(text(expected[6])), 'undo of the change after going back');
  for (let step = 5; step >= 0; step--) {
    doc = chart.history.undo(doc);
    assert.deepEqual(doc, JSON.parse(text(expected[step])), `undo of step ${step} after the new change`);
  }
  assert.equal(chart.history.undo(doc), null);
});
