// A long bridge reads step by step: every value drawn (past its bar's end
// where it does not fit inside), the opening bar neutral like the totals
// with its value unsigned, and every column named, wrapped and shortened
// but never thinned, turned or shrunk.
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

const STEPS = ['Price', 'Volume growth', 'New customers', 'Churn', 'Currency effects', 'Product mix', 'Discounts', 'Returns'];

// 25 columns: the opening, 21 steps, two subtotals and the end.
function bridge(orientation, count = 25) {
  const categories = ['FY2023 revenue'];
  const values = [512.4];
  const totals = [];
  for (let i = 1; i < count; i++) {
    const total = i === 8 || i === 16 || i === count - 1;
    categories.push(i === count - 1 ? 'FY2024 revenue' : total ? `Subtotal ${i}` : i % 4 === 1 ? STEPS[i % STEPS.length] : `${STEPS[i % STEPS.length]} ${i}`);
    values.push(total ? 0 : ((i * 37) % 50) - 20 + 0.4);
    if (total) totals.push({ columnIndex: i, isTotal: true });
  }
  return chartDoc(e, 'waterfall', categories, [values], (d) => {
    d.setup.waterfall.totals = totals;
    d.layout.orientation = orientation;
  });
}

const nameNodes = (scene) => scene.nodes.filter((n) => /^axis:domain:label:\d+$/.test(n.id));

test('a long bridge draws every value, the opening and the totals included, upright and on its side', () => {
  for (const orientation of ['vertical', 'horizontal']) {
    const d = bridge(orientation);
    const { scene } = e.renderChart(d, e.measurer);
    const hidden = scene.labels.filter((l) => !l.placed).map((l) => `${l.id} ${l.text}: ${l.reason}`);
    assert.deepEqual(hidden, [], orientation);
    const text = (id) => scene.nodes.find((n) => n.id === id)?.text;
    // The opening is read as a level, not a change.
    assert.equal(text('label:0:0'), '512.4', orientation);
    for (const c of [8, 16, 24]) assert.ok(text(`label:${c}:total`), `${orientation}: total ${c} drawn`);
    const fill = (id) => scene.nodes.find((n) => n.id === id)?.fill;
    assert.equal(fill('seg:0:0'), fill('seg:8:total'), `${orientation}: the opening bar is neutral like the totals`);
    assert.notEqual(fill('seg:1:0'), fill('seg:8:total'));
  }
});

test('a long bridge names every column: wrapped, shortened with "…" and reported so, never thinned, turned or made smaller', () => {
  for (const orientation of ['vertical', 'horizontal']) {
    const d = bridge(orientation);
    const { scene } = e.renderChart(d, e.measurer);
    const names = nameNodes(scene);
    assert.equal(names.length, 25, `${orientation}: every column is named`);
    const most = orientation === 'vertical' ? 2 : 3;
    for (const n of names) {
      assert.ok(n.lines.length <= most && n.lines.every((l) => l.text.replace(/\u2026/g, '').trim()), `${orientation}: ${n.id} ${n.text}`);
      assert.equal(n.rotate, undefined, `${orientation}: ${n.id} is not turned`);
      assert.equal(n.font.size, d.axes.domain.labelFont.fontSize ?? n.font.size);
    }
    assert.equal(new Set(names.map((n) => n.font.size)).size, 1, `${orientation}: one size for all names`);
    // A last line ends in "…" only where the name goes on past it: "Pro…"
    // over "mix", never "mix…".
    for (const n of names) {
      const last = n.lines[n.lines.length - 1].text;
      const name = d.data.categories[n.data.category];
      if (last.endsWith('\u2026')) assert.ok(!name.endsWith(last.slice(0, -1)), `${orientation}: ${JSON.stringify(name)} drawn ${JSON.stringify(n.text)}`);
    }
    // check_chart counts each kind of defect: the shortened names are its truncated ones.
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    const cut = names.filter((n) => n.text.includes('\u2026')).length;
    assert.equal(issues.find((i) => i.kind === 'truncated')?.count ?? 0, cut, orientation);
    assert.deepEqual(issues.filter((i) => i.kind === 'clipped' || i.kind === 'nameLeftOut'), [], orientation);
    if (orientation === 'vertical') assert.ok(cut > 0, 'some names are shortened on 25 columns');
  }
});

test('a bridge too long for even shortened names leaves them out, and check_chart says so in a kind of its own', () => {
  const d = bridge('vertical', 160);
  const { scene } = e.renderChart(d, e.measurer);
  const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
  const leftOut = issues.find((i) => i.kind === 'nameLeftOut');
  assert.ok(leftOut?.count > 0);
  assert.equal(leftOut.count + nameNodes(scene).length, 160, 'every name is drawn or reported left out');
  assert.match(leftOut.message, /is left out: its column is too narrow for even its shortened name/);
  assert.deepEqual(issues.filter((i) => i.kind === 'clipped'), []);
});
