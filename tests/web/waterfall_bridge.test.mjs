// A long bridge reads step by step: every value drawn (past its bar's end
// where it does not fit inside), the opening bar neutral like the totals
// with its value unsigned, and every column named in whole words, never
// thinned, turned or shrunk, or its name left out and reported so.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';
import { LONG_NAMED_STEPS } from '../../web/tools/gallery-docs.mjs';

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

// A drawn name is the category's own words, the first of them whole: all
// of them, or a head of whole words and "…".
function readsAsItsName(drawn, name) {
  const words = drawn.replace(/\u2026$/, '').split(/\s+/);
  const own = name.split(/\s+/);
  if (!drawn.endsWith('\u2026')) return words.join(' ') === own.join(' ');
  return words.length >= 1 && words.length < own.length && words.every((w, i) => w === own[i]);
}

test('a long bridge names its columns in whole words, never thinned, turned or made smaller; the names its columns cannot hold are left out and the horizontal layout that holds them is named', () => {
  for (const orientation of ['vertical', 'horizontal']) {
    const d = bridge(orientation);
    const { scene } = e.renderChart(d, e.measurer);
    const names = nameNodes(scene);
    const most = orientation === 'vertical' ? 2 : 3;
    for (const n of names) {
      const name = d.data.categories[n.data.category];
      assert.ok(n.lines.length <= most, `${orientation}: ${n.id} ${n.text}`);
      assert.ok(readsAsItsName(n.lines.map((l) => l.text).join(' '), name), `${orientation}: ${JSON.stringify(name)} drawn ${JSON.stringify(n.text)}`);
      assert.equal(n.rotate, undefined, `${orientation}: ${n.id} is not turned`);
    }
    assert.ok(new Set(names.map((n) => n.font.size)).size <= 1, `${orientation}: one size for all names`);
    // check_chart counts each kind of defect: the shortened names are its
    // truncated ones, the others left out are nameLeftOut.
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    const cut = names.filter((n) => n.text.includes('\u2026')).length;
    assert.equal(issues.find((i) => i.kind === 'truncated')?.count ?? 0, cut, orientation);
    assert.equal((issues.find((i) => i.kind === 'nameLeftOut')?.count ?? 0) + names.length, 25, `${orientation}: every name is drawn or reported left out`);
    assert.deepEqual(issues.filter((i) => i.kind === 'clipped' || i.kind === 'collision'), [], orientation);
    if (orientation === 'horizontal') {
      assert.equal(names.length, 25, 'on bars every step is named');
      continue;
    }
    // 25 columns of 1280 px hold few of these names: the notes and the
    // check name the layout and the canvas on which every step is named.
    const note = scene.notes.find((n) => /column names are left out/.test(n));
    assert.match(note ?? '', /drawn horizontally \(layout orientation "horizontal"\), (?:a|this) \d+ x \d+ canvas has a row for every name$/);
    assert.match(issues.find((i) => i.kind === 'nameLeftOut').message, /its column is too narrow for even its shortened name; drawn horizontally/);
    const [width, height] = /(\d+) x (\d+)/.exec(note).slice(1).map(Number);
    const turned = bridge('horizontal');
    turned.canvas = { width, height };
    const redrawn = e.renderChart(turned, e.measurer).scene;
    assert.equal(nameNodes(redrawn).length, 25, `${width} x ${height}: every step is named`);
    const again = ops.runChartOp('check_chart', turned, {}, { scene: redrawn }).details.issues;
    assert.deepEqual(again.filter((i) => ['nameLeftOut', 'clipped', 'collision', 'hiddenLabel'].includes(i.kind)), [], `${width} x ${height}`);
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

test('a cash bridge shortens its long names after a whole word, and names the horizontal layout on which they read whole', () => {
  const steps = [['Opening cash', 820], ['Operating cash flow', 412], ['Corporate income tax paid', -96], ['Change in net working capital', -58], ['Capital expenditure', -210],
    ['Proceeds from asset disposals', 64], ['Interest paid', -41], ['Dividends paid', -150], ['Share buyback', -80], ['New borrowings', 120], ['Lease payments', -35], ['Closing cash', 0]];
  const d = chartDoc(e, 'waterfall', steps.map(([name]) => name), [steps.map(([, value]) => value)], (x) => {
    x.setup.waterfall.totals = [{ columnIndex: 11, isTotal: true }];
  });
  const { scene } = e.renderChart(d, e.measurer);
  const names = nameNodes(scene);
  assert.equal(names.length, 12);
  for (const n of names) {
    const name = d.data.categories[n.data.category];
    assert.ok(readsAsItsName(n.lines.map((l) => l.text).join(' '), name), `${JSON.stringify(name)} drawn ${JSON.stringify(n.text)}`);
  }
  const cut = names.filter((n) => n.text.endsWith('\u2026'));
  assert.ok(cut.length > 0, 'the longest names are shortened');
  assert.deepEqual(scene.notes, [`${cut.length} of the 12 column names are shortened, their columns too narrow to hold them whole: drawn horizontally (layout orientation "horizontal"), this 1280 x 720 canvas has a row for every name`]);
  d.layout.orientation = 'horizontal';
  const turned = nameNodes(e.renderChart(d, e.measurer).scene);
  assert.deepEqual(turned.map((n) => n.lines.map((l) => l.text).join(' ')), d.data.categories, 'on bars every name reads whole');
});

test('rows a little thinner than a line hold their names, whose glyphs stay apart; rows thinner than the glyphs leave them out', () => {
  // [steps, names drawn]: rows of 20 px hold 19 px glyphs, rows of 12 px do not.
  for (const [count, drawn] of [[28, 28], [44, 0]]) {
    const d = bridge('horizontal', count);
    d.texts = { ...d.texts, subtitle: 'EBIT bridge, EUR m', footnote: 'Source: controlling' };
    const { scene } = e.renderChart(d, e.measurer);
    const names = nameNodes(scene).sort((a, b) => a.box.y - b.box.y);
    assert.equal(names.length, drawn, `${count} steps`);
    if (drawn) assert.ok(scene.plot.h / count < 19 * 1.2, `${count} steps: rows of ${scene.plot.h / count} px`);
    for (let i = 1; i < names.length; i++) assert.ok(names[i - 1].box.y + names[i - 1].box.h <= names[i].box.y + 1e-6, `${names[i - 1].text} / ${names[i].text}`);
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    assert.deepEqual(issues.filter((i) => i.kind === 'collision' || i.kind === 'clipped'), [], `${count} steps`);
    assert.equal(issues.find((i) => i.kind === 'nameLeftOut')?.count ?? 0, count - drawn, `${count} steps`);
  }
});

test('a bridge on its side that shortens names names the canvas on which every one reads whole', () => {
  for (const canvas of [{ width: 1280, height: 720 }, { width: 600, height: 900 }, { width: 800, height: 600 }]) {
    const at = (size) => chartDoc(e, 'waterfall', LONG_NAMED_STEPS.map(([name]) => name), [LONG_NAMED_STEPS.map(([, value]) => value)], (d) => {
      d.layout.orientation = 'horizontal';
      d.setup.waterfall.totals = [{ columnIndex: 14, isTotal: true }];
      d.texts = { title: 'Prices and savings more than paid for cost inflation', subtitle: 'Operating profit bridge, EUR m, 2023 to 2024', footnote: 'Source: management accounts' };
      d.canvas = size;
    });
    const d = at(canvas);
    const { scene } = e.renderChart(d, e.measurer);
    const label = `${canvas.width} x ${canvas.height}`;
    const cut = nameNodes(scene).filter((n) => n.text.includes('\u2026'));
    assert.ok(cut.length > 0, `${label}: some names are shortened`);
    const note = scene.notes.find((n) => /row names/.test(n));
    assert.match(note ?? '', new RegExp(`^${cut.length} of the 15 row names are shortened, the room beside their bars too narrow to hold them whole: a \\d+ x \\d+ canvas holds every name whole$`), label);
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    assert.ok(issues.some((i) => i.kind === 'note' && i.message.includes(note)), `${label}: check_chart says so`);
    // On the canvas named every step reads whole, and nothing else is wrong.
    const [width, height] = /(\d+) x (\d+) canvas/.exec(note).slice(1).map(Number);
    const whole = at({ width, height });
    const redrawn = e.renderChart(whole, e.measurer).scene;
    assert.deepEqual(nameNodes(redrawn).map((n) => n.lines.map((l) => l.text).join(' ')), whole.data.categories, `${width} x ${height}`);
    assert.deepEqual(redrawn.notes, [], `${width} x ${height}`);
    const again = ops.runChartOp('check_chart', whole, {}, { scene: redrawn }).details.issues;
    assert.deepEqual(again, [], `${width} x ${height}`);
  }
});
