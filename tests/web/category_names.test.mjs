// Category names as a reader sees them: a thinned row never draws two names
// over each other, and keeps its first and last.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc, countries } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const names = (scene) => scene.nodes.filter((x) => x.id.startsWith('axis:domain:label:')).sort((a, b) => a.box.x - b.box.x);

test('a thinned category row draws no two names over each other, its first and last kept', () => {
  for (const [count, series] of [[5000, 2], [100, 1], [997, 3], [61, 4]]) {
    const categories = Array.from({ length: count }, (_, i) => `Day ${i + 1}`);
    const d = chartDoc(e, 'clusteredBar', categories, Array.from({ length: series }, (_, k) => categories.map((_, i) => 50 + ((i * 7 + k * 13) % 40))));
    const { scene } = e.renderChart(d, e.measurer);
    const shown = names(scene);
    assert.ok(shown.length < count, `${count}: the row is thinned`);
    assert.equal(shown[0].id, 'axis:domain:label:0');
    assert.equal(shown[shown.length - 1].id, `axis:domain:label:${count - 1}`);
    for (let i = 1; i < shown.length; i++) {
      const [a, b] = [shown[i - 1].box, shown[i].box];
      assert.ok(a.x + a.w <= b.x, `${count}: ${shown[i - 1].id} (${a.x}..${a.x + a.w}) and ${shown[i].id} (${b.x}..${b.x + b.w}) overlap`);
    }
    // Read as a thinned row: no name is reported missing, none overlapping.
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    assert.deepEqual(issues.filter((x) => ['clipped', 'collision'].includes(x.kind)), [], `${count}`);
  }
});

// Boxes of names that share any area, in row order.
function overprinted(shown) {
  const rows = [...shown].sort((a, b) => a.box.y - b.box.y);
  const found = [];
  for (let i = 1; i < rows.length; i++) if (rows[i - 1].box.y + rows[i - 1].box.h > rows[i].box.y + 0.01) found.push(`${rows[i - 1].text} / ${rows[i].text}`);
  return found;
}

test('names too many for their rows are left out, never overprinted, and the check and the notes name the canvas that holds every one', () => {
  for (const [width, height] of [[1280, 720], [1280, 1800]]) {
    const d = countries(e, width, height);
    const { scene } = e.renderChart(d, e.measurer);
    const name = `${width} x ${height}`;
    const shown = names(scene);
    assert.deepEqual(overprinted(shown), [], name);
    assert.ok(shown.length < 60 && shown.length > 10, `${name}: ${shown.length} names drawn`);
    const report = ops.runChartOp('check_chart', d, {}, { scene }).details;
    assert.deepEqual(report.issues.filter((i) => i.kind === 'collision' && i.ids.every((id) => id.startsWith('axis:domain:label:'))), [], name);
    const leftOut = report.issues.find((i) => i.kind === 'nameLeftOut');
    assert.equal(leftOut?.count, 60 - shown.length, `${name}: every name not drawn is reported left out`);
    const size = /its row is thinner than a line of text; a (\d+) x (\d+) canvas has a row for every name$/.exec(leftOut.message);
    assert.ok(size, leftOut.message);
    assert.ok(scene.notes.some((n) => n.endsWith(`a ${size[1]} x ${size[2]} canvas has a row for every name`)), `${name}: ${scene.notes}`);
    // On the canvas named, every name and every value is drawn.
    const [w, h] = [Number(size[1]), Number(size[2])];
    assert.equal(w, width);
    const fits = countries(e, w, h);
    const redrawn = e.renderChart(fits, e.measurer).scene;
    assert.equal(names(redrawn).length, 60, `${w} x ${h}`);
    assert.deepEqual(overprinted(names(redrawn)), [], `${w} x ${h}`);
    const again = ops.runChartOp('check_chart', fits, {}, { scene: redrawn }).details.issues;
    assert.deepEqual(again.filter((i) => ['nameLeftOut', 'collision', 'clipped', 'hiddenLabel', 'note'].includes(i.kind)), [], `${w} x ${h}`);
  }
});

test('columns too narrow for their names\' first words leave them out and name the bars that hold them', () => {
  const categories = Array.from({ length: 16 }, (_, i) => `${['Pharmaceutical products', 'Telecommunication services', 'Semiconductor equipment', 'Construction materials'][i % 4]} ${i}`);
  const d = chartDoc(e, 'clusteredBar', categories, [categories.map((_, i) => 10 + i)], (x) => {
    x.canvas = { width: 720, height: 720 };
    x.axes.domain.overflowStrategy = 'alternating';
  });
  const { scene } = e.renderChart(d, e.measurer);
  // Never a fragment ("Pha…", "Tel…"): each name is left out whole.
  assert.deepEqual(names(scene).map((n) => n.text), []);
  const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
  assert.equal(issues.find((i) => i.kind === 'nameLeftOut')?.count, 16);
  assert.deepEqual(scene.notes, ['16 of the 16 column names are left out, their columns too narrow to hold them whole: drawn horizontally (layout orientation "horizontal"), this 720 x 720 canvas has a row for every name']);
  // On bars each has a row, its name drawn from its first word on.
  d.layout.orientation = 'horizontal';
  const rows = names(e.renderChart(d, e.measurer).scene).sort((a, b) => a.box.y - b.box.y);
  assert.equal(rows.length, 16);
  rows.forEach((n, c) => assert.ok(n.text.startsWith(categories[c].split(' ')[0]) && categories[c].startsWith(n.text.replace(/\u2026$/, '')), n.text));
});
