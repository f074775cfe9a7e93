// A waterfall's first column opens the bridge and is read as a level (its
// values unsigned). On a bridge of one series it is neutral like the totals
// unless the caller gave it a colour; on a bridge of several series each
// segment keeps its series' colour, so the split of the opening can be read.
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

const RED = '#C00000';
const NAMES = ['EBIT 2023', 'Volume', 'Price', 'Costs', 'EBIT 2024'];

function bridge(series, f) {
  return chartDoc(e, 'waterfall', NAMES, series, (d) => {
    d.setup.waterfall.totals = [{ columnIndex: 4, isTotal: true }];
    f?.(d);
  });
}
const one = (f) => bridge([[148, 22, 41, -38, 0]], f);
const two = (f) => bridge([[80, 12, 9, -14, 0], [40, 18, 6, -5, 0]], f);

// [case, document, each bar's fill wanted: 'total' (the total column's), 'series' (its legend
// swatch or its series' colour on the other columns), or a colour]
const cases = () => [
  ['one series by default: neutral like the total', one(), { 'seg:0:0': 'total' }],
  ['one series, the caller\'s red on column 0 (as stored)', one((d) => (d.data.series[0].categoryColors = { 0: RED })), { 'seg:0:0': RED }],
  ['one series, red on column 0 and an explicit start bar there', one((d) => {
    d.data.series[0].categoryColors = { 0: RED };
    d.setup.waterfall.totals.push({ columnIndex: 0, isTotal: false, startBar: true });
  }), { 'seg:0:0': RED }],
  ['one series, column 0 not a start: a step in its series colour', one((d) => d.setup.waterfall.totals.push({ columnIndex: 0, isTotal: false, startBar: false })), { 'seg:0:0': 'series' }],
  ['one series, a start bar mid-bridge the caller coloured', one((d) => {
    d.data.series[0].categoryColors = { 2: RED };
    d.setup.waterfall.totals.push({ columnIndex: 2, isTotal: false, startBar: true });
  }), { 'seg:0:0': 'total', 'seg:2:0': RED }],
  ['two series by default: each segment in its series colour', two(), { 'seg:0:0': 'series', 'seg:0:1': 'series' }],
  ['two series with an explicit start bar on column 0', two((d) => d.setup.waterfall.totals.push({ columnIndex: 0, isTotal: false, startBar: true })), { 'seg:0:0': 'series', 'seg:0:1': 'series' }],
  ['two series, the caller\'s red on one segment of column 0', two((d) => (d.data.series[1].categoryColors = { 0: RED })), { 'seg:0:0': 'series', 'seg:0:1': RED }],
];

test('the opening bar yields to the caller\'s colour and is neutral on a bridge of one series only', () => {
  for (const [name, d, want] of cases()) {
    const { scene } = e.renderChart(d, e.measurer);
    const node = (id) => scene.nodes.find((n) => n.id === id);
    const total = node('seg:4:total').fill;
    // A series' colour as the chart shows it: its legend swatch, else its
    // bar on a column that is neither a start nor a total.
    const seriesFill = (s) => node(`legend:swatch:${s}`)?.fill ?? node(`seg:1:${s}`).fill;
    for (const [id, wanted] of Object.entries(want)) {
      const s = Number(id.split(':')[2]);
      const expected = wanted === 'total' ? total : wanted === 'series' ? seriesFill(s) : wanted;
      assert.equal(node(id)?.fill, expected, `${name}: ${id}`);
      if (wanted === 'series') assert.notEqual(expected, total, `${name}: ${id} reads apart from the totals`);
    }
    if (d.data.series.length > 1) {
      // The opening's split reads: its segments differ, each as its legend says.
      assert.notEqual(node('seg:0:0').fill, node('seg:0:1').fill, `${name}: the two segments of the opening`);
    }
    const startsBridge = !d.setup.waterfall.totals.some((t) => t.columnIndex === 0 && t.startBar === false);
    // The opening is a level, its values unsigned; a step is signed.
    for (let s = 0; s < d.data.series.length; s++) {
      const text = node(`label:0:${s}`)?.text;
      assert.equal(text, startsBridge ? String(d.data.series[s].values[0]) : `+${d.data.series[s].values[0]}`, `${name}: label of segment ${s}`);
    }
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    assert.deepEqual(issues.filter((i) => i.kind === 'hiddenLabel' || i.kind === 'collision'), [], name);
  }
});
