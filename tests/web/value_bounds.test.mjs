// Values every axis can hold: a value, a stack or a running total that
// would leave its axis without finite bounds or ticks (1e308 beside
// -1e308) is refused where it arrives, naming series, category and value.
// A chart saved with such values still opens and draws in time, and
// check_chart reports its empty plot. Values near the smallest double,
// subnormals included, are taken and drawn on an axis of their own, in
// every chart type, and written to a chart file.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { FONT_PATHS } from '../../web/tools/fonts.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
let e, ops, raster, codec, fonts;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  raster = await loadPageModule('tests/web/modules/rasteriser.ts');
  await raster.initWasm(readFileSync(createRequire(join(root, 'package.json')).resolve('@resvg/resvg-wasm/index_bg.wasm')));
  codec = await loadPageModule('web/src/chart/codec/index.ts');
  fonts = FONT_PATHS.map((path) => new Uint8Array(readFileSync(path)));
});

function chart(type, series, categories = ['Q1', 'Q2', 'Q3']) {
  const d = e.defaultChartDocument();
  d.chartType = type;
  d.data = { categories, series };
  return d;
}

// [what, type, series, what the refusal names]
const refused = [
  ['a value beside its opposite', 'clusteredBar', [{ name: 'Revenue', values: [1e308, -1e308, 5] }], 'series "Revenue", category "Q1", value 1e+308: the value axis'],
  ['a value at the top of the doubles', 'line', [{ name: 'Cost', values: [5, 1.7e308, 6] }], 'series "Cost", category "Q2", value 1.7e+308: the value axis'],
  ['a stack past the doubles', 'stackedBar', [{ name: 'A', values: [1, 1e308, 2] }, { name: 'B', values: [1, 1e308, 2] }], 'series "B", category "Q2", value 1e+308: the value axis would have no finite bounds or ticks (its stack reaches Infinity)'],
  ['a running total past the doubles', 'waterfall', [{ name: 'Bridge', values: [1e308, 1e308, -5] }], 'series "Bridge", category "Q2", value 1e+308: the value axis would have no finite bounds or ticks (the running total reaches Infinity)'],
  ['a stacked area past the doubles', 'stackedArea', [{ name: 'A', values: [1, 2, 1.5e308] }, { name: 'B', values: [1, 2, 1.5e308] }], 'series "B", category "Q3", value 1.5e+308'],
  ['a mekko whose widths add up past the doubles', 'mekko', [{ name: 'A', values: [1e308, 1, 1] }, { name: 'B', values: [1, 1e308, 1] }, { name: 'C', values: [1, 1.5e308, 1] }], 'series "C", category "Q2", value 1.5e+308: the category axis would have no finite bounds or ticks (the widths of the columns add up to Infinity)'],
  ['a scatter\'s x values', 'scatter', [{ name: 'Spend', values: [1e308, -1e308, 3] }, { name: 'Sales', values: [1, 2, 3] }], 'series "Spend", category "Q1", value 1e+308: the x axis'],
  ['a scatter\'s y values', 'scatter', [{ name: 'Spend', values: [1, 2, 3] }, { name: 'Sales', values: [1, -1.2e308, 1e308] }], 'series "Sales", category "Q2", value -1.2e+308: the y axis'],
];

test('values, stacks and running totals no axis can hold are refused by every data path, naming series, category and value', () => {
  for (const [what, type, series, names] of refused) {
    const fine = chart(type, series.map((s) => ({ ...s, values: s.values.map((_, i) => i + 1) })));
    const paths = [
      ['set_chart_data', { chart_data: chart(type, series) }],
      ['edit', { series }],
      ['create', { type, categories: ['Q1', 'Q2', 'Q3'], series }],
    ];
    for (const [op, args] of paths) {
      assert.throws(() => ops.runChartOp(op, structuredClone(fine), args), (err) => {
        assert.ok(err.message.includes(`${op} was refused; the chart is unchanged: `), `${what} by ${op}: ${err.message}`);
        assert.ok(err.message.includes(names), `${what} by ${op}: ${err.message}`);
        return true;
      });
    }
  }
  // A change of type that would stack such values is refused the same way.
  const side = chart('clusteredBar', [{ name: 'A', values: [1e308, 1] }, { name: 'B', values: [1e308, 1] }], ['Q1', 'Q2']);
  e.renderChart(side, e.measurer);
  assert.throws(() => ops.runChartOp('edit', structuredClone(side), { type: 'stackedBar' }), /edit was refused; the chart is unchanged: series "B", category "Q1", value 1e\+308/);
  // Large values that fit are taken.
  const large = ops.runChartOp('edit', chart('clusteredBar', [{ name: 'A', values: [1, 2, 3] }]), { series: [{ name: 'A', values: [8e307, -8e307, 1] }] });
  assert.ok(large.doc);
});

test('a chart saved with such values opens, takes other changes, and check_chart reports its empty plot', () => {
  for (const [what, type, series] of refused) {
    const saved = e.migrateChartDocument(chart(type, series));
    assert.equal(e.validateChartDocument(saved).ok, true, what);
    const { scene } = e.renderChart(saved, e.measurer);
    // Its category names still stand apart under the empty plot.
    const names = scene.nodes.filter((n) => n.id.startsWith('axis:domain:label:')).map((n) => n.box);
    // (A mekko's columns are as wide as their totals: with no finite sum,
    // its names have no place either.)
    if (type !== 'mekko') {
      assert.ok(names.every((b) => [b.x, b.y, b.w, b.h].every(Number.isFinite)), `${what}: names placed`);
      names.slice(1).forEach((b, i) => assert.ok(b.x >= names[i].x + names[i].w, `${what}: names apart`));
    }
    const report = ops.runChartOp('check_chart', saved, {}, { scene }).details;
    const empty = report.issues.find((i) => i.kind === 'emptyPlot');
    assert.ok(empty, `${what}: ${JSON.stringify(report.issues.map((i) => i.kind))}`);
    assert.match(empty.message, /^the plot shows no data: /, what);
    // Other changes still apply to it.
    const titled = ops.runChartOp('edit', saved, { title: 'Opened' });
    assert.equal(titled.doc.texts.title, 'Opened', what);
  }
  // A chart whose values fit reports no empty plot.
  const fine = chart('clusteredBar', [{ name: 'A', values: [1, 2, 3] }]);
  const report = ops.runChartOp('check_chart', fine, {}, { scene: e.renderChart(fine, e.measurer).scene }).details;
  assert.equal(report.issues.filter((i) => i.kind === 'emptyPlot').length, 0);
});

// Pairs of values below where d3's steps and the label decimals used to run
// out (1e-300 and above always drew), subnormals included.
const tinyPairs = [[5e-324, 1e-323], [0, 5e-324], [1e-310, 2e-310], [2.2250738585072014e-308, 4.5e-308], [-5e-324, 1e-323], [1e-300, 2e-300]];

test('values down to the smallest double are taken, drawn apart on their axes, checked, exported and saved in every chart type', async () => {
  const marks = new Set(['segment', 'point', 'line', 'area', 'slice']);
  for (const type of e.CHART_TYPES) {
    for (const [a, b] of tinyPairs) {
      const what = `${type} [${a}, ${b}]`;
      const series = [{ name: 'A', values: [a, b, a] }, { name: 'B', values: [b, a, b] }];
      const asked = chart(type, series);
      Object.assign(asked.canvas, { width: 480, height: 300 });
      const { doc } = ops.runChartOp('set_chart_data', chart(type, [{ name: 'A', values: [1, 2, 3] }]), { chart_data: asked });
      assert.deepEqual(doc.data.series.map((s) => s.values), [[a, b, a], [b, a, b]], what);
      const { scene, svg } = e.renderChart(doc, e.measurer);
      assert.ok(scene.nodes.some((n) => marks.has(n.role)), `${what}: marks drawn`);
      // (A mekko's columns are shares of their positive parts, whatever the
      // size of a negative one: its axis holds shares, not the values.)
      const shares = type === 'mekko' && a < 0;
      for (const axis of (scene.axes ?? []).filter((x) => x.kind === 'value' && x.dataMin !== null && !shares)) {
        // (Within the ticks' own tolerance: a subnormal step has fewer digits.)
        const slack = (axis.max - axis.min) * 1e-9;
        assert.ok(Number.isFinite(axis.min) && Number.isFinite(axis.max) && axis.min <= axis.dataMin + slack && axis.max >= axis.dataMax - slack, `${what}: ${axis.role} axis ${axis.min} to ${axis.max} holds ${axis.dataMin} to ${axis.dataMax}`);
        // Values apart are drawn apart: the axis is no wider than a few
        // times the data's own span, not 0 to 1.
        if (axis.dataMax > axis.dataMin) assert.ok(axis.max - axis.min <= 8 * Math.max(axis.dataMax - Math.min(0, axis.dataMin), axis.dataMax - axis.dataMin), `${what}: ${axis.role} axis ${axis.min} to ${axis.max}`);
      }
      const report = ops.runChartOp('check_chart', doc, {}, { scene }).details;
      assert.deepEqual(report.issues.filter((i) => i.kind === 'emptyPlot'), [], what);
      const { png } = raster.rasterise(svg, fonts, { scale: 1 });
      const file = await codec.writeChartFile(png, doc);
      assert.deepEqual((await codec.readChartFile(file)).data.series.map((s) => s.values), [[a, b, a], [b, a, b]], `${what}: saved`);
    }
  }
  // A line's points of 0 and the smallest double stand apart.
  const { scene } = e.renderChart(chart('line', [{ name: 'A', values: [0, 5e-324] }], ['Q1', 'Q2']), e.measurer);
  const [low, high] = ['point:0:0', 'point:1:0'].map((id) => scene.nodes.find((n) => n.id === id).box.y);
  assert.ok(low - high > 100, `points at ${low} and ${high}`);
});

test('a right axis of tiny values beside a left one below zero is stretched to the same zero', { timeout: 30_000 }, () => {
  // Its ticks below zero are counted a step at a time: to a tolerance of a
  // share of the step, not of 1e-9, which is countless steps of 1e-15.
  for (const values of [[1e-15, 2e-15, 3e-15], [5e-324, 1e-323, 1.5e-323]]) {
    const combo = chart('combo', [{ name: 'A', values: [-1, 2, 3] }, { name: 'B', values }]);
    combo.setup.combo.rightAxisSeries = [1];
    const right = e.renderChart(combo, e.measurer).scene.axes.find((x) => x.role === 'secondaryRange');
    assert.ok(right.min < 0 && right.max >= values[2], JSON.stringify(right));
  }
});
