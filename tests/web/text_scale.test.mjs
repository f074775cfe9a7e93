// Text scales by the canvas's shorter side: every landscape canvas, a square
// one included, draws its text at the guide's sizes times its height / 720,
// and a portrait canvas keeps the size its width gives, so its extra height
// goes to more rows, not larger text.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc, countries } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const sizes = (scene) => Object.fromEntries(['title', 'subtitle', 'footnote', 'axisLabel'].map((role) => [role, scene.nodes.find((n) => n.role === role)?.font.size]));
const names = (scene) => scene.nodes.filter((n) => /^axis:domain:label:\d+$/.test(n.id));

test('every landscape canvas, square included, draws its text at the guide\'s sizes times its height / 720', () => {
  for (const [width, height] of [[1280, 720], [960, 720], [720, 720], [1024, 768], [1600, 900], [960, 540]]) {
    const s = height / 720;
    const { scene } = e.renderChart(countries(e, width, height), e.measurer);
    assert.deepEqual(sizes(scene), { title: 28 * s, subtitle: 21 * s, footnote: 14 * s, axisLabel: 19 * s }, `${width} x ${height}`);
  }
});

test('a portrait canvas keeps the text size of its width and gives the height to more rows', () => {
  const square = e.renderChart(countries(e, 720, 720), e.measurer).scene;
  const tall = e.renderChart(countries(e, 720, 1800), e.measurer).scene;
  assert.deepEqual(sizes(tall), sizes(square));
  assert.deepEqual(sizes(tall), { title: 28, subtitle: 21, footnote: 14, axisLabel: 19 });
  assert.ok(names(square).length < 60, `the square canvas has rows for ${names(square).length} names`);
  assert.equal(names(tall).length, 60, 'the tall one names every row');
  assert.equal(tall.labels.filter((l) => l.placed).length, 60, 'and draws every value');
  // A very tall pie is as large as its width allows, its labels at the
  // size its width gives, and every one of them drawn.
  const pie = chartDoc(e, 'pie', Array.from({ length: 20 }, (_, i) => `Channel ${i + 1}`), [Array.from({ length: 20 }, (_, i) => 100 - i * 4)], (d) => {
    d.canvas = { width: 1000, height: 10000 };
  });
  const { scene } = e.renderChart(pie, e.measurer);
  assert.equal(scene.labels.filter((l) => l.placed).length, 20, JSON.stringify(scene.labels.filter((l) => !l.placed).map((l) => l.reason)));
  for (const label of scene.labels) assert.equal(label.fontSize, (19 * 1000) / 720);
});
