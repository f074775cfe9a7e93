// The largest documents the limits accept draw in Node: one per chart
// family at 10,000 categories x 20 series (200,000 values), and once the
// other shape the limits allow, 1,000 categories x 200 series. Each must
// build its scene and SVG without overflowing the stack and with every mark
// and every data label accounted for.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const count = (scene, predicate) => scene.nodes.reduce((k, node) => k + (predicate(node) ? 1 : 0), 0);
const segments = (scene) => count(scene, (node) => node.role === 'segment' && node.data?.series !== undefined);
const dataLabels = (scene) => scene.labels.reduce((k, l) => k + (l.id.startsWith('label:') ? 1 : 0), 0);
// A path's points: one command letter each.
const pathPoints = (scene, id) => (scene.nodes.find((node) => node.id === id)?.d.match(/[ML]/g) ?? []).length;
const lastLabel = (scene, n, k) => scene.labels.some((l) => l.id === `label:${n - 1}:${k}`);
const everySeries = (series, check) => Array.from({ length: series }, (_, s) => check(s)).every(Boolean);

// [type, categories, series, what must be drawn]
const cases = [
  ['clusteredBar', 10_000, 20, (sc, n, s) => segments(sc) === n * s && dataLabels(sc) === n * s],
  ['stackedBar', 10_000, 20, (sc, n, s) => segments(sc) === n * s && dataLabels(sc) === n * s],
  ['stackedBar100', 10_000, 20, (sc, n, s) => segments(sc) === n * s && dataLabels(sc) === n * s],
  ['waterfall', 10_000, 20, (sc, n, s) => segments(sc) === n * s && count(sc, (node) => node.role === 'connector') === n - 1],
  ['mekko', 10_000, 20, (sc, n, s) => segments(sc) === n * s],
  ['barMekko', 10_000, 20, (sc, n, s) => segments(sc) === n * (s - 1)],
  ['combo', 10_000, 20, (sc, n, s) => segments(sc) === n * (s - 1) && pathPoints(sc, `line:${s - 1}`) === n],
  // Too crowded for a label at every point: each series keeps its last
  // point's label (and its extremes), as the line and area rule says.
  ['line', 10_000, 20, (sc, n, s) => everySeries(s, (k) => pathPoints(sc, `line:${k}`) === n && lastLabel(sc, n, k))],
  ['stackedArea', 10_000, 20, (sc, n, s) => everySeries(s, (k) => sc.nodes.some((node) => node.id === `area:${k}`) && lastLabel(sc, n, k))],
  ['pie', 10_000, 20, (sc, n) => count(sc, (node) => node.role === 'slice') === n],
  ['scatter', 10_000, 20, (sc, n, s) => count(sc, (node) => node.role === 'point') === n * (s - 1)],
  ['bubble', 10_000, 20, (sc, n) => count(sc, (node) => node.role === 'point') === n],
  ['stackedBar', 1_000, 200, (sc, n, s) => segments(sc) === n * s && dataLabels(sc) === n * s],
];

test('every chart family draws the largest documents the limits accept, every mark present', () => {
  for (const [type, n, s, drawn] of cases) {
    const doc = largeDocument(e, type, n, s);
    assert.equal(e.validateChartDocument(doc).ok, true, `${type} ${n} x ${s} is a valid document`);
    const { scene, svg } = e.renderChart(doc, e.measurer);
    assert.ok(drawn(scene, n, s), `${type} ${n} x ${s}: every mark drawn`);
    assert.ok(svg.length > 0 && svg.endsWith('</svg>'), `${type} ${n} x ${s}: the SVG is written`);
  }
});

// A long line is an obstacle of one box a value, however far its values
// swing between neighbours (a chain of boxes along every swing would file
// hundreds of thousands), and its path still lies inside its boxes.
test('a long line files one obstacle a value and stays covered by them', async () => {
  const { drawLines } = await loadPageModule('web/src/chart/render/cartesian/lines.ts');
  const { defaultChartDocument } = await loadPageModule('web/src/chart/model/index.ts');
  for (const orientation of ['vertical', 'horizontal']) {
    const n = 10_000;
    const doc = defaultChartDocument();
    doc.chartType = 'line';
    doc.layout.orientation = orientation;
    doc.dataLabels.visible = false;
    doc.data.categories = Array.from({ length: n }, (_, c) => `Day ${c + 1}`);
    // Bottom to top of the plot at every step.
    doc.data.series = [{ name: 'Swing', values: Array.from({ length: n }, (_, c) => (c % 2 ? 100 : 0)) }];
    const obstacles = [];
    const ctx = { doc, px: (v) => v, add: () => {}, background: '#FFFFFF', placer: { obstacle: (id, b) => obstacles.push(b) } };
    const uCentre = Array.from({ length: n }, (_, c) => 100 + (c * 1000) / n);
    const v = (value) => 600 - value * 5;
    const [{ pts }] = drawLines(ctx, [{ kind: 'line', index: 0, colour: '#000000', secondary: false }], { x: 100, y: 100, w: 1000, h: 500 }, v, null, uCentre);
    assert.ok(obstacles.length <= n, `${orientation}: ${obstacles.length} obstacles for ${n} values`);
    // Every point along each step, at a tenth of the way apart, lies in a box.
    const inside = (x, y) => obstacles.some((b) => b.x <= x && x <= b.x + b.w && b.y <= y && y <= b.y + b.h);
    for (let c = 0; c + 1 < 200; c++) {
      for (let k = 0; k <= 10; k++) {
        const [x, y] = [pts[c][0] + ((pts[c + 1][0] - pts[c][0]) * k) / 10, pts[c][1] + ((pts[c + 1][1] - pts[c][1]) * k) / 10];
        assert.ok(inside(x, y), `${orientation}: the path at step ${c}, ${k}/10 lies in an obstacle`);
      }
    }
  }
});

// A pie's layout keeps its work in step with its slices: on twice the
// slices (on a canvas twice as tall, so its leaders run twice as far), at
// most 2.5 times the work, with and without a slice drawn out. Work is
// counted as the engine's calls of Math's functions (its distances, angles
// and bounds), the same on any machine.
test('a pie\'s layout does at most 2.5 times the work on twice the slices, with or without a slice drawn out', () => {
  const counted = ['hypot', 'atan2', 'sqrt', 'min', 'max', 'abs', 'sin', 'cos', 'round', 'floor', 'ceil'];
  const originals = counted.map((name) => Math[name]);
  let calls = 0;
  counted.forEach((name, k) => (Math[name] = (...args) => (calls++, originals[k](...args))));
  try {
    for (const drawnOut of [false, true]) {
      const work = (n) => {
        const doc = largeDocument(e, 'pie', n, 1);
        doc.canvas = { width: 1000, height: 20 * n };
        doc.dataLabels.parts = ['absolute', 'percentage'];
        if (drawnOut) doc.setup.pie.explode = [0];
        calls = 0;
        const { scene } = e.renderChart(doc, e.measurer);
        assert.equal(count(scene, (node) => node.role === 'slice'), n);
        return calls;
      };
      const [small, large] = [work(100), work(200)];
      assert.ok(large <= 2.5 * small, `${drawnOut ? 'one slice drawn out' : 'none drawn out'}: ${small} calls at 100 slices, ${large} at 200 (${(large / small).toFixed(2)} times)`);
    }
  } finally {
    counted.forEach((name, k) => (Math[name] = originals[k]));
  }
});
