// Category names fitted to their room: wrapped at word breaks, shortened
// only after a whole word and never before the first (a name of one word
// keeps at least four letters), or else left out; and a name too wide for
// its column is left out after a measurement or two, not wrapped, so that
// a bridge of thousands of steps lays its names out in work that grows
// with their count.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e, names, ops;
before(async () => {
  e = await loadEngine();
  names = await loadPageModule('web/src/chart/name_fit.ts');
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const font = { family: 'Carlito', size: 19, weight: 400 };
const w = (text) => e.measurer.width(text, font);

test('a name wraps a word to its next line before it is cut, is cut only after a whole word, and is left out rather than cut to a fragment', () => {
  // [name, room, lines, drawn lines or null where left out]
  const cases = [
    ['Capital expenditure', () => w('Capital expenditure'), 2, ['Capital expenditure']],
    ['FY2023 EBIT', () => w('FY2023') + 1, 2, ['FY2023', 'EBIT']],
    ['FY2023\nEBIT', () => 500, 2, ['FY2023', 'EBIT']],
    ['Corporate income tax paid', () => w('income tax') - 1, 2, ['Corporate', 'income…']],
    ['Corporate income tax paid', () => w('Corporate income tax') + 1, 1, ['Corporate income…']],
    ['Change in net working capital', () => w('Change in') + 1, 2, ['Change in', 'net…']],
    ['FY2023 EBIT', () => w('FY2023') - 1, 2, null],
    ['Corporate income tax', () => w('Corporate…') - 1, 1, null],
    ['Restructuring', () => w('Restruc…'), 1, ['Restruc…']],
    ['Wages', () => w('Wages') - 1, 2, null],
    ['Mix', () => w('Mix') - 1, 2, null],
    ['Mix', () => w('Mix'), 1, ['Mix']],
    ['亚太地区销售额', () => w('亚太地区…'), 1, ['亚太地区…']],
    ['亚太地区销售额', () => w('亚太地') + 1, 1, null],
    ['   ', () => 0, 1, []],
  ];
  for (const [name, room, lines, want] of cases) {
    const got = names.fitName(name, font, room(), lines, e.measurer);
    assert.deepEqual(got?.lines ?? null, want, `${JSON.stringify(name)} in ${room()} px, ${lines} lines`);
    if (got) {
      assert.ok(got.width <= room() + 1e-9, `${JSON.stringify(name)}: ${got.width} px`);
      assert.equal(got.truncated, got.lines.some((l) => l.endsWith('…')));
    }
  }
});

// A bridge of `n` steps on a canvas `width` wide, each name's first word
// a long one.
function bridge(n, width) {
  const steps = ['Procurement savings', 'Restructuring costs', 'Depreciation charges', 'Acquisitions made', 'Currency translation', 'Productivity gains'];
  const d = e.defaultChartDocument();
  d.chartType = 'waterfall';
  d.canvas = { width, height: 720 };
  const categories = Array.from({ length: n }, (_, i) => `${steps[i % steps.length]} ${i}`);
  d.data = { categories, series: [{ name: 'EBIT', values: categories.map((_, i) => (i === 0 ? 500 : ((i * 37) % 50) - 20)) }] };
  return d;
}

// Measurements of words made while the chart is laid out (its values are
// numbers): the work its names cost.
function measurements(d) {
  let count = 0;
  const m = { width: (text, f) => (/[a-z]{3}/i.test(text) && count++, e.measurer.width(text, f)), faces: (text, f) => e.measurer.faces(text, f) };
  const { scene } = e.renderChart(d, m);
  return { count, scene };
}

test('names too wide for their columns are left out after one measurement, not wrapped: the work grows with the count of steps', () => {
  // Columns of 40 to 10 px: no name fits, each is measured once or not at
  // all (in each of the two layouts a chart whose labels hide some of
  // theirs is given).
  for (const n of [250, 500, 1000]) {
    const { count, scene } = measurements(bridge(n, 10000));
    assert.equal(scene.nodes.filter((x) => /^axis:domain:label:/.test(x.id)).length, 0, `${n}`);
    assert.ok(count <= 2 * n + 4, `${n} steps: ${count} measurements`);
  }
  // Columns under a pixel: none measured; doubling the steps at most doubles the work.
  const counts = [1000, 2000, 4000].map((n) => measurements(bridge(n, 1280)).count);
  for (let i = 1; i < counts.length; i++) assert.ok(counts[i] <= 2.2 * counts[i - 1] + 2, `${counts}`);
  assert.ok(counts[2] <= 4000, `${counts}`);
});

test('a crowded row whose every category is singled out is spaced in work that grows with the count, and each name left out is reported', () => {
  const counts = [];
  for (const n of [1000, 2000, 4000]) {
    const d = e.defaultChartDocument();
    d.chartType = 'clusteredBar';
    const categories = Array.from({ length: n }, (_, i) => `Region ${i}`);
    // A label text of its own on each (colours on every bar would group
    // the row rather than single any out).
    d.data = { categories, series: [{ name: 'Sales', values: categories.map((_, i) => 50 + (i % 40)) }] };
    d.dataLabels.texts = categories.map((_, i) => ({ seriesIndex: 0, categoryIndex: i, text: `R${i}` }));
    const { count, scene } = measurements(d);
    counts.push(count);
    const shown = scene.nodes.filter((x) => /^axis:domain:label:/.test(x.id)).length;
    assert.ok(shown > 5 && shown < 60, `${n}: ${shown} names`);
    const leftOut = ops.runChartOp('check_chart', d, {}, { scene }).details.issues.find((i) => i.kind === 'nameLeftOut');
    assert.equal(leftOut?.count, n - shown, `${n}`);
    assert.match(leftOut.message, /though the caller singled it out/);
  }
  for (let i = 1; i < counts.length; i++) assert.ok(counts[i] <= 2.2 * counts[i - 1] + 10, `${counts}`);
});
