// A row of categories a reader reads as a sequence of periods: years,
// quarters, months, weeks, days, however spelled, or any row of a line or
// an area, whose points run on from one to the next. A reader fills in the
// names between those drawn ("2019 … 2021"), so a crowded sequence is named
// every k-th and nothing is missing; any other row of names loses what it
// does not draw. Each name is read once with a few anchored patterns: a row
// of many thousands costs no more than its count.

import type { ChartDocument } from './model';
import { parseIsoDate } from './format';

const MONTH_HEADS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const MONTH = '(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\.?';
const YEAR = "'?(\\d{4}|\\d{2})";
const SEP = "[\\s\\-/.,']*";

// One name's place in its sequence: its kind (names of one row are of one
// kind), its position, and whether the kind repeats without a year
// ("Jan" … "Dec", "Jan" …; "W52", "W1"), so that a step back is a new cycle.
interface Period {
  kind: string;
  key: number;
  cyclic: boolean;
}

const year = (text: string) => (text.length === 2 ? 2000 + Number(text) : Number(text));
const month = (text: string) => MONTH_HEADS.indexOf(text.slice(0, 3).toLowerCase());

const PATTERNS: { re: RegExp; read: (m: RegExpExecArray) => Period | null }[] = [
  // Numbers and years: "1965", "2.5", "-3", "1,000".
  { re: /^[+-]?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?$/, read: (m) => ({ kind: 'number', key: Number(m[0].replace(/,/g, '')), cyclic: false }) },
  // Fiscal years: "FY2019", "FY 19", "FY19/20".
  { re: /^FY\s?'?(\d{4}|\d{2})(?:[/-]\d{2,4})?$/i, read: (m) => ({ kind: 'fiscal', key: year(m[1]), cyclic: false }) },
  // Quarters and halves: "Q1 2019", "2015 Q1", "2019Q1", "Q3-21", "H1 2020", "Q2".
  { re: new RegExp(`^([QH])([1-4])${SEP}${YEAR}$`, 'i'), read: (m) => half(m[1], Number(m[2]), year(m[3])) },
  { re: new RegExp(`^(\\d{4})${SEP}([QH])([1-4])$`, 'i'), read: (m) => half(m[2], Number(m[3]), year(m[1])) },
  { re: /^([QH])([1-4])$/i, read: (m) => half(m[1], Number(m[2]), null) },
  // Months: "Jan 2021", "January 2021", "Jan-21", "2021 Jan", "03/2021", "2021/03", "Jan".
  { re: new RegExp(`^${MONTH}${SEP}${YEAR}$`, 'i'), read: (m) => ({ kind: 'month-year', key: year(m[2]) * 12 + month(m[1]), cyclic: false }) },
  { re: new RegExp(`^(\\d{4})${SEP}${MONTH}$`, 'i'), read: (m) => ({ kind: 'month-year', key: year(m[1]) * 12 + month(m[2]), cyclic: false }) },
  { re: /^(\d{1,2})[/.-](\d{4})$/, read: (m) => monthOf(Number(m[1]), Number(m[2])) },
  { re: /^(\d{4})[/.](\d{1,2})$/, read: (m) => monthOf(Number(m[2]), Number(m[1])) },
  { re: new RegExp(`^${MONTH}$`, 'i'), read: (m) => ({ kind: 'month', key: month(m[1]), cyclic: true }) },
  // Weeks: "2024-W01", "W1 2024", "W1", "Week 1", "CW 12".
  { re: /^(\d{4})[\s-]?W(\d{1,2})$/i, read: (m) => ({ kind: 'week-year', key: Number(m[1]) * 54 + Number(m[2]), cyclic: false }) },
  { re: new RegExp(`^(?:W|Wk|Week|CW|KW)\\.?\\s?(\\d{1,2})${SEP}${YEAR}$`, 'i'), read: (m) => ({ kind: 'week-year', key: year(m[2]) * 54 + Number(m[1]), cyclic: false }) },
  // Counted periods: "W1", "Week 1", "Day 1", "Month 3", "Year 2", "P4".
  { re: /^(W|Wk|Week|CW|KW|Day|Month|Mo|Year|Yr|Period|P)\.?\s?(\d+)$/i, read: (m) => ({ kind: `count:${counter(m[1])}`, key: Number(m[2]), cyclic: true }) },
];

function half(letter: string, part: number, y: number | null): Period | null {
  const halves = letter.toUpperCase() === 'H';
  if (halves && part > 2) return null;
  const per = halves ? 2 : 4;
  return y === null ? { kind: `part:${per}`, key: part, cyclic: true } : { kind: `part-year:${per}`, key: y * per + part, cyclic: false };
}

function monthOf(m: number, y: number): Period | null {
  return m >= 1 && m <= 12 ? { kind: 'month-year', key: y * 12 + m - 1, cyclic: false } : null;
}

function counter(word: string): string {
  const w = word.toLowerCase();
  return ['w', 'wk', 'week', 'cw', 'kw'].includes(w) ? 'week' : w === 'mo' ? 'month' : w === 'yr' ? 'year' : w === 'p' ? 'period' : w;
}

export function readPeriod(text: string): Period | null {
  const name = text.trim();
  if (!name) return null;
  const date = parseIsoDate(name);
  if (date) return { kind: 'date', key: (date.year * 12 + date.month) * 32 + date.day, cyclic: false };
  for (const { re, read } of PATTERNS) {
    const m = re.exec(name);
    if (m) return read(m);
  }
  return null;
}

// Whether the names run as a sequence: every non-blank name of one kind, in
// order (either way), a name of a kind without a year starting a new cycle
// where it steps back ("Dec", "Jan"), at most once in four names (a row
// ranked by value steps back about every other name).
export function isSequenceOfPeriods(categories: readonly (string | null | undefined)[]): boolean {
  let kind = '';
  let cyclic = false;
  let [ups, downs, named] = [0, 0, 0];
  let last: number | null = null;
  for (const text of categories) {
    const p = readPeriod(text ?? '');
    if (!p) {
      if ((text ?? '').trim()) return false;
      continue;
    }
    if (kind && p.kind !== kind) return false;
    [kind, cyclic] = [p.kind, p.cyclic];
    named++;
    if (last !== null && p.key > last) ups++;
    if (last !== null && p.key < last) downs++;
    last = p.key;
  }
  if (named < 2) return false;
  return cyclic ? downs * 4 <= named : ups === 0 || downs === 0;
}

// Whether a chart's category row is read as a sequence: any row of a line
// or an area, or a row of periods.
export function isTimeRow(doc: ChartDocument): boolean {
  const t = doc.chartType;
  if (t === 'line' || t === 'stackedArea' || t === 'stackedArea100') return true;
  return isSequenceOfPeriods(doc.data.categories);
}
