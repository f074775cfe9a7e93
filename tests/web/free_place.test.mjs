// check_chart's free place (largestFreeRect and its textBox) is where a
// callout can go: the title's band, the axes and the legend are taken; a
// line takes only the cells its path runs through, so a line chart with its
// upper half empty offers that half.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';

let ops, e;
before(async () => {
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  e = await loadEngine();
});

function free(doc) {
  const scene = e.buildScene(doc, e.measurer);
  return { scene, rect: ops.runChartOp('check_chart', doc, {}, { scene }).details.largestFreeRect, layout: ops.runChartOp('get_chart_layout', doc, {}, { scene }).details.freeSpace.largestFreeRect };
}

const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug'];

// [chart type, values per series, axis max]: lines and areas zigzagging
// through the lower half of their plot.
const LOW = [
  ['line', [[2, 45, 5, 40, 3, 44, 6, 42], [20, 25, 22, 30, 28, 26, 24, 30]], 100],
  ['line', [[10, 40, 12, 38, 11, 42, 9, 45]], 100],
];

test('a line chart with its upper half empty offers that half as its free place', () => {
  for (const [type, rows, max] of LOW) {
    const doc = e.defaultChartDocument();
    doc.chartType = type;
    doc.texts.title = 'Orders stayed low all year';
    doc.data = { categories: months, series: rows.map((values, k) => ({ name: `Series ${k + 1}`, values })) };
    doc.axes.primaryRange.max = max;
    const { scene, rect, layout } = free(doc);
    const where = `${type} of ${rows.length}`;
    assert.ok(rect, `${where}: no free place`);
    assert.deepEqual(layout, rect, where);
    const middle = scene.plot.y + scene.plot.h / 2;
    assert.ok(rect.y + rect.h <= middle + 0.5, `${where}: ${JSON.stringify(rect)} reaches below the plot's middle ${middle}`);
    assert.ok(rect.w >= scene.plot.w / 2, `${where}: ${JSON.stringify(rect)}`);
  }
});

// Whatever the family, the free place never stands in the title's band,
// beside the title, where a callout would read as part of it.
test('the free place never stands beside the title', () => {
  for (const type of ['clusteredBar', 'stackedBar', 'line', 'stackedArea', 'scatter', 'pie', 'waterfall', 'combo']) {
    const doc = e.defaultChartDocument();
    doc.chartType = type;
    doc.texts.title = 'Sales grew';
    doc.texts.subtitle = 'EUR m';
    const { scene, rect } = free(doc);
    if (!rect) continue;
    const band = scene.nodes.filter((n) => n.role === 'title' || n.role === 'subtitle');
    const bottom = Math.max(...band.map((n) => n.box.y + n.box.h));
    assert.ok(rect.y >= bottom - 0.5, `${type}: ${JSON.stringify(rect)} stands beside the title (its band ends at ${bottom})`);
  }
});
