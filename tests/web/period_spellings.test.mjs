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

// Rows whose two-digit years cross 2000 or 2030, rows across 2100, and rows
// written with Chinese, Japanese and Korean units: [what, row, kind, what a
// reader reads the first and last as]. Written out by hand.
const MON_NAMES = MON;
const zh = (i) => `${2022 + Math.floor(i / 12)}年${(i % 12) + 1}月`;
const ACROSS = [
  ['months across 2030', n(48, (i) => `${MON_NAMES[i % 12]}-${28 + Math.floor(i / 12)}`), 'month-year', '2028-01', '2031-12'],
  ['quarters across 2030', n(40, (i) => `Q${(i % 4) + 1} ${28 + Math.floor(i / 4)}`), 'part-year:4', '2028 Q1', '2037 Q4'],
  ['fiscal years across 2030', n(40, (i) => `FY${pad((28 + i) % 100)}/${pad((29 + i) % 100)}`), 'year', 'FY2028', 'FY2067'],
  ['quarters across 2030, latest first', n(16, (i) => `Q${4 - (i % 4)} ${31 - Math.floor(i / 4)}`), 'part-year:4', '2031 Q4', '2028 Q1'],
  ['months across 2000', n(48, (i) => `${MON_NAMES[i % 12]}-${pad((98 + Math.floor(i / 12)) % 100)}`), 'month-year', '1998-01', '2001-12'],
  ['months wholly in 30-99', n(48, (i) => `${MON_NAMES[i % 12]} ${35 + Math.floor(i / 12)}`), 'month-year', '1935-01', '1938-12'],
  ['quarters across 2100', n(40, (i) => `Q${(i % 4) + 1} ${2095 + Math.floor(i / 4)}`), 'part-year:4', '2095 Q1', '2104 Q4'],
  ['fiscal years across 2100', n(40, (i) => `${2080 + i}/${pad((81 + i) % 100)}`), 'year', 'FY2080', 'FY2119'],
  ['Chinese months', n(48, zh), 'month-year', '2022-01', '2025-12'],
  ['Chinese quarters', n(40, (i) => `${2015 + Math.floor(i / 4)}年第${(i % 4) + 1}季度`), 'part-year:4', '2015 Q1', '2024 Q4'],
  ['Japanese quarters', n(40, (i) => `${2015 + Math.floor(i / 4)}年第${(i % 4) + 1}四半期`), 'part-year:4', '2015 Q1', '2024 Q4'],
  ['Chinese halves', n(40, (i) => `${2005 + Math.floor(i / 2)}年${i % 2 ? '下' : '上'}半年`), 'part-year:2', '2005 H1', '2024 H2'],
  // Years alone read as numbers, as "1990" .. "2029" do.
  ['Chinese years', n(40, (i) => `${1990 + i}年`), 'number', '1990', '2029'],
  ['Japanese fiscal years', n(40, (i) => `${1990 + i}年度`), 'year', 'FY1990', 'FY2029'],
  ['Chinese weeks', n(52, (i) => `2024年第${i + 1}周`), 'week-year', '2024-W01', '2024-W52'],
  ['Chinese days', n(60, (i) => { const d = new Date(Date.UTC(2024, 0, 1 + i)); return `${d.getUTCFullYear()}年${d.getUTCMonth() + 1}月${d.getUTCDate()}日`; }), 'day-year:dmy', '2024-01-01', '2024-02-29'],
  ['Chinese months alone, round a year end', n(40, (i) => `${((i + 9) % 12) + 1}月`), 'month', '--10', '--01'],
  ['Korean months', n(48, (i) => `${2022 + Math.floor(i / 12)}년 ${(i % 12) + 1}월`), 'month-year', '2022-01', '2025-12'],
  ['Korean quarters', n(40, (i) => `${2015 + Math.floor(i / 4)}년 ${(i % 4) + 1}분기`), 'part-year:4', '2015 Q1', '2024 Q4'],
  ['Korean halves', n(20, (i) => `${2015 + Math.floor(i / 2)}년 ${i % 2 ? '하' : '상'}반기`), 'part-year:2', '2015 H1', '2024 H2'],
  ['calendar weeks', n(52, (i) => `CW ${i + 1}`), 'count:week', 'week 1', 'week 52'],
  ['ISO months', n(24, (i) => `${2024 + Math.floor(i / 12)}-${pad((i % 12) + 1)}`), 'date', '2024-01-01', '2025-12-01'],
  ['stores with CJK units', n(40, (i) => `第${i + 1}店舗`), null],
  ['tiers', n(40, (i) => `Tier ${i + 1}`), null],
];

test('rows across 2000, 2030 and 2100 and rows in Chinese, Japanese and Korean are time rows: read in order, named at one step from the first and the last named, upright and turned; tiers and stores stay names, reported left out', () => {
  const failures = [];
  for (const [what, categories, kind, first, last] of ACROSS) {
    const readKind = rows.sequenceKind(categories);
    if (readKind !== kind) {
      failures.push(`${what}: read as ${readKind}`);
      continue;
    }
    if (kind) {
      const read = rows.rowReadings(categories);
      if (read[0] !== first || read.at(-1) !== last) failures.push(`${what}: read ${read[0]}..${read.at(-1)}`);
    }
    for (const orientation of ['vertical', 'horizontal']) {
      const where = `${what} ${orientation}`;
      const d = doc(categories, orientation);
      const { scene } = e.renderChart(d, e.measurer);
      const timeRow = scene.axes.find((a) => a.role === 'domain').timeRow;
      const shown = names(scene).map((x) => x.data.category).sort((a, b) => a - b);
      const issues = check(d, scene);
      if (!kind) {
        // Names, not periods: each name left out is reported, and the
        // advice to turn the chart (columns) stands.
        const leftOut = issues.find((i) => i.kind === 'nameLeftOut');
        if (timeRow || (shown.length < categories.length && leftOut?.count !== categories.length - shown.length)) failures.push(`${where}: ${shown.length} named, ${leftOut?.count} reported`);
        continue;
      }
      if (!timeRow) failures.push(`${where}: not a time row`);
      try {
        assertTimeRowNamed(shown, categories.length, where);
      } catch (error) {
        failures.push(error.message);
      }
      const told = issues.filter((i) => ['nameLeftOut', 'note'].includes(i.kind)).map((i) => i.message);
      if (told.length) failures.push(`${where}: ${told.join('; ')}`);
    }
  }
  assert.deepEqual(failures, []);
});

test('a row of months named at calendar starts names its last month too, a level arrow ending there or not, on columns, lines and areas', () => {
  const months = n(36, (i) => `${2023 + Math.floor(i / 12)}-${pad((i % 12) + 1)}`);
  for (const type of ['clusteredBar', 'line', 'stackedArea']) {
    for (const arrow of [false, true]) {
      const where = `${type}${arrow ? ' with a level arrow' : ''}`;
      const d = chartDoc(e, type, months, [months.map((_, i) => 50 + ((i * 7) % 30))], (x) => {
        x.axes.domain.dateFormat = 'MMM YY';
        if (arrow) x.annotations = [{ id: 'lv', kind: 'levelArrow', startCategory: 0, endCategory: 35, seriesIndex: 0 }];
      });
      const { scene } = e.renderChart(d, e.measurer);
      const shown = names(scene).filter((x) => x.text.trim());
      assert.equal(shown.at(-1)?.data.category, 35, `${where}: ${shown.map((x) => x.text)}`);
      assert.equal(shown.at(-1).text, 'Dec 25', where);
      assert.deepEqual(check(d, scene).filter((i) => i.kind === 'nameLeftOut'), [], where);
    }
  }
});
