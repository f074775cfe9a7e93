// A category axis of dates is named at calendar starts: every week, month,
// quarter, half year or year, each name once, at the first category of the
// period it names, none skipped, none overlapping, and the first and last
// categories named too (a start beside one giving way to it); read from the
// text the SVG draws.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const DAY = 86_400_000;
const iso = (ms) => new Date(ms).toISOString().slice(0, 10);
// Consecutive dates from `start`, `every` days apart, weekends left out if asked.
function dates(start, count, { every = 1, weekdays = false } = {}) {
  const out = [];
  for (let t = Date.parse(start); out.length < count; t += every * DAY) if (!weekdays || ![0, 6].includes(new Date(t).getUTCDay())) out.push(iso(t));
  return out;
}

// The names each category's <g> draws, as text.
function drawnNames(svg) {
  const out = new Map();
  for (const m of svg.matchAll(/<g id="axis:domain:label:(\d+)">(.*?)<\/g>/g)) out.set(Number(m[1]), m[2].replace(/<[^>]+>/g, ''));
  return out;
}

// The few patterns used here, written out independently of the engine.
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const formats = {
  'MMM YY': (t) => `${MONTHS[Number(t.slice(5, 7)) - 1]} ${t.slice(2, 4)}`,
  YYYY: (t) => t.slice(0, 4),
  'MMM D, YYYY': (t) => `${MONTHS[Number(t.slice(5, 7)) - 1]} ${Number(t.slice(8, 10))}, ${t.slice(0, 4)}`,
};
const monthOf = (text) => Number(text.slice(0, 4)) * 12 + Number(text.slice(5, 7)) - 1;

test('dates are named at calendar starts, each name once, none skipped or overlapping', () => {
  const cases = [
    ['500 days from January, MMM YY', 'line', dates('2022-01-01', 500), 'MMM YY'],
    ['500 days from mid-March, MMM YY', 'line', dates('2022-03-14', 500), 'MMM YY'],
    ['business days, MMM YY', 'clusteredBar', dates('2022-01-03', 400, { weekdays: true }), 'MMM YY'],
    ['ten years of days, YYYY', 'line', dates('2015-06-20', 3650), 'YYYY'],
    ['monthly for ten years, MMM YY', 'stackedArea', Array.from({ length: 120 }, (_, i) => `${2014 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-15`), 'MMM YY'],
    ['500 days, MMM D, YYYY', 'line', dates('2022-02-14', 500), 'MMM D, YYYY'],
  ];
  for (const [what, type, categories, format] of cases) {
    const d = chartDoc(e, type, categories, [categories.map((_, i) => 100 + 20 * Math.sin(i / 30))], (doc) => {
      doc.axes.domain.dateFormat = format;
      doc.dataLabels.visible = false;
    });
    const { svg, scene } = e.renderChart(d, e.measurer);
    const names = drawnNames(svg);
    const shown = [...names.keys()].sort((a, b) => a - b);
    assert.ok(shown.length >= 3, `${what}: ${shown.length} names`);
    shown.forEach((c) => assert.equal(names.get(c), formats[format](categories[c]), `${what}: category ${c} named by its own date`));
    assert.equal(new Set(names.values()).size, names.size, `${what}: a name repeats: ${[...names.values()]}`);
    // One calendar step throughout: the months from one start's name to the
    // next (the first name may stand at the row's first category, mid-period).
    const months = shown.map((c) => monthOf(categories[c]));
    const step = months[2] - months[1];
    assert.ok([1, 3, 6, 12, 24, 60].includes(step), `${what}: a step of ${step} months`);
    // Named exactly where a period of that step begins, at every such place
    // but one beside an end, which gives way to the end's own name.
    const n = categories.length;
    const period = (c) => Math.floor(monthOf(categories[c]) / step);
    const starts = categories.map((_, c) => c).filter((c) => c > 0 && period(c) !== period(c - 1));
    const between = shown.filter((c) => c > 0 && c < n - 1);
    const missing = starts.filter((c) => c < n - 1 && !between.includes(c));
    assert.deepEqual(between.filter((c) => !starts.includes(c)), [], `${what}: names at ${shown.map((c) => categories[c])}`);
    assert.ok(missing.every((c) => c === starts[0] || c === starts.filter((s) => s < n - 1).at(-1)) && missing.length <= 2, `${what}: ${missing.map((c) => categories[c])} not named`);
    // The row's ends are named, or named by the start of the period they lie in.
    assert.equal(shown[0], 0, `${what}: the first category named`);
    assert.ok(shown.at(-1) === n - 1 || names.get(shown.at(-1)) === formats[format](categories[n - 1]), `${what}: the last category named`);
    const boxes = shown.map((c) => scene.nodes.find((n) => n.id === `axis:domain:label:${c}`).box);
    boxes.slice(1).forEach((b, i) => assert.ok(b.x >= boxes[i].x + boxes[i].w + 6, `${what}: ${names.get(shown[i])} and ${names.get(shown[i + 1])} overlap`));
    // The check reads such an axis as named.
    const found = ops.runChartOp('check_chart', d, {}, { scene }).details;
    assert.deepEqual(found.issues.filter((i) => i.ids.some((id) => id.startsWith('axis:domain'))), [], what);
  }
});

test('a short run of dates: its names when they fit and differ, else the period it lies in once', () => {
  const cases = [
    // Twelve months fit and differ: each is named, as before.
    [Array.from({ length: 12 }, (_, i) => `2024-${String(i + 1).padStart(2, '0')}-01`), 'MMM YY', ['Jan 24', 'Feb 24', 'Mar 24', 'Apr 24', 'May 24', 'Jun 24', 'Jul 24', 'Aug 24', 'Sep 24', 'Oct 24', 'Nov 24', 'Dec 24']],
    // Twenty days of one month in a month format: the month, once.
    [dates('2024-03-05', 20), 'MMM YY', ['Mar 24']],
    // Across a month's end: the new month at its first day, the first
    // category's month at its start.
    [dates('2024-03-20', 20), 'MMMM', ['March', 'April']],
  ];
  for (const [categories, format, expected] of cases) {
    const d = chartDoc(e, 'clusteredBar', categories, [categories.map((_, i) => i + 1)], (doc) => {
      doc.axes.domain.dateFormat = format;
      doc.dataLabels.visible = false;
    });
    const names = drawnNames(e.renderChart(d, e.measurer).svg);
    assert.deepEqual([...names.values()], expected, format);
    if (format === 'MMMM') assert.equal(categories[[...names.keys()][1]], '2024-04-01');
  }
});

test('date tokens: weekdays by name, letters inside words and bracketed text as written, a run of token letters that is no token refused', () => {
  // 2023-11-29 is a Wednesday; 2024-12-01 a Sunday.
  const drawn = [
    ['ddd D MMM', ['Wed 29 Nov', 'Sun 1 Dec']],
    ['dddd, D MMM', ['Wednesday, 29 Nov', 'Sunday, 1 Dec']],
    ['Day D', ['Day 29', 'Day 1']],
    ['FY YY', ['FY 23', 'FY 24']],
    ['[Week of] D MMMM', ['Week of 29 November', 'Week of 1 December']],
    ['YYYYMMDD', ['20231129', '20241201']],
  ];
  for (const [format, names] of drawn) {
    const d = chartDoc(e, 'clusteredBar', ['2023-11-29', '2024-12-01'], [[3, 4]]);
    const out = ops.runChartOp('configure_axes', d, { axes: [{ target: 'domain', dateFormat: format }] });
    assert.equal(out.doc.axes.domain.dateFormat, format);
    const shown = drawnNames(e.renderChart(out.doc, e.measurer).svg);
    assert.deepEqual([shown.get(0), shown.get(1)], names, format);
  }
  for (const [format, run] of [['DDD MMM', 'DDD'], ['yyy', 'yyy'], ['YYY', 'YYY'], ['D MMMMM', 'MMMMM'], ['mmmmm yy', 'mmmmm'], ['Ddd', 'Ddd'], ['y MMM', 'y']]) {
    const d = chartDoc(e, 'clusteredBar', ['2024-11-29', '2024-12-01'], [[3, 4]]);
    assert.throws(() => ops.runChartOp('configure_axes', d, { axes: [{ target: 'domain', dateFormat: format }] }),
      (err) => err.message.includes(`axes[0].dateFormat "${run}" is not a date token`), format);
  }
  // A saved chart with such a run still opens and draws it as written.
  const saved = chartDoc(e, 'clusteredBar', ['2024-11-29'], [[3]], (d) => (d.axes.domain.dateFormat = 'DDD D'));
  assert.equal(drawnNames(e.renderChart(saved, e.measurer).svg).get(0), 'DDD 29');
});

test('date formats in spreadsheet spelling: lower-case y, m and d read as spreadsheets read them, set by a call or saved', () => {
  // Categories carry no time: m is always the month.
  const drawn = [
    ['MMM yyyy', ['Nov 2023', 'Dec 2024']],
    ['mmm-yy', ['Nov-23', 'Dec-24']],
    ['mmmm yyyy', ['November 2023', 'December 2024']],
    ['mm/dd/yyyy', ['11/29/2023', '12/01/2024']],
    ['m/d/yy', ['11/29/23', '12/1/24']],
    ['mmm d, yyyy', ['Nov 29, 2023', 'Dec 1, 2024']],
    ['ddd d mmm', ['Wed 29 Nov', 'Sun 1 Dec']],
    ['Mmm Yyyy', ['Nov 2023', 'Dec 2024']],
    ['[Q] yyyy', ['Q 2023', 'Q 2024']],
  ];
  for (const [format, names] of drawn) {
    const d = chartDoc(e, 'clusteredBar', ['2023-11-29', '2024-12-01'], [[3, 4]]);
    const out = ops.runChartOp('configure_axes', d, { axes: [{ target: 'domain', dateFormat: format }] });
    assert.equal(out.doc.axes.domain.dateFormat, format, 'stored as written');
    assert.deepEqual([...drawnNames(e.renderChart(out.doc, e.measurer).svg).values()], names, format);
    // A chart saved with the format draws the same.
    const saved = chartDoc(e, 'clusteredBar', ['2023-11-29', '2024-12-01'], [[3, 4]], (doc) => (doc.axes.domain.dateFormat = format));
    assert.deepEqual([...drawnNames(e.renderChart(saved, e.measurer).svg).values()], names, `saved ${format}`);
  }
});
