// Rows of periods read by their shape: the hand-written table of spellings,
// and the issue's rows drawn as crowded columns and bars: named at one step
// from the first, nothing reported left out, no advice to turn the chart.
// A word with a running number not listed as a counter stays a row of names.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { assertTimeRowNamed, chartDoc } from './chart_docs.mjs';
import { PERIOD_ROWS } from './period_spellings.mjs';

let e, ops, rows;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  rows = await loadPageModule('web/src/chart/time_row.ts');
});

test('each spelling in the table is read as its kind, its first and last names as a reader reads them', () => {
  assert.ok(PERIOD_ROWS.length >= 30);
  for (const { from, row, kind, first, last } of PERIOD_ROWS) {
    assert.equal(rows.sequenceKind(row), kind, from);
    if (!kind) continue;
    const of = (name) => rows.readPeriods(name).filter((p) => p.kind === kind).map((p) => p.reading);
    assert.deepEqual(of(row[0]), [first], `${from}: ${row[0]}`);
    assert.deepEqual(of(row.at(-1)), [last], `${from}: ${row.at(-1)}`);
  }
});

const n = (count, f) => Array.from({ length: count }, (_, i) => f(i));
const MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad = (x) => String(x).padStart(2, '0');
// The issue's crowded rows, 40-60 columns each.
const CROWDED = {
  '1Q15': n(40, (i) => `${(i % 4) + 1}Q${pad(15 + Math.floor(i / 4))}`),
  'H1 FY05': n(40, (i) => `H${(i % 2) + 1} FY${pad(5 + Math.floor(i / 2))}`),
  'Week of 6 Jan': n(40, (i) => { const d = new Date(Date.UTC(2025, 0, 6 + 7 * i)); return `Week of ${d.getUTCDate()} ${MON[d.getUTCMonth()]}`; }),
  '01.01.2025': n(48, (i) => `01.${pad((i % 12) + 1)}.${2025 + Math.floor(i / 12)}`),
  '1990/91': n(40, (i) => `${1990 + i}/${pad((91 + i) % 100)}`),
  '2025E': n(40, (i) => (i < 30 ? String(1995 + i) : `${1995 + i}E`)),
  P1: n(60, (i) => `P${i + 1}`),
};

const names = (scene) => scene.nodes.filter((x) => x.id.startsWith('axis:domain:label:'));
const check = (d, scene) => ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
const doc = (categories, orientation) => chartDoc(e, 'clusteredBar', categories, [categories.map((_, i) => 50 + ((i * 7) % 30))], (d) => {
  d.layout.orientation = orientation;
});

test('crowded rows of periods are time rows on columns and bars: every k-th from the first, nothing reported, no advice to turn; "Tier 1".."Tier 40" stays a row of names', () => {
  for (const [spelling, categories] of Object.entries(CROWDED)) {
    for (const orientation of ['vertical', 'horizontal']) {
      const what = `${spelling} ${orientation}`;
      const d = doc(categories, orientation);
      const { scene } = e.renderChart(d, e.measurer);
      assert.ok(scene.axes.find((a) => a.role === 'domain').timeRow, what);
      const shown = names(scene).map((x) => x.data.category).sort((a, b) => a - b);
      assert.ok(shown.length < categories.length, `${what}: crowded`);
      assertTimeRowNamed(shown, categories.length, what);
      assert.deepEqual(check(d, scene).filter((i) => ['nameLeftOut', 'note'].includes(i.kind)), [], what);
      assert.deepEqual(scene.notes.filter((x) => /horizontal|has a row/.test(x)), [], what);
    }
  }
  // A word with a running number that is no listed counter is a row of
  // names: those left out are reported, as before.
  const tiers = n(40, (i) => `Tier ${i + 1}`);
  const d = doc(tiers, 'vertical');
  const { scene } = e.renderChart(d, e.measurer);
  assert.ok(!scene.axes.find((a) => a.role === 'domain').timeRow);
  const leftOut = check(d, scene).find((i) => i.kind === 'nameLeftOut');
  assert.equal(leftOut?.count, 40 - names(scene).length);
  assert.ok(scene.notes.some((x) => /horizontal/.test(x)));
});
