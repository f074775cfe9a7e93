// Charts that do not mislead: with negative, zero and mixed data every bar,
// segment and area ends where its axis says (lie factor 1), labels carry the
// true numbers, second axes are shown and share their zero, axis breaks are
// marked, and crowded category axes thin out instead of printing "…".
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { assertTimeRowNamed, chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const doc = (...args) => chartDoc(e, ...args);
const days = (n) => Array.from({ length: n }, (_, c) => `Day ${c + 1}`);
const render = (d, options) => e.renderChart(d, e.measurer, options).scene;
const node = (scene, id) => scene.nodes.find((n) => n.id === id);
const near = (a, b, tol = 0.6) => Math.abs(a - b) <= tol;

// The value axis from its tick labels: pixel = a + b * value.
function valueAxis(scene, role = 'primaryRange', horizontal = false, percent = role === 'primaryRange') {
  const ticks = scene.nodes.filter((n) => n.id.startsWith(`axis:${role}:label:`));
  assert.ok(ticks.length >= 2, `${role} has tick labels`);
  const parse = (t) => Number(t.replace('\u2212', '-').replace(/[^0-9.-]/g, '')) / (percent && t.endsWith('%') ? 100 : 1);
  const pts = ticks.map((n) => [parse(n.text), horizontal ? n.box.x + n.box.w / 2 : n.box.y + n.box.h / 2]);
  const [[v0, p0], [v1, p1]] = [pts[0], pts[pts.length - 1]];
  const b = (p1 - p0) / (v1 - v0);
  return { at: (v) => p0 + (v - v0) * b, ticks: pts };
}

// Every segment of a stack: positives pile upwards from zero, negatives
// hang downwards from it, each as long as its value on the axis.
function checkStacks(scene, d, shareOf = (v) => v) {
  const axis = valueAxis(scene);
  d.data.categories.forEach((_, c) => {
    let up = 0;
    let down = 0;
    d.data.series.forEach((s, i) => {
      const v = s.values[c];
      const seg = node(scene, `seg:${c}:${i}`);
      if (typeof v !== 'number') return;
      const share = shareOf(v, c);
      const from = share >= 0 ? up : down;
      const to = from + share;
      if (share >= 0) up = to;
      else down = to;
      assert.ok(seg, `seg:${c}:${i}`);
      assert.ok(near(seg.box.y, Math.min(axis.at(from), axis.at(to)), 1), `${d.chartType} seg:${c}:${i} top`);
      assert.ok(near(seg.box.h, Math.abs(axis.at(to) - axis.at(from)), 1), `${d.chartType} seg:${c}:${i} length (lie factor 1)`);
    });
  });
}

test('stacked bars: negative, zero and mixed values stack on their own side of zero at their true length', () => {
  for (const data of [[[10, -5, 0], [-8, 12, 0], [4, 4, 0]], [[-3, -4, -5], [-1, -2, -3]], [[0, 0], [5, 0]]]) {
    const d = doc('stackedBar', data[0].map((_, c) => `C${c}`), data, (x) => (x.dataLabels.visible = false));
    const scene = render(d);
    checkStacks(scene, d);
  }
});

test('100% stacked bars with mixed signs use a signed axis: shares of the absolute sum, negatives below zero, signed labels', () => {
  // As the leading spreadsheet and slide tools do with negative parts: the
  // negative share hangs below zero and the axis runs below 0 %; nothing is
  // dropped and no positive part is called 100 %.
  const data = [[60, 30], [-20, 30], [20, 40]];
  const d = doc('stackedBar100', ['A', 'B'], data, (x) => (x.dataLabels.visible = false));
  const scene = render(d);
  const sum = (c) => data.reduce((s, v) => s + Math.abs(v[c]), 0);
  checkStacks(scene, d, (v, c) => v / sum(c));
  const axis = valueAxis(scene);
  assert.ok(axis.ticks.some(([v]) => v < 0), 'the axis shows a negative share');
  assert.ok(node(scene, 'seg:0:1').box.y >= node(scene, 'axis:zero').y1 - 0.5, 'the negative part is below zero');
  d.dataLabels.visible = true;
  const labelled = render(d);
  assert.deepEqual([0, 1, 2].map((s) => node(labelled, `label:0:${s}`)?.text), ['60%', '\u221220%', '20%']);
  // All positive: the classic 0-100 % axis.
  const plain = render(doc('stackedBar100', ['A'], [[1], [3]], (x) => (x.dataLabels.visible = false)));
  assert.deepEqual(valueAxis(plain).ticks.map(([v]) => v), [0, 0.25, 0.5, 0.75, 1]);
});

test('stacked areas keep negative values: they hang below zero with their true thickness', () => {
  const d = doc('stackedArea', ['a', 'b', 'c'], [[10, 12, 14], [5, -3, 0]], (x) => (x.dataLabels.visible = false));
  const scene = render(d);
  const axis = valueAxis(scene);
  const area = node(scene, 'area:1');
  // The band of series 1 at category b runs from 0 down to -3.
  const ys = [...area.d.matchAll(/[ML]?([\d.]+),([\d.]+)/g)].map((m) => Number(m[2]));
  assert.ok(ys.some((y) => near(y, axis.at(-3), 1)), 'reaches -3');
  assert.ok(axis.ticks.some(([v]) => v < 0), 'the axis goes below zero');
  const pct = render(doc('stackedArea100', ['a', 'b'], [[3, 3], [1, -1]], (x) => (x.dataLabels.visible = false)));
  assert.ok(valueAxis(pct).ticks.some(([v]) => v < 0), '100 % areas use a signed axis too');
});

test('waterfall: a start bar opens a new sequence for solid and segmented totals', () => {
  const d = doc('waterfall', ['Q1', 'Up', 'Total', 'Reset', 'Up2', 'Total2'], [[100, 20, 0, 50, 10, 0], [10, 5, 0, 5, -20, 0]], (x) => {
    x.setup.waterfall.totals = [{ columnIndex: 2, isTotal: true, showSegments: true }, { columnIndex: 3, isTotal: false, startBar: true }, { columnIndex: 5, isTotal: true, showSegments: true }];
    x.dataLabels.visible = false;
  });
  const scene = render(d);
  const axis = valueAxis(scene);
  const seg = (c, s) => node(scene, `seg:${c}:${s}`).box;
  // The second total adds up from the reset only: 50+10 and 5-20.
  assert.ok(near(seg(5, 0).h, Math.abs(axis.at(60) - axis.at(0)), 1), 'series 0 total since the reset');
  assert.ok(near(seg(5, 1).h, Math.abs(axis.at(-15) - axis.at(0)), 1), 'series 1 total since the reset, below zero');
  assert.ok(seg(5, 1).y >= axis.at(0) - 1, 'the negative part hangs below zero');
  assert.ok(near(seg(2, 0).h, Math.abs(axis.at(120) - axis.at(0)), 1), 'first total from the first column');
  assert.ok(!node(scene, 'connector:2'), 'no connector into a start bar');
});

test('the segments of every stack are parted by a seam in the background colour; bars standing alone have none', () => {
  const two = [[80, 12, -14, 0], [40, 18, -5, 0]];
  const bridge = (x) => (x.setup.waterfall.totals = [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 3, isTotal: true, showSegments: true }]);
  const cases = [
    ['stacked bars', doc('stackedBar', ['A', 'B'], [[3, 4], [5, 6]]), '#FFFFFF'],
    ['mekko', doc('mekko', ['A', 'B'], [[3, 4], [5, 6]]), '#FFFFFF'],
    // A waterfall's total columns are one neutral colour: only the seam parts them.
    ['waterfall of two series', doc('waterfall', ['2023', 'Volume', 'Costs', '2024'], two, bridge), '#FFFFFF'],
    ['on a dark export', doc('waterfall', ['2023', 'Volume', 'Costs', '2024'], two, bridge), '#1E1E1E', { background: '#1E1E1E' }],
    ['clustered bars', doc('clusteredBar', ['A', 'B'], [[3, 4], [5, 6]]), undefined],
    // 200 columns leave each bar a few seams wide; at 600 the seams would
    // cover the bars and draw the chart in the background's colour.
    ['stacked bars, 200 columns', doc('stackedBar', days(200), [days(200).map((_, c) => 3 + (c % 5)), days(200).map(() => 4)]), '#FFFFFF'],
    ['stacked bars thinner than three seams', doc('stackedBar', days(600), [days(600).map((_, c) => 3 + (c % 5)), days(600).map(() => 4)]), undefined],
    ['waterfall of one series', doc('waterfall', ['2023', 'Volume', '2024'], [[80, 12, 0]], (x) => (x.setup.waterfall.totals = [{ columnIndex: 2, isTotal: true }])), undefined],
  ];
  for (const [name, d, seam, options] of cases) {
    const segments = render(d, options).nodes.filter((n) => n.role === 'segment');
    assert.ok(segments.length > 0, name);
    for (const s of segments) assert.equal(s.stroke, seam, `${name}: ${s.id}`);
  }
});

test('combo: a right-axis line shows its own axis, ticks and number format, zeros aligned whichever side is negative', () => {
  const cases = [
    { bars: [120, 135, 150], line: [-5, 3, 8] }, // only the right axis has negatives
    { bars: [-50, 100, 80], line: [5, 10, 12] }, // only the left one
    { bars: [-20, 60, 80], line: [-10, 10, 30] },
  ];
  for (const { bars, line } of cases) {
    const d = doc('combo', ['A', 'B', 'C'], [bars, line], (x) => {
      x.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] };
      x.axes.secondaryRange.numberFormat.postfix = '%';
      x.dataLabels.visible = false;
    });
    const scene = render(d);
    const right = scene.nodes.filter((n) => n.id.startsWith('axis:secondaryRange:label:'));
    assert.ok(right.length >= 3, 'the right axis is drawn');
    assert.ok(right.every((n) => n.text.endsWith('%')), 'in its own number format');
    const left = valueAxis(scene);
    const r = valueAxis(scene, 'secondaryRange');
    assert.ok(near(left.at(0), r.at(0), 1), `zeros aligned for ${JSON.stringify({ bars, line })}`);
    // The line's points sit where the right axis says.
    line.forEach((v, c) => {
      const p = node(scene, `point:${c}:1`);
      assert.ok(near(p.cy, r.at(v), 1), `point ${c} on the right axis`);
    });
    // And the bars where the left one says.
    bars.forEach((v, c) => {
      const b = node(scene, `seg:${c}:0`).box;
      assert.ok(near(b.h, Math.abs(left.at(v) - left.at(0)), 1));
    });
  }
});

test('axis breaks: every break marked, in both orientations, with its style and coverage', () => {
  const breaks = [
    { id: 'b1', domainStart: 40, domainEnd: 200, gapPixels: 6, style: 'slashPair', coverageMode: null },
    { id: 'b2', domainStart: 300, domainEnd: 1400, gapPixels: 6, style: 'wave', coverageMode: 'fullWidth' },
  ];
  for (const orientation of ['vertical', 'horizontal']) {
    const d = doc('clusteredBar', ['A', 'B', 'C', 'D'], [[12, 18, 260, 1450]], (x) => {
      x.axisBreaks = structuredClone(breaks);
      x.layout.orientation = orientation;
    });
    const scene = render(d);
    const marks = (id) => scene.nodes.filter((n) => n.role === 'axisBreak' && n.id.startsWith(`break:${id}:`) && n.id.endsWith(':strokes'));
    // Local: across the two bars through the first break and the axis.
    assert.equal(marks('b1').length, 3, `${orientation}: b1 across C, D and the axis`);
    // Full width: one band across the plot.
    assert.equal(marks('b2').length, 1, `${orientation}: b2 full width`);
    const band = marks('b2')[0].box;
    const plot = scene.plot;
    if (orientation === 'vertical') assert.ok(band.w >= plot.w, 'across the whole plot');
    else assert.ok(band.h >= plot.h, 'across the whole plot');
    // Straight strokes for slashPair, many points for a wave.
    assert.equal((marks('b1')[0].d.match(/L/g) ?? []).length, 2);
    assert.ok((marks('b2')[0].d.match(/L/g) ?? []).length > 10);
    // The tallest bar still ends at its value: labels carry the true number.
    assert.equal(node(scene, 'label:3:0').text, '1,450');
    // The cut axis ends at its last tick, not past the last label.
    const ticks = scene.nodes.filter((n) => n.id.startsWith('axis:primaryRange:label:'));
    const last = ticks[ticks.length - 1];
    const tallest = node(scene, 'seg:3:0').box;
    assert.equal(last.text, '1,450', orientation);
    if (orientation === 'vertical') assert.ok(near(last.box.y + last.box.h / 2, tallest.y, 1), 'the last tick at the top of the tallest bar');
    else assert.ok(near(last.box.x + last.box.w / 2, tallest.x + tallest.w, 1), 'the last tick at the end of the longest bar');
  }
});

test('52 weekly categories (and 2,000 points): labels thinned to ones that fit, every k-th from the first at one step, never "…" alone', () => {
  const weeks = Array.from({ length: 52 }, (_, i) => `W${i + 1}`);
  const points = Array.from({ length: 2000 }, (_, i) => `P${i + 1}`);
  for (const [type, categories] of [['line', weeks], ['clusteredBar', weeks], ['stackedArea', weeks], ['line', points]]) {
    const scene = render(doc(type, categories, [categories.map((_, i) => 100 + (i % 50))]));
    const labels = scene.nodes.filter((n) => n.id.startsWith('axis:domain:label:'));
    const shown = labels.map((n) => n.data.category);
    assert.ok(labels.length > 5 && labels.length < Math.min(52, categories.length), `${type}: ${labels.length} labels`);
    assertTimeRowNamed(shown, categories.length, type);
    assert.ok(labels.every((n) => !n.text.includes('\u2026')), 'no ellipsis');
    for (let i = 1; i < labels.length; i++) assert.ok(labels[i - 1].box.x + labels[i - 1].box.w < labels[i].box.x, `${type}: labels apart`);
  }
});

test('the first labels of the two axes never meet in the corner; edge labels stay on the canvas', () => {
  const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  const cases = [
    doc('stackedArea', ['2019', '2020', '2021', '2022'], [[10, 12, 14, 15], [5, 6, 7, 8]]),
    doc('scatter', ['p', 'q', 'r'], [[0, 5, 10], [0, 50, 100]]),
    doc('bubble', ['p', 'q', 'r'], [[0, 5, 10], [0, 50, 100], [5, 10, 20]]),
  ];
  for (const d of cases) {
    const scene = render(d);
    const xs = scene.nodes.filter((n) => n.id.startsWith('axis:domain:label:'));
    const ys = scene.nodes.filter((n) => n.id.startsWith('axis:primaryRange:label:'));
    for (const a of xs) for (const b of ys) assert.ok(!overlap(a.box, b.box), `${d.chartType}: ${a.id} meets ${b.id}`);
    for (const n of scene.nodes.filter((n) => n.kind === 'text')) assert.ok(n.box.x >= 0 && n.box.x + n.box.w <= scene.width + 0.5, `${d.chartType} ${n.id} on the canvas`);
    assert.deepEqual(scene.labels.filter((l) => !l.placed && /clipped/.test(l.reason)).map((l) => l.id), [], d.chartType);
  }
});

test('donut: the total in the hole follows totals.visible', () => {
  const d = doc('donut', ['A', 'B'], [[75, 25]]);
  assert.ok(!node(render(d), 'total:pie'), 'hidden when totals are off');
  d.totals.visible = true;
  assert.equal(node(render(d), 'total:pie').text, '100');
});

test('an export background lies under everything: the document background never paints over it', () => {
  const d = doc('stackedBar', ['a', 'b'], [[3, 4], [2, -1]], (x) => (x.totals.visible = true));
  const { svg, scene } = e.renderChart(d, e.measurer, { background: '#0F172A' });
  assert.match(svg, /<rect id="background"[^>]*fill="#0F172A"/);
  assert.ok(!/stroke="#FFFFFF"|<(rect|path)[^>]*fill="#FFFFFF"/.test(svg), 'no white seams, halos or patches on a dark export');
  const title = node(scene, 'title');
  assert.notEqual(title.color, '#1A1A1A', 'text turns light on a dark background');
  // Without an export background the document's own one is drawn.
  d.layout.backgroundColor = '#FFEEDD';
  assert.match(e.renderChart(d, e.measurer).svg, /<rect id="background"[^>]*fill="#FFEEDD"/);
});

test('moved axes are drawn on their new side in both orientations, bars still true to the moved axis', () => {
  const textsOf = (scene, prefix) => scene.nodes.filter((n) => n.id.startsWith(prefix));
  const combo = (d) => {
    d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] };
    d.dataLabels.visible = false;
  };
  for (const horizontal of [false, true]) {
    const sides = horizontal ? { domain: 'right', primaryRange: 'top', secondaryRange: 'bottom' } : { domain: 'top', primaryRange: 'right', secondaryRange: 'left' };
    const d = doc('combo', ['North', 'South', 'East'], [[40, 55, 62], [4, 8, 6]], (x) => {
      combo(x);
      if (horizontal) x.layout.orientation = 'horizontal';
      for (const [role, side] of Object.entries(sides)) x.axes[role].side = side;
    });
    const scene = render(d);
    const { plot } = scene;
    const name = horizontal ? 'horizontal' : 'vertical';
    const cats = textsOf(scene, 'axis:domain:label:');
    const primary = textsOf(scene, 'axis:primaryRange:label:');
    const secondary = textsOf(scene, 'axis:secondaryRange:label:');
    assert.equal(cats.length, 3, name);
    if (horizontal) {
      for (const n of cats) assert.ok(n.box.x >= plot.x + plot.w, `${name}: category ${n.text} right of the plot`);
      for (const n of primary) assert.ok(n.box.y + n.box.h <= plot.y, `${name}: value tick ${n.text} above the plot`);
      for (const n of secondary) assert.ok(n.box.y >= plot.y + plot.h, `${name}: second axis tick ${n.text} below the plot`);
    } else {
      for (const n of cats) assert.ok(n.box.y + n.box.h <= plot.y, `${name}: category ${n.text} above the plot`);
      for (const n of primary) assert.ok(n.box.x >= plot.x + plot.w, `${name}: value tick ${n.text} right of the plot`);
      for (const n of secondary) assert.ok(n.box.x + n.box.w <= plot.x, `${name}: second axis tick ${n.text} left of the plot`);
    }
    // Every bar ends where the moved axis says.
    const axis = valueAxis(scene, 'primaryRange', horizontal, false);
    d.data.series[0].values.forEach((v, c) => {
      const seg = node(scene, `seg:${c}:0`);
      const end = horizontal ? seg.box.x + seg.box.w : seg.box.y;
      assert.ok(near(end, axis.at(v), 1), `${name}: bar ${c} ends at ${v}`);
    });
  }
});

// Thousands of days: every bar keeps a width and its colour, no label
// stands over bars it does not name, a value axis stays when no label can
// be read, and the last day's name is not cut by the canvas.
test('bars of thousands of categories are drawn and read by their axis', () => {
  const cases = [['clusteredBar', 3], ['stackedBar', 3], ['clusteredBar', 1]];
  for (const [type, series] of cases) {
    const what = `${type} 3,000 x ${series}`;
    const d = doc(type, days(3_000), Array.from({ length: series }, (_, s) => days(3_000).map((_, c) => 20 + ((c * 7 + s * 5) % 13))));
    const scene = render(d);
    const segments = scene.nodes.filter((n) => n.role === 'segment');
    assert.equal(segments.length, 3_000 * series, what);
    assert.ok(segments.every((n) => n.box.w > 0 && !n.stroke), `${what}: every bar has a width and no seam covering it`);
    assert.equal(scene.nodes.filter((n) => n.role === 'dataLabel').length, 0, `${what}: no label over bars it does not name`);
    assert.equal(scene.labels.length, 3_000 * series, `${what}: each label accounted for`);
    assert.ok(scene.axes.find((a) => a.role === 'primaryRange').drawn, `${what}: the value axis is drawn`);
    const names = scene.nodes.filter((n) => n.role === 'axisLabel' && n.id.startsWith('axis:domain:label:'));
    assertTimeRowNamed(names.map((n) => n.data.category).sort((a, b) => a - b), 3_000, `${what}: the days are named every k-th`);
    for (const n of names) assert.ok(n.box.x >= 0 && n.box.x + n.box.w <= scene.width + 0.5, `${what}: ${n.id} inside the canvas`);
    const ticks = scene.nodes.filter((n) => n.role === 'axisLabel' && n.id.startsWith('axis:primaryRange:label:'));
    const meet = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    for (const n of names) for (const tick of ticks) assert.ok(!meet(n.box, tick.box), `${what}: ${n.id} clear of ${tick.id}`);
  }
});

// Hundreds of narrow mekko columns: their names cannot be called out above
// the plot without burying it, so they are left out and the plot keeps its
// height; a handful of narrow ones keep their callouts (labels_read_true).
test('a mekko of hundreds of columns keeps its plot instead of calling every name out', () => {
  const d = doc('mekko', days(300), [days(300).map((_, c) => 5 + (c % 7)), days(300).map((_, c) => 3 + (c % 4))]);
  const scene = render(d);
  assert.equal(scene.nodes.filter((n) => n.role === 'segment').length, 600);
  assert.ok(scene.plot.h > scene.height / 2, `the plot is ${Math.round(scene.plot.h)} px of ${scene.height}`);
  assert.ok(!scene.nodes.some((n) => n.role === 'leader'), 'no callout leaders');
  assert.ok(scene.notes.some((note) => /column names or headers .* left out/.test(note)), 'the scene says what it left out');
});

// Two hundred series: the legend keeps to its room and counts the entries
// it leaves out in its last one, at the top or at a side.
test('a legend of hundreds of series keeps to its room and counts the rest', () => {
  const values = Array.from({ length: 200 }, (_, s) => days(20).map((_, c) => 10 + ((c + s) % 9)));
  for (const dock of ['top', 'right']) {
    const d = doc('line', days(20), values);
    d.legend.position = dock;
    const scene = render(d);
    const legend = scene.nodes.filter((n) => n.id.startsWith('legend:'));
    for (const n of legend) assert.ok(n.box.y >= 0 && n.box.y + n.box.h <= scene.height && n.box.x >= 0 && n.box.x + n.box.w <= scene.width + 0.5, `${dock}: ${n.id} inside the canvas`);
    const shown = legend.filter((n) => n.role === 'legendLabel' && n.id !== 'legend:more').length;
    const more = node(scene, 'legend:more');
    assert.ok(more, `${dock}: the last entry counts the rest`);
    assert.equal(more.text, `+${200 - shown} more`, dock);
    assert.equal(legend.filter((n) => n.role === 'legendSwatch').length, shown, `${dock}: a swatch for each series named`);
    assert.ok(scene.notes.some((note) => note.startsWith(`${200 - shown} legend entries are left out`)), `${dock}: the scene says what it left out`);
    if (dock === 'top') {
      const top = Math.min(...legend.map((n) => n.box.y));
      const bottom = Math.max(...legend.map((n) => n.box.y + n.box.h));
      assert.ok(bottom - top <= scene.height / 4, `the legend is ${Math.round(bottom - top)} px of ${scene.height}`);
      assert.ok(scene.plot.h > scene.height / 2, `the plot is ${Math.round(scene.plot.h)} px of ${scene.height}`);
    }
  }
});

// Parts too thin for their values are recorded hidden in bulk and made into
// records when the labels are first read: the list reads as if each had
// been recorded on its own, in the bars' order, the same when serialised.
test('labels hidden in bulk read as records in the order of their bars', () => {
  const cats = days(12);
  const d = doc('stackedBar', cats, [cats.map(() => 40), cats.map((_, c) => 0.2 + c / 100), cats.map(() => 35)]);
  const scene = render(d);
  const labels = scene.labels;
  assert.equal(scene.labels, labels, 'read once, the list stays');
  const thin = labels.filter((l) => !l.placed);
  assert.deepEqual(thin.map((l) => l.id), cats.map((_, c) => `label:${c}:1`), 'the thin parts, in column order, first');
  for (const [c, l] of thin.entries()) {
    assert.equal(l.text, (0.2 + c / 100).toFixed(2), l.id);
    assert.equal(l.reason, 'hidden: does not fit inside its mark', l.id);
    assert.deepEqual(l.tried, [{ candidate: 'inside', result: 'does not fit inside its mark' }], l.id);
    assert.equal(l.candidate, null, l.id);
  }
  assert.deepEqual(labels.slice(thin.length).map((l) => l.placed), labels.slice(thin.length).map(() => true), 'the placed ones after them');
  assert.deepEqual(JSON.parse(JSON.stringify(render(d))).labels, JSON.parse(JSON.stringify(labels)), 'serialised before being read, the same records');
});
