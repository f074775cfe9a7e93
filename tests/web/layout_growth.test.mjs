// Every chart family lays out in work that grows with its marks, not
// faster, for each option that multiplies work: data labels on, leaders,
// names the caller gave, a pie's legend of the slices its labels leave out.
// Work is counted where the layout does it (every cell read and every box,
// mark or leader looked at, layoutWork), never timed, so the test reads the
// same on a loaded machine: doubling a chart's marks may at most about
// double it.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FAMILIES, largeDocument } from '../../web/tools/large-docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

// Twice the work, and a little for the halving searches along runs of
// boxes (n log n).
const PER_DOUBLING = 2.25;
// Below this a layout's work is the few labels any chart places, not a
// cost that grows: ratios of such small counts say nothing.
const FLOOR = 20_000;

// The work of laying out each document, and whether each doubling stays
// within bounds.
function growth(name, docs) {
  const work = docs.map((doc) => {
    e.layoutWork.visits = 0;
    e.buildScene(doc, e.measurer);
    return e.layoutWork.visits;
  });
  for (let i = 1; i < work.length; i++) {
    if (work[i] <= FLOOR) continue;
    assert.ok(work[i] <= PER_DOUBLING * Math.max(work[i - 1], FLOOR / PER_DOUBLING), `${name}: work ${work.join(' -> ')} grows ${(work[i] / work[i - 1]).toFixed(2)}x at a doubling`);
  }
  return work;
}

const labelled = (doc, f) => {
  doc.dataLabels.visible = true;
  f?.(doc);
  return doc;
};

const points = (type) => (type === 'scatter' ? 2 : type === 'bubble' ? 3 : 4);
const family = (type) => [1_000, 2_000, 4_000].map((n) => labelled(largeDocument(e, type, n, points(type))));

test('every family with its data labels on lays out in work linear in its marks', () => {
  for (const [name, type] of FAMILIES) if (type !== 'bubble') growth(`${name}, labels on`, family(type));
});

// Labels among a thousand overlapping bubbles are each checked against the
// bubbles under their places, which grow with the bubbles: a refused place
// must stop at the first it meets, not read those listed near it first;
// past the count where bubbles are one mass only the key points are
// labelled.
test('bubbles with their data labels on lay out in work linear in their marks', () => {
  growth('bubble, labels on', family('bubble'));
});

test('labels that try leaders, names the caller gave and a pie\'s legend keep the work linear', () => {
  const wide = (d) => (d.canvas = { width: 3840, height: 2160 });
  // Totals and net steps crowding each other on columns a pixel or two
  // wide: every one whose place a mark takes tries a leader.
  growth('waterfall of 20 series at 3840 x 2160', [500, 1_000, 2_000].map((n) => labelled(largeDocument(e, 'waterfall', n, 20), wide)));
  growth('stacked bars with totals at 3840 x 2160', [500, 1_000, 2_000].map((n) => labelled(largeDocument(e, 'stackedBar', n, 4), (d) => {
    wide(d);
    d.totals.visible = true;
  })));
  // Five points named among more and more unnamed ones.
  growth('scatter with five named points', [500, 1_000, 2_000].map((n) => labelled(largeDocument(e, 'scatter', n, 2), (d) => {
    d.dataLabels.parts = ['text', ...d.dataLabels.parts];
    d.dataLabels.texts = Array.from({ length: 5 }, (_, k) => ({ seriesIndex: 1, categoryIndex: Math.floor(((k + 0.5) * n) / 5), text: `Named point ${k + 1}` }));
  })));
  // Pies whose thin slices' labels find no place: a legend names them.
  for (const type of ['pie', 'donut']) {
    growth(`${type} naming its thin slices in a legend`, [60, 120, 240].map((n) => labelled(largeDocument(e, type, n, 1), (d) => {
      d.data.series[0].values = d.data.series[0].values.map((v, c) => (c < 6 ? 400 - 40 * c : 2 + (c % 5)));
      d.dataLabels.parts = ['absolute', 'percentage'];
    })));
  }
});

// A pie of thousands of slices whose labels do not fit beside it is laid
// out again smaller and shifted, up to fourteen times, and how many of
// those tries its labels need changes with its slices: a try must read the
// slices thick enough to hold their labels and the labels the columns can
// take, not every slice, or a pie of twice the slices takes five times the
// work.
test('a pie of thousands of slices lays out in work linear in its slices, however many tries its labels need', () => {
  for (const type of ['pie', 'donut']) growth(`${type} of thousands of slices`, [2_500, 5_000, 10_000].map((n) => labelled(largeDocument(e, type, n, 4))));
});

// A pie notes each negative value it leaves out, once: each note is
// looked up among those said, not compared with every one of them.
test('a pie of thousands of negative values notes each in work linear in them', () => {
  const docs = [2_500, 5_000, 10_000].map((n) => {
    const d = largeDocument(e, 'pie', n, 1);
    d.data.series[0].values = d.data.series[0].values.map((v, c) => (c < 3 ? v : -v));
    return d;
  });
  growth('pie of negative values', docs);
  const notes = e.buildScene(docs[0], e.measurer).notes.filter((note) => note.endsWith('is negative and is not drawn'));
  assert.equal(notes.length, 2_497);
  assert.equal(new Set(notes).size, notes.length);
});

// Labels printed again with fewer decimals once some are left out are
// decided again; the marks they are checked against have not changed, so
// they are filed once a layout, not once a decision (tens of thousands of
// bars filed twice).
test('a layout files its marks once, however many times its labels are decided', () => {
  for (const [type, n] of [['combo', 2_000], ['scatter', 3_000]]) {
    e.layoutWork.filings = 0;
    e.layoutWork.layouts = 0;
    e.buildScene(labelled(largeDocument(e, type, n, points(type))), e.measurer);
    assert.ok(e.layoutWork.filings <= e.layoutWork.layouts, `${type} of ${n}: marks filed ${e.layoutWork.filings} times in ${e.layoutWork.layouts} layouts`);
  }
});

// A pie whose thin slices' labels find no place names them in a legend,
// which takes room from the pie: today the chart is laid out again for
// each round of labels the legend's room pushes out (up to five times).
test('a pie whose labels do not all fit is laid out once, its legend\'s room known', () => {
  for (const type of ['pie', 'donut']) for (const n of [12, 60, 240]) {
    const d = labelled(largeDocument(e, type, n, 1), (doc) => {
      doc.data.series[0].values = doc.data.series[0].values.map((v, c) => (c < 6 ? 400 - 40 * c : 2 + (c % 5)));
      doc.dataLabels.parts = ['absolute', 'percentage'];
    });
    e.layoutWork.layouts = 0;
    e.buildScene(d, e.measurer);
    assert.equal(e.layoutWork.layouts, 1, `${type} of ${n} slices`);
  }
});

// A box shows forty lines of its text at most. Whatever it holds past them
// is neither measured nor drawn, and no line runs past the box: a word
// longer than the box is cut, or the view lays out and draws thousands of
// characters nobody sees.
test('text boxes measure and draw the lines they show, however much text they hold', () => {
  const shapes = [
    ['one long word', (n) => `box ${'.'.repeat(n)}`],
    ['words', (n) => 'word '.repeat(n / 5)],
    ['short lines', (n) => 'a\n'.repeat(n / 2)],
    ['Chinese', (n) => '图表文字'.repeat(n / 4)],
    ['styled runs', (n) => '<b>bold</b> <i>italic</i> '.repeat(n / 24)],
  ];
  for (const [name, text] of shapes) {
    const work = [2_500, 5_000, 10_000].map((n) => {
      const doc = e.defaultChartDocument();
      doc.textBoxes = Array.from({ length: 20 }, (_, i) => ({
        id: `tb${i}`, text: text(n), leftXPercentage: 0.1, topYPercentage: 0.05 * i,
        positionRelativeTo: 'drawableChartArea', width: 160, textAlign: 'left', visible: true,
      }));
      e.layoutWork.measured = 0;
      const scene = e.buildScene(doc, e.measurer);
      const boxes = scene.nodes.filter((node) => node.role === 'textBox');
      assert.equal(boxes.length, 20, name);
      for (const node of boxes) {
        assert.equal(node.lines.length, 40, `${name}: a full box`);
        for (const line of node.lines) {
          const wide = (line.spans ?? [{ text: line.text }]).reduce((w, sp) => w + e.measurer.width(sp.text, { ...node.font, weight: sp.bold ? 700 : 400, italic: sp.italic }), 0);
          assert.ok(wide <= 160, `${name}: a line ${wide.toFixed(0)} px wide in a box of 160: ${line.text.slice(0, 60)}`);
        }
      }
      return e.layoutWork.measured;
    });
    assert.ok(work[2] <= 1.25 * work[0], `${name}: measured ${work.join(' -> ')} characters as the text grew past the box`);
  }
});

// A word wider than a box is cut line by line at the furthest cluster that
// fits. Found by doubling a span from one cluster and halving back, each
// line of a box 10,000 px wide in a 4 px font (thousands of characters)
// was measured once for each halving; a line is measured a few times over
// at most, whatever its length.
test('a word wider than a wide box is measured a few times over for the lines it draws', () => {
  for (const [name, word] of [['letters', 'x'.repeat(24_000)], ['wide and narrow letters', `${'W'.repeat(200)}${'il'.repeat(12_000)}`], ['Chinese', '图表'.repeat(8_000)]]) {
    const doc = e.defaultChartDocument();
    doc.canvas = { width: 10_000, height: 2_000 };
    doc.textBoxes = [{ id: 'tb', text: word, leftXPercentage: 0, topYPercentage: 0, positionRelativeTo: 'fullChart', width: 10_000, textAlign: 'left', visible: true, fontSize: 4 }];
    e.layoutWork.measured = 0;
    const scene = e.buildScene(doc, e.measurer);
    const node = scene.nodes.find((n) => n.role === 'textBox');
    const drawn = node.lines.reduce((sum, line) => sum + line.text.length, 0);
    assert.equal(drawn, word.length, `${name}: every character drawn`);
    assert.ok(node.lines.length > 2, `${name}: cut into ${node.lines.length} lines`);
    for (const line of node.lines) assert.ok(e.measurer.width(line.text, node.font) <= node.box.w, `${name}: a line past its box`);
    assert.ok(e.layoutWork.measured <= 10 * drawn, `${name}: ${e.layoutWork.measured} characters measured for ${drawn} drawn`);
  }
});

// An axis draws at most TICK_BUDGET ticks, found in one pass however far
// its domain reaches: a right axis stretched to line its zero up with a
// left axis pinned far below zero once counted its ticks out one by one
// (40,014 labels for a left axis of -1e7 to 1,000, and no end in sight for
// -1e6 to 1), a break cutting out a long interval counted through it step
// by step, and a step finer than its values' precision never moved on.
const AXIS_TICKS = 50;
test('every value axis draws a bounded number of ticks, stretched, broken or at the edge of precision', () => {
  const combo = (f) => {
    const d = e.defaultChartDocument();
    d.chartType = 'combo';
    d.data = { categories: ['2021', '2022', '2023', '2024'], series: [{ name: 'Revenue', values: [10, 20, 30, 40] }, { name: 'Margin', values: [5, 8, 12, 20] }] };
    d.setup.combo.rightAxisSeries = [1];
    f(d);
    return d;
  };
  // [case, document, axes that must carry labels]
  const cases = [
    ['left axis -1e7 to 1,000', combo((d) => Object.assign(d.axes.primaryRange, { min: -1e7, max: 1000 })), ['primaryRange', 'secondaryRange']],
    ['left axis -1e6 to 1', combo((d) => Object.assign(d.axes.primaryRange, { min: -1e6, max: 1 })), ['primaryRange', 'secondaryRange']],
    ['right axis far below zero stretches the left', combo((d) => (d.data.series[1].values = [-4e6, 8, 12, 20])), ['primaryRange', 'secondaryRange']],
    ['a break cutting out a billion', combo((d) => {
      d.chartType = 'clusteredBar';
      d.data.series = [{ name: 'Revenue', values: [50, 60, 70, 1e9 + 50] }];
      d.axisBreaks = [{ id: 'b', domainStart: 100, domainEnd: 1e9, gapPixels: 6, style: 'slashPair', coverageMode: null }];
    }), ['primaryRange']],
    ['a step finer than the values\' precision', combo((d) => {
      d.chartType = 'line';
      d.data.series = [{ name: 'Revenue', values: [1e20, 1e20 + 8192, 1e20 + 16384, 1e20] }];
      Object.assign(d.axes.primaryRange, { min: 1e20, max: 1e20 + 16384 });
    }), ['primaryRange']],
    ['a tick interval of a thousandth of the span', combo((d) => Object.assign(d.axes.primaryRange, { min: 0, max: 100, tickInterval: 0.1 })), ['primaryRange', 'secondaryRange']],
  ];
  for (const [name, doc] of cases) assert.deepEqual(e.validateChartDocument(doc), { ok: true, error: null }, name);
  for (const [name, doc, axes] of cases) {
    e.layoutWork.ticks = 0;
    const scene = e.buildScene(doc, e.measurer);
    for (const role of axes) {
      const labels = scene.nodes.filter((n) => n.id.startsWith(`axis:${role}:label:`)).length;
      assert.ok(labels >= 2 && labels <= AXIS_TICKS, `${name}: ${labels} ${role} labels`);
    }
    // Each axis is ticked a few times a build (its scale, its stretch, the
    // checks of its bounds), each within the budget.
    assert.ok(e.layoutWork.ticks <= 10 * AXIS_TICKS, `${name}: ${e.layoutWork.ticks} ticks looked at`);
  }
});

// Reference lines whose labels find no place at either end of the line try
// places along it, in the gaps between columns that can hold them: a
// label tries a bounded number of places, not two in every gap, so the
// work of the lines' labels stays the same however many bars they cross
// (it once grew with the bars times the lines: 32 s for 200 lines on
// 10,000 bars).
test('reference lines\' labels try a bounded number of places, however many bars their lines cross', () => {
  for (const lines of [50, 200]) {
    const work = [2_500, 5_000, 10_000].map((n) => {
      const doc = largeDocument(e, 'clusteredBar', n, 1);
      doc.annotations = Array.from({ length: lines }, (_, k) => ({ id: `r${k}`, kind: 'horizontalLine', value: 20 + (100 * k) / lines }));
      e.layoutWork.visits = 0;
      const scene = e.buildScene(doc, e.measurer);
      // Lines a few pixels apart: only some labels find room beside theirs.
      const shown = scene.nodes.filter((node) => /^annotation:r\d+:label$/.test(node.id)).length;
      assert.ok(shown >= 5 && shown < lines, `${lines} lines on ${n} bars: ${shown} labels drawn`);
      return e.layoutWork.visits;
    });
    assert.ok(work[2] <= 1.25 * work[0], `${lines} lines: work ${work.join(' -> ')} grows with the bars they cross`);
    // A label looks at a few places, each against its few neighbours.
    assert.ok(work[2] <= 250 * lines, `${lines} lines: ${work[2]} visits`);
  }
});

// Named difference arrows on clustered bars 10,000 x 20: each place a
// label tries asks the filed marks for a nearer bar of another series,
// reading only the bars near it. A copy of every other series' bars for
// each arrow, scanned at each place, made 60 arrows take 20 s and 1.8 GB
// and 200 exhaust the heap, with every label refused. The work grows with
// the arrows, a few hundred visits each, and stays below half a pass over
// the bars the chart draws anyway; the marks are filed once; each label
// is drawn unless another label or the canvas edge takes its places, with
// the figure its ends' values make. Breaking the arrows' 400 lines under
// the values once read the whole scene for each line: 200 arrows took
// three times the chart's own time.
test('named difference arrows, 10 to 200 on 10,000 x 20 clustered bars, read only the bars near their places', () => {
  const [n, s] = [10_000, 20];
  const bars = n * s;
  const MINUS = '−';
  const run = (count) => {
    const doc = largeDocument(e, 'clusteredBar', n, s);
    doc.annotations = Array.from({ length: count }, (_, k) => {
      const c0 = Math.floor((k * n) / count);
      return { id: `d${k}`, kind: 'differenceArrow', startCategory: c0, endCategory: Math.min(n - 1, c0 + Math.floor(n / count / 2)), seriesIndex: k % s };
    });
    e.layoutWork.visits = 0;
    e.layoutWork.filings = 0;
    e.layoutWork.scenePasses = 0;
    const scene = e.buildScene(doc, e.measurer);
    const records = scene.labels.filter((l) => /^annotation:d\d+:label$/.test(l.id));
    assert.equal(records.length, count);
    for (const r of records) {
      if (!r.placed) {
        // Over the bars, only a text or the canvas edge refuses a place.
        const over = r.tried.filter((t) => / over bars$/.test(t.candidate));
        assert.ok(over.length && over.every((t) => /^(overlaps (annotation|axis|legend)|would be clipped)/.test(t.result)), `${count} arrows: ${r.id} ${r.reason}`);
        continue;
      }
      // The figure: the change as a share of where it starts, whole percent.
      const a = doc.annotations[Number(/^annotation:d(\d+):label$/.exec(r.id)[1])];
      const [from, to] = [a.startCategory, a.endCategory].map((c) => doc.data.series[a.seriesIndex].values[c]);
      const change = (to - from) / Math.abs(from);
      const whole = Math.abs(change * 100).toFixed(0);
      assert.equal(r.text, `Series ${a.seriesIndex + 1} ${whole === '0' ? '' : change < 0 ? MINUS : '+'}${whole}%`, r.id);
    }
    return { count, visits: e.layoutWork.visits, filings: e.layoutWork.filings, passes: e.layoutWork.scenePasses, placed: records.filter((r) => r.placed).length };
  };
  const runs = [10, 200].map(run);
  // Ten arrows spread over the chart leave each other room: all are drawn.
  assert.equal(runs[0].placed, 10);
  assert.ok(runs[1].placed >= 40, `200 arrows: ${runs[1].placed} labels drawn`);
  for (const r of runs) {
    assert.ok(r.filings <= 1, `${r.count} arrows: marks filed ${r.filings} times`);
    assert.ok(r.visits <= 500 * r.count, `${r.count} arrows: ${r.visits} visits`);
    // The dashed projections (two lines an arrow) are broken under the
    // values from one read of the scene, not one read for each line.
    assert.equal(r.passes, 1, `${r.count} arrows: the scene read ${r.passes} times to break their lines`);
  }
  assert.ok(runs[1].visits <= 0.5 * bars, `200 arrows: ${runs[1].visits} visits against ${bars} bars`);
});

// A crowded row of values is decided again with its rule's values alone,
// and a lone one left out: a pass or two more, never one per value. Rows of
// columns a little wider than a digit, one series and two, a few bars
// singled out.
test('crowded rows of values keep their rule in work linear in their bars', () => {
  for (const series of [1, 2]) {
    const docs = [320, 640].map((n) => labelled(largeDocument(e, 'clusteredBar', n, series), (d) => {
      d.canvas = { width: 400 + n * 14, height: 720 };
      d.data.series[0].categoryColors = { 3: '#C00000', [n - 5]: '#C00000' };
    }));
    for (const d of docs) assert.ok(e.renderChart(d, e.measurer).scene.labels.some((l) => /turn the values off/.test(l.reason)), `${series} series: a crowded row`);
    const work = growth(`clustered columns, ${series} series, crowded`, docs);
    assert.ok(work[0] > FLOOR, `${series} series: ${work}`);
  }
});
