// The read answers and mutation reports come from the scene the chart is
// drawn from: axis domains, legal skips and landed breaks, value<->pixel
// mappings on charts without bars, and what a type change keeps and resets.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const scene = (doc) => e.renderChart(doc, e.measurer).scene;
const context = (doc) => ({ scene: scene(doc), render: scene });
const read = (name, doc, args = {}) => ops.runChartOp(name, doc, args, context(doc)).details;

function chart(type, series, categories = ['A', 'B', 'C']) {
  const doc = e.defaultChartDocument();
  doc.chartType = type;
  doc.dataLabels.visible = false;
  doc.data = { categories, series };
  return doc;
}

test('get_chart_state reports each axis data-domain as drawn and the legal skips', () => {
  const bars = chart('clusteredBar', [{ name: 'S', values: [10, 12, 95] }]);
  const state = read('get_chart_state', bars);
  assert.deepEqual(state.axes.domain.dataDomain, { kind: 'category', drawn: true, categories: 3 });
  const range = state.axes.primaryRange.dataDomain;
  assert.equal(range.kind, 'value');
  assert.equal(range.drawn, true);
  assert.deepEqual([range.dataMin, range.dataMax], [0, 95], 'bars are plotted from zero to their ends');
  assert.ok(range.scaleMin <= 0 && range.scaleMax >= 95, JSON.stringify(range));
  assert.deepEqual(state.axes.primaryRange.legalSkips[0], { domainStart: 12, domainEnd: 95 }, 'the widest gap no bar ends in');
  assert.equal(state.axes.secondaryRange.dataDomain, null, 'no secondary axis is drawn');

  const scatter = chart('scatter', [{ name: 'x', values: [1, 5, 9] }, { name: 'y', values: [-3, 4, 20] }]);
  const xy = read('get_chart_state', scatter).axes;
  assert.deepEqual([xy.domain.dataDomain.dataMin, xy.domain.dataDomain.dataMax], [1, 9]);
  assert.deepEqual([xy.primaryRange.dataDomain.dataMin, xy.primaryRange.dataDomain.dataMax], [-3, 20]);
  assert.deepEqual(xy.primaryRange.legalSkips, [], 'scatter charts take no breaks');
});

test('manage_axis_breaks reports the requested and the landed interval with the legal skips', () => {
  const bars = chart('clusteredBar', [{ name: 'S', values: [10, 12, 95] }]);
  const cases = [
    // [requested start, end, interval, landed]
    [20, 80, 'as_requested', { domainStart: 20, domainEnd: 80 }],
    [5, 80, 'clamped', null], // hides the tops at 10 and 12: the end is pulled below them
    [-10, -5, 'removed', null],
  ];
  for (const [start, end, interval, landed] of cases) {
    const result = ops.runChartOp('manage_axis_breaks', bars, { action: 'add', domainStart: start, domainEnd: end }, context(bars));
    const d = result.details;
    assert.deepEqual(d.requested, { domainStart: start, domainEnd: end });
    assert.equal(d.interval, interval, JSON.stringify(d));
    if (landed) assert.deepEqual(d.landed, landed);
    if (interval === 'clamped') assert.ok(d.landed.domainEnd < 10 && d.landed.domainStart === 5, JSON.stringify(d.landed));
    if (interval === 'removed') assert.equal(d.landed, null);
    assert.deepEqual(d.legalSkips[0], { domainStart: 12, domainEnd: 95 });
  }
});

test('get_chart_layout maps values to pixels on charts without bars', () => {
  for (const doc of [
    chart('line', [{ name: 'S', values: [40, 60, 100] }]),
    chart('stackedArea', [{ name: 'S', values: [40, 60, 100] }, { name: 'T', values: [1, 2, 3] }]),
    chart('scatter', [{ name: 'x', values: [1, 5, 9] }, { name: 'y', values: [3, 4, 20] }]),
  ]) {
    const drawn = scene(doc);
    const layout = ops.runChartOp('get_chart_layout', doc, {}, { scene: drawn }).details;
    const m = layout.axisMapping;
    assert.ok(m, `${doc.chartType} has a mapping`);
    assert.equal(m.axis, 'primaryRange');
    assert.equal(m.direction, 'y');
    // The top tick label sits where the mapping puts its value.
    const axis = drawn.axes.find((a) => a.role === 'primaryRange');
    assert.ok(Math.abs(m.zeroPixel - m.max * m.pixelsPerUnit - axis.pixelMax) < 0.2, `${doc.chartType}: ${JSON.stringify(m)}`);
    if (doc.chartType === 'scatter') assert.ok(m.axes.some((a) => a.axis === 'domain' && a.direction === 'x'));
  }
});

test('edit_chart with a type change lists what it kept and what it reset', () => {
  const doc = chart('waterfall', [{ name: 'S', values: [10, 5, 15] }]);
  doc.setup.waterfall.totals = [{ columnIndex: 2, isTotal: true }];
  const result = ops.runChartOp('edit', doc, { type: 'line' });
  assert.ok(result.details.reset.includes('waterfall column flags'), JSON.stringify(result.details));
  for (const kept of ['data', 'furniture', 'axes', 'annotations', 'canvas']) assert.ok(result.details.preserved.includes(kept), kept);
  assert.deepEqual(result.doc.setup.waterfall.totals, []);
  const same = ops.runChartOp('edit', doc, { title: 'Only a title' });
  assert.deepEqual([same.details.preserved, same.details.reset], [[], []], 'no type change, nothing to list');
});

test('an annotation is answered with where it landed, and refused by kind when the chart would not draw it', () => {
  const doc = chart('clusteredBar', [{ name: 'S', values: [10, 12, 95] }]);
  const args = { action: 'add', kind: 'cagr', startCategory: 'A', endCategory: 'C' };
  const drawn = ops.runChartOp('manage_annotations', doc, args, context(doc)).details;
  assert.equal(drawn.id, 'a1');
  const { box, normalized } = drawn.landed;
  assert.ok(box.w > 0 && box.x >= 0 && box.x + box.w <= doc.canvas.width, JSON.stringify(box));
  assert.ok(normalized.y >= 0 && normalized.y < 1);

  // Whatever the reason a renderer leaves an annotation out, the answer is a
  // refusal naming the field, and the document is left as it was.
  const leavesOut = (d) => {
    const s = scene(d);
    return { ...s, nodes: s.nodes.filter((n) => !n.id.startsWith('annotation:')), notes: [...s.notes, 'cagr a1 is drawn on vertical charts only'] };
  };
  const before = JSON.stringify(doc);
  assert.throws(() => ops.runChartOp('manage_annotations', doc, args, { render: leavesOut }),
    /^Error: kind cagr cannot be drawn on this clusteredBar chart \(cagr a1 is drawn on vertical charts only\); nothing was changed$/);
  assert.equal(JSON.stringify(doc), before);
});
