// A reference line far past the data stretches an automatic axis to hold
// it, and the data shrink to a sliver of the plot: check_chart says so,
// naming the line, the axis, what it plots, the axis' range and the ends
// to pin it to, which are the ends the chart takes without the line. The
// chart itself is drawn as it was.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const CATS = ['Q1', 'Q2', 'Q3', 'Q4'];
const CHURN = [12, 13.5, 15, 14];
const line = (value, over = {}) => ({ id: 't', kind: 'horizontalLine', value, ...over });
const scene = (doc) => e.renderChart(doc, e.measurer).scene;
const check = (doc) => ops.runChartOp('check_chart', doc, {}, { scene: scene(doc) }).details;
const copy = (v) => JSON.parse(JSON.stringify(v));

// Each family that can draw a reference line on an automatic axis, with
// data that span 12..15 (or a stack or a bridge that reaches 15); the axis
// the line stands on.
// [family, series, options, the extent its marks span on that axis]
const FAMILIES = [
  ['clusteredBar', [CHURN], {}, [0, 15]],
  ['stackedBar', [[6, 7, 8, 7], [6, 6.5, 7, 7]], {}, [0, 15]],
  ['waterfall', [[12, 1.5, 1.5, -1]], {}, [0, 15]],
  ['line', [CHURN], {}, [12, 15]],
  ['stackedArea', [[6, 7, 8, 7], [6, 6.5, 7, 7]], {}, [0, 15]],
  ['barMekko', [[1, 2, 3, 4], CHURN], {}, [0, 15]],
  ['combo', [[3, 4, 5, 6], CHURN], { right: true }, [12, 15]],
  ['scatter', [[1, 2, 3, 4], CHURN], { flat: true }, [12, 15]],
  ['bubble', [[1, 2, 3, 4], CHURN, [1, 2, 3, 4]], { flat: true }, [12, 15]],
];

function familyDoc(type, series, { right }, orientation, annotation, f) {
  return chartDoc(e, type, CATS, series, (d) => {
    d.dataLabels.visible = false;
    d.layout.orientation = orientation;
    if (right) {
      d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
      d.setup.combo.rightAxisSeries = [1];
    }
    d.annotations = annotation ? [{ ...annotation, ...(right ? { rangeAxis: 'secondaryRange' } : {}) }] : [];
    f?.(d);
  });
}

test('a line that stretches an automatic axis past three times the data\'s own is reported, on every family, upright and turned', () => {
  for (const [type, series, options, [from, to]] of FAMILIES) {
    const role = options.right ? 'secondaryRange' : 'primaryRange';
    for (const orientation of options.flat ? ['vertical'] : ['vertical', 'horizontal']) {
      const what = `${type} ${orientation}`;
      const plain = familyDoc(type, series, options, orientation, null);
      const own = scene(plain).axes.find((a) => a.role === role);
      for (const level of [150, -150]) {
        const doc = familyDoc(type, series, options, orientation, line(level));
        const axis = scene(doc).axes.find((a) => a.role === role);
        const report = check(doc);
        const found = report.issues.filter((i) => i.kind === 'stretchedAxis');
        assert.equal(found.length, 1, `${what} at ${level}: ${JSON.stringify(report.issues)}`);
        assert.equal(report.ok, false);
        assert.deepEqual(found[0].ids, ['annotation:t', `axis:${role}`], what);
        // The figures: the axis as drawn, the extent the marks span, the
        // share of the axis that is, and the end the chart takes without
        // the line.
        const share = Math.round((100 * (to - from)) / (axis.max - axis.min));
        const pins = ['min', 'max'].filter((end) => own[end] !== axis[end]);
        assert.ok(share < 34, `${what}: ${share}%`);
        assert.equal(found[0].message,
          `annotation:t at ${level} stretches the automatic ${role} axis to ${axis.min}..${axis.max}, leaving the data (${from}..${to}) ${share}% of the plot; pin the axis to the data (configure_axes ${pins.map((end) => `${end} ${own[end]}`).join(', ')}) and the line is told as not drawn, or state the target in a note`, what);
        // The remedy it names: pinned there, the line is told as not drawn
        // and the axis is the data's own.
        const pinned = copy(doc);
        for (const end of pins) pinned.axes[role][end] = own[end];
        const told = check(pinned).issues.filter((i) => i.kind === 'stretchedAxis' || i.kind === 'undrawnLine');
        assert.deepEqual(told.map((i) => [i.kind, i.ids]), [['undrawnLine', ['annotation:t']]], `${what} pinned`);
        const kept = scene(pinned).axes.find((a) => a.role === role);
        assert.deepEqual([kept.min, kept.max], [own.min, own.max], `${what} pinned`);
      }
      // A line the axis holds without tripling its span is no issue.
      const near = familyDoc(type, series, options, orientation, line(own.max + (own.max - own.min) / 2));
      assert.deepEqual(check(near).issues.filter((i) => i.kind === 'stretchedAxis'), [], `${what} near`);
    }
  }
});

test('only a line that leaves the data less than a third of the axis is reported, once for its axis', () => {
  const bars = (annotations, f) => chartDoc(e, 'clusteredBar', CATS, [CHURN], (d) => {
    d.dataLabels.visible = false;
    d.annotations = annotations;
    f?.(d);
  });
  const flat = (annotations) => chartDoc(e, 'line', CATS, [[100, 100, 100, 100]], (d) => { d.annotations = annotations; });
  // [case, document, the ids reported (null: no issue)]
  const cases = [
    // Bars of 0..15: an axis of 0..40 leaves them 38%, one of 0..50 30%.
    ['a line at 40', bars([line(40)]), null],
    ['a line at 45', bars([line(45)]), ['annotation:t', 'axis:primaryRange']],
    // Two lines past the data: one issue naming both.
    ['two lines', bars([line(150), line(200, { id: 'u' })]), ['annotation:t', 'annotation:u', 'axis:primaryRange']],
    // One within the data's own axis and one past it: only the one that stretched it.
    ['a line within', bars([line(10), line(150, { id: 'u' })]), ['annotation:u', 'axis:primaryRange']],
    // Sent for a right axis the chart does not have, it stands on the left one.
    ['for a missing right axis', bars([line(150, { rangeAxis: 'secondaryRange' })]), ['annotation:t', 'axis:primaryRange']],
    // Past an end the caller pinned: not drawn, and told so instead.
    ['past a pinned end', bars([line(150)], (d) => { d.axes.primaryRange.max = 20; }), null],
    // A flat line whose own axis already holds the target: the line did not flatten it.
    ['a flat line', flat([line(110)]), null],
    // Other annotations move no axis.
    ['no reference line', bars([{ id: 'c', kind: 'cagr', startCategory: 0, endCategory: 3 }]), null],
    // At the threshold, measured on what the bars fill of 0..600: 187 is
    // 31% (their own axis, 0..200, exactly a third), 160 27%; 200 is a
    // third, not less.
    ...['vertical', 'horizontal'].flatMap((orientation) => [
      [`bars to 187 ${orientation}`, bars([line(600)], (d) => { d.data.series[0].values = [92, 120, 150, 187]; d.layout.orientation = orientation; }), ['annotation:t', 'axis:primaryRange']],
      [`bars to 160 ${orientation}`, bars([line(600)], (d) => { d.data.series[0].values = [92, 120, 150, 160]; d.layout.orientation = orientation; }), ['annotation:t', 'axis:primaryRange']],
      [`bars to 200 ${orientation}`, bars([line(600)], (d) => { d.data.series[0].values = [92, 120, 150, 200]; d.layout.orientation = orientation; }), null],
    ]),
  ];
  for (const [name, doc, ids] of cases) {
    const found = check(doc).issues.filter((i) => i.kind === 'stretchedAxis');
    assert.deepEqual(found.map((i) => i.ids), ids ? [ids] : [], name);
  }
});
