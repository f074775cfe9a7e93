// What style_series answers applied is drawn. A point style named on a
// scatter's x row styles every point (the row draws no points of its own);
// on a bubble chart the one set of points takes a shape named on any of its
// rows, while its sizes stay the size row's. A block for another chart
// family is kept and named as not drawn, and a call of nothing but such
// blocks says that nothing it set is drawn.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';

let ops, e;
before(async () => {
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  e = await loadEngine();
});

function chart(type) {
  const doc = e.defaultChartDocument();
  doc.chartType = type;
  const points = type === 'scatter' || type === 'bubble';
  doc.data = points
    ? {
      categories: ['Ann', 'Bo', 'Cy', 'Di'],
      series: [{ name: 'Tenure', values: [1, 4, 7, 9] }, { name: 'Salary', values: [40, 55, 61, 80] }, { name: type === 'bubble' ? 'Team' : 'Bonus', values: [3, 8, 5, 12] }],
    }
    : { categories: ['2022', '2023', '2024'], series: [{ name: 'Revenue', values: [10, 14, 18] }, { name: 'Margin', values: [4, 5, 7] }] };
  if (type === 'combo') doc.setup.combo.rightAxisSeries = [1];
  return doc;
}

// The radius and shape of each point drawn, by point id.
function pointsOf(doc) {
  const scene = e.buildScene(doc, e.measurer);
  return scene.nodes.filter((n) => n.role === 'point').map((n) => ({ id: n.id, r: n.kind === 'circle' ? n.r : n.box.w / 2, shape: n.kind === 'circle' ? 'circle' : 'other' }));
}

test('a point style on a scatter\'s x row is drawn on every point; on a bubble chart a shape on any row is', () => {
  // [chart, entry, what every point drawn shows]
  const cases = [
    ['scatter', { name: 'Tenure', scatter: { diameter: 3 } }, (p) => Math.abs(p.r - 1.5) < 1e-9],
    ['scatter', { index: 0, scatter: { shape: 'square' } }, (p) => p.shape === 'other'],
    ['scatter', { name: 'Salary', scatter: { diameter: 3 } }, (p, all) => (/^point:\d+:2$/.test(p.id) ? p.r > 1.5 : Math.abs(p.r - 1.5) < 1e-9) && all.length === 8],
    ['bubble', { name: 'Tenure', scatter: { shape: 'diamond' } }, (p) => p.shape === 'other'],
    ['bubble', { name: 'Team', scatter: { shape: 'square' } }, (p) => p.shape === 'other'],
  ];
  for (const [type, entry, shows] of cases) {
    const where = `${type} ${JSON.stringify(entry)}`;
    const { doc, details } = ops.runChartOp('style_series', chart(type), { series: [entry] });
    assert.equal(details.notDrawn, undefined, where);
    const points = pointsOf(doc);
    assert.ok(points.length >= 4, where);
    for (const p of points) assert.ok(shows(p, points), `${where}: ${JSON.stringify(p)}`);
  }
});

test('a style block the chart does not draw is kept and named as not drawn', () => {
  // [chart, entries, what the answer names as not drawn, whether anything set is drawn]
  const cases = [
    ['clusteredBar', [{ name: 'Revenue', line: { width: 6 } }], [/^series\[0\]\.line: series "Revenue" is drawn as bars on this clusteredBar chart, not as a line; kept, not drawn$/], false],
    ['clusteredBar', [{ name: 'Revenue', color: '#AA0000', area: { fillOpacity: 0.2 } }], [/^series\[0\]\.area: /], true],
    ['line', [{ index: 1, bar: { cornerRadius: 4 } }], [/^series\[0\]\.bar: series "Margin" is drawn as a line/], false],
    ['line', [{ index: 1, line: { width: 6 } }], [], true],
    ['combo', [{ name: 'Margin', bar: { cornerRadius: 4 } }, { name: 'Revenue', bar: { cornerRadius: 4 } }], [/^series\[0\]\.bar: series "Margin" is drawn as a line/], true],
    ['pie', [{ name: 'Revenue', scatter: { diameter: 8 } }], [/^series\[0\]\.scatter: a scatter block is not drawn on a pie chart; kept, not drawn$/], false],
    ['scatter', [{ name: 'Tenure', line: { dashStyle: 'dashed' } }], [/^series\[0\]\.line: a line block is not drawn on a scatter chart; its points take a scatter block/], false],
    ['bubble', [{ name: 'Team', scatter: { diameter: 3 } }], [/^series\[0\]\.scatter: a bubble's size comes from the size row/], false],
    ['bubble', [{ name: 'Salary', scatter: { diameter: 3, shape: 'square' } }], [/^series\[0\]\.scatter\.diameter: a bubble's size comes from the size row/], true],
  ];
  for (const [type, entries, named, drawn] of cases) {
    const where = `${type} ${JSON.stringify(entries)}`;
    const { doc, details } = ops.runChartOp('style_series', chart(type), { series: entries });
    const notDrawn = details.notDrawn ?? [];
    assert.equal(notDrawn.length, named.length, `${where}: ${JSON.stringify(notDrawn)}`);
    named.forEach((pattern, k) => assert.match(notDrawn[k], pattern, where));
    if (named.length) assert.equal(details.drawn, drawn, where);
    // Kept as sent, for a chart of a kind that draws it.
    for (const entry of entries) {
      for (const key of ['line', 'bar', 'area']) {
        if (!entry[key]) continue;
        const s = doc.data.series.find((x) => x.name === entry.name) ?? doc.data.series[entry.index];
        assert.deepEqual(s[key], entry[key], where);
      }
    }
  }
});
