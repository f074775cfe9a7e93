// Category names as a reader sees them: a thinned row never draws two names
// over each other, and keeps its first and last.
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
