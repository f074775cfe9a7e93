// A row of categories a reader reads as a sequence of periods: years,
// quarters, months, weeks, days, however spelled, or any row of a line or
// an area, whose points run on from one to the next. A reader fills in the
// names between those drawn ("2019 … 2021"), so a crowded sequence is named
// every k-th and nothing is missing; any other row of names loses what it
// does not draw.
//
// A name is read by its shape, not looked up in a list of spellings: a
// date in any order of day, month and year and any separator, a month or
// weekday name in one of several languages, a year with a suffix ("2025E"),
// a fiscal year ("1990/91", "FY24"), a quarter or half before or after its
// year ("1Q15", "H1 FY05"), a week ("2024-W01", "Week of 6 Jan"). Every
// pattern that fits a name gives a reading, so one whose reading fails
// ("2019/20" as a month) leaves the next to read it (a fiscal year), and a
// row is a sequence when one kind of reading reads every name in order. A
// word with a running number is a period only when it is a listed counter
// ("W1", "Day 1", "P4"): "Tier 1" and "Store 101" are names. Each name is
// read once by a few anchored patterns, those of the kinds still open for
// the row: a row of many thousands costs no more than its count.

import type { ChartDocument } from './model';
import { parseIsoDate } from './format';
import { isWeekdayWord, monthOfWord, plainName } from './period_words';
import { cjkPeriodName } from './cjk_periods';

// One reading of a name: its kind (names of one row are read as one kind),
// its position in the sequence, whether the kind repeats without a year
// ("Jan" … "Dec", "Jan" …; "W52", "W1"), so that a step back is a new
// cycle, and the reading as a reader would say it ("2015 Q1", "2025-01-06").
// A year written in two digits is read as README says (00-29 this century,
// 30-99 the last), and `perYear` (the key's count for one year) lets the
// row move it to the century that keeps it in order.
export interface Period {
  kind: string;
  key: number;
  cyclic: boolean;
  reading: string;
  perYear?: number;
}

const pad2 = (n: number) => String(n).padStart(2, '0');
// Two-digit years as spreadsheets read them: 00-29 this century, 30-99 the last.
const yearOf = (text: string) => (text.length === 2 ? (Number(text) < 30 ? 2000 : 1900) + Number(text) : Number(text));
const isShort = (text: string) => text.length === 2;
// A reading whose year was written in two digits, with its key's count for a year.
const shortYear = (p: Period | null, short: boolean, perYear: number): Period | null => (p && short ? { ...p, perYear } : p);
const DAYS_IN_MONTH = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

const SEP = "[\\s\\-/.,']*";
const YEAR = "(?:fy|cy)?\\s?'?(\\d{4}|\\d{2})";
// A quarter or half, its letter or word before or after its number: "q1",
// "qtr 1", "1q", "h1", "1h", "t1" (trimestre), "s1" (semestre), "1. quartal",
// "1st half".
const PART = '((?:q|qtr|h|t|s)\\.?\\s?[1-4]|[1-4]\\s?(?:q|h|t|s)|[1-4](?:\\.|st|nd|rd|th)?\\s?(?:quarter|quartal|trimestre|semestre|half|halbjahr))';
const WORD = '([a-z]{3,}\\.?)';
const DAY = '(\\d{1,2})(?:st|nd|rd|th|\\.)?';
// The words that say a period counted from the first: "W1", "Week 1", "Day 1", "P4".
const COUNTERS: Record<string, string> = { w: 'week', wk: 'week', week: 'week', cw: 'week', kw: 'week', day: 'day', month: 'month', mo: 'month', year: 'year', yr: 'year', period: 'period', p: 'period' };
// "Week of 6 Jan", "w/c 6 Jan", "Week ending 31 Jan".
const WEEK_OF = /^(?:(?:week|wk)\.? (?:of|beginning|commencing|starting|ending|from|to)|w\/?[cebs]|semaine du|woche vom|semana del)[:\s]\s*(.+)$/;

function part(text: string, year: number | null, short = false): Period | null {
  const n = Number(/[1-4]/.exec(text)![0]);
  const word = text.replace(/[0-9.\s]/g, '').replace(/^(?:st|nd|rd|th)(?=[a-z]{3})/, '');
  const halves = ['h', 's', 'half', 'halbjahr', 'semestre'].includes(word);
  const per = halves ? 2 : 4;
  if (n > per) return null;
  const name = `${halves ? 'H' : 'Q'}${n}`;
  return year === null
    ? { kind: `part:${per}`, key: n, cyclic: true, reading: name }
    : shortYear({ kind: `part-year:${per}`, key: year * per + n, cyclic: false, reading: `${year} ${name}` }, short, per);
}

function month(m: number, y: number | null, short = false): Period | null {
  if (m < 0 || m > 11) return null;
  return y === null
    ? { kind: 'month', key: m, cyclic: true, reading: `--${pad2(m + 1)}` }
    : shortYear({ kind: 'month-year', key: y * 12 + m, cyclic: false, reading: `${y}-${pad2(m + 1)}` }, short, 12);
}

// A day: `order` names the order of its parts in the name, so that a row
// read day first and one read month first are not taken for one.
function day(d: number, m: number, y: number | null, order: string, short = false): Period | null {
  if (m < 0 || m > 11 || d < 1 || d > DAYS_IN_MONTH[m]) return null;
  return y === null
    ? { kind: `day:${order}`, key: m * 32 + d, cyclic: true, reading: `--${pad2(m + 1)}-${pad2(d)}` }
    : shortYear({ kind: `day-year:${order}`, key: (y * 12 + m) * 32 + d, cyclic: false, reading: `${y}-${pad2(m + 1)}-${pad2(d)}` }, short, 12 * 32);
}

function year(y: number, fiscal: boolean, short = false): Period {
  const p: Period = { kind: 'year', key: y, cyclic: false, reading: fiscal ? `FY${y}` : String(y) };
  if (short) p.perYear = 1;
  return p;
}

// A fiscal year's second year follows its first: "1990/91", "2019/2020", "1999/00".
function fiscalYear(first: string, second: string): Period | null {
  const y = yearOf(first);
  const next = second.length === 2 ? (y + 1) % 100 : y + 1;
  return Number(second) === next ? year(y, true, isShort(first)) : null;
}

type Read = (m: RegExpExecArray) => Period | null;
// Each pattern with the kinds it reads (a kind's start), so that a row
// tries only those of the kinds still open for it.
const PATTERNS: { kinds: string[]; re: RegExp; read: Read }[] = [
  // Numbers and years: "1965", "2.5", "-3", "1,000".
  { kinds: ['number'], re: /^[+-]?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?$/, read: (m) => ({ kind: 'number', key: Number(m[0].replace(/,/g, '')), cyclic: false, reading: m[0].replace(/,/g, '') }) },
  { kinds: ['year'], re: /^(\d{4})$/, read: (m) => year(Number(m[1]), false) },
  // Years with a suffix: "2025E", "2026F", "2024A", "2025 (B)", "1990s".
  { kinds: ['year'], re: /^(1[5-9]\d\d|2[01]\d\d) ?\(?[a-z]{1,2}\)?$/, read: (m) => year(Number(m[1]), false) },
  // Fiscal years: "FY2019", "FY 19", "FY24E", "1990/91", "FY19/20", "2019-2020".
  { kinds: ['year'], re: /^fy ?'?(\d{4}|\d{2}) ?[a-z]?$/, read: (m) => year(yearOf(m[1]), true, isShort(m[1])) },
  { kinds: ['year'], re: /^(?:fy ?)?'?(\d{4}|\d{2}) ?[/\-\u2013] ?'?(\d{4}|\d{2}) ?[a-z]?$/, read: (m) => fiscalYear(m[1], m[2]) },
  // Quarters and halves: "Q1 2019", "2015 Q1", "2019Q1", "1Q15", "H1 FY05", "FY05 H1", "Q3-21", "Q2", "1Q".
  { kinds: ['part-year'], re: new RegExp(`^${PART}${SEP}${YEAR}$`), read: (m) => part(m[1], yearOf(m[2]), isShort(m[2])) },
  { kinds: ['part-year'], re: new RegExp(`^${YEAR}${SEP}${PART}$`), read: (m) => part(m[2], yearOf(m[1]), isShort(m[1])) },
  { kinds: ['part:'], re: /^(q[1-4]|h[12]|[1-4]q|[12]h)$/, read: (m) => part(m[1], null) },
  // Months: "Jan 2021", "janvier 2021", "Jan-21", "2021 Jan", "03/2021", "2021/03", "Jan", "März".
  { kinds: ['month-year'], re: new RegExp(`^${WORD}${SEP}'?(\\d{4}|\\d{2})$`), read: (m) => month(monthOfWord(m[1]), yearOf(m[2]), isShort(m[2])) },
  { kinds: ['month-year'], re: new RegExp(`^(\\d{4})${SEP}${WORD}$`), read: (m) => month(monthOfWord(m[2]), Number(m[1])) },
  { kinds: ['month-year'], re: /^(\d{1,2})[/.\- ](\d{4})$/, read: (m) => month(Number(m[1]) - 1, Number(m[2])) },
  { kinds: ['month-year'], re: /^(\d{4})[/. ](\d{1,2})$/, read: (m) => month(Number(m[2]) - 1, Number(m[1])) },
  { kinds: ['month'], re: new RegExp(`^${WORD}$`), read: (m) => month(monthOfWord(m[1]), null) },
  // Weeks: "2024-W01", "2024 KW 12", "W1 2024", "CW 12/2024".
  { kinds: ['week-year'], re: /^(\d{4})[\s-]?(?:w|wk|week|cw|kw)\.? ?(\d{1,2})$/, read: (m) => week(Number(m[2]), Number(m[1])) },
  { kinds: ['week-year'], re: new RegExp(`^(?:w|wk|week|cw|kw)\\.? ?(\\d{1,2})${SEP}'?(\\d{4}|\\d{2})$`), read: (m) => week(Number(m[1]), yearOf(m[2]), isShort(m[2])) },
  // Counted periods: "W1", "Week 1", "Day 1", "Month 3", "Year 2", "P4".
  { kinds: ['count:'], re: /^(w|wk|week|cw|kw|day|month|mo|year|yr|period|p)\.? ?(\d+)$/, read: (m) => ({ kind: `count:${COUNTERS[m[1]]}`, key: Number(m[2]), cyclic: true, reading: `${COUNTERS[m[1]]} ${Number(m[2])}` }) },
];

function week(w: number, y: number, short = false): Period | null {
  return w >= 1 && w <= 53 ? shortYear({ kind: 'week-year', key: y * 54 + w, cyclic: false, reading: `${y}-W${pad2(w)}` }, short, 54) : null;
}

// Dates with a day, in any order of day, month and year: "01.01.2025",
// "1/15/2025", "2025/01/15", "6 Jan 2025", "Jan 6, 2025", "6. Januar",
// "Jan 6", "06.01.", "6 de enero de 2025". A numeric day and month may be
// read either way round: both readings are given, and the row decides.
const DATE_PATTERNS: { re: RegExp; read: (m: RegExpExecArray) => (Period | null)[] }[] = [
  { re: /^(\d{1,2})[./\- ](\d{1,2})[./\- ](\d{4}|\d{2})\.?$/, read: (m) => [day(Number(m[1]), Number(m[2]) - 1, yearOf(m[3]), 'dmy', isShort(m[3])), day(Number(m[2]), Number(m[1]) - 1, yearOf(m[3]), 'mdy', isShort(m[3]))] },
  { re: /^(\d{4})[./\- ](\d{1,2})[./\- ](\d{1,2})\.?$/, read: (m) => [day(Number(m[3]), Number(m[2]) - 1, Number(m[1]), 'ymd')] },
  { re: /^(\d{1,2})\.(\d{1,2})\.$/, read: (m) => [day(Number(m[1]), Number(m[2]) - 1, null, 'dm')] },
  { re: new RegExp(`^${DAY}${SEP}${WORD}${SEP}'?(\\d{4}|\\d{2})$`), read: (m) => [day(Number(m[1]), monthOfWord(m[2]), yearOf(m[3]), 'dmy', isShort(m[3]))] },
  { re: new RegExp(`^${WORD}${SEP}${DAY}[\\s\\-/.,']+'?(\\d{4}|\\d{2})$`), read: (m) => [day(Number(m[2]), monthOfWord(m[1]), yearOf(m[3]), 'mdy', isShort(m[3]))] },
  { re: new RegExp(`^(\\d{4})${SEP}${WORD}${SEP}${DAY}$`), read: (m) => [day(Number(m[3]), monthOfWord(m[2]), Number(m[1]), 'ymd')] },
  { re: new RegExp(`^${DAY}${SEP}${WORD}$`), read: (m) => [day(Number(m[1]), monthOfWord(m[2]), null, 'dm')] },
  { re: new RegExp(`^${WORD}${SEP}${DAY}$`), read: (m) => [day(Number(m[2]), monthOfWord(m[1]), null, 'md')] },
];

// A date with a day, a weekday's name before or after it ("Mon 6 Jan",
// "Montag, 6. Januar 2025", "06/01/2025 (Mon)") left aside.
function datesOf(name: string, out: Period[]): void {
  const text = name.replace(/ (?:de|del) /g, ' ');
  const ISO = parseIsoDate(text);
  if (ISO && /^\d{4}-\d{1,2}-\d{1,2}$/.test(text)) out.push({ kind: 'date', key: (ISO.year * 12 + ISO.month) * 32 + ISO.day, cyclic: false, reading: `${ISO.year}-${pad2(ISO.month)}-${pad2(ISO.day)}` });
  for (const { re, read } of DATE_PATTERNS) {
    const m = re.exec(text);
    if (m) for (const p of read(m)) if (p) out.push(p);
  }
}

function withoutWeekday(name: string): string | null {
  const before = /^([a-z]{2,}\.?),? (.+)$/.exec(name);
  if (before && isWeekdayWord(before[1])) return before[2];
  const after = /^(.+?),? \(?([a-z]{2,}\.?)\)?$/.exec(name);
  if (after && isWeekdayWord(after[2])) return after[1];
  return null;
}

const DATE_KINDS = ['date'];
const DAY_KINDS = ['day', 'week-of'];

// Every reading of a name, of the kinds `open` allows (any kind when null).
export function readPeriods(text: string, open: ((kind: string) => boolean) | null = null): Period[] {
  const name = plainName(cjkPeriodName(text) ?? text);
  const out: Period[] = [];
  if (!name) return out;
  const wanted = (kinds: string[]) => !open || kinds.some(open);
  // ISO dates and months ("2021-03") as the calendar reads them.
  const iso = wanted(DATE_KINDS) ? parseIsoDate(name) : null;
  if (iso) out.push({ kind: 'date', key: (iso.year * 12 + iso.month) * 32 + iso.day, cyclic: false, reading: `${iso.year}-${pad2(iso.month)}-${pad2(iso.day)}` });
  for (const { kinds, re, read } of PATTERNS) {
    if (!wanted(kinds)) continue;
    const m = re.exec(name);
    const p = m && read(m);
    if (p && (!open || open(p.kind))) out.push(p);
  }
  if (wanted(DAY_KINDS)) {
    const days: Period[] = [];
    const week = WEEK_OF.exec(name);
    const dated = week ? week[1] : name;
    const bare = withoutWeekday(dated);
    datesOf(dated, days);
    if (bare !== null) datesOf(bare, days);
    for (const d of days) {
      const p = week ? { ...d, kind: `week-of:${d.kind}`, reading: `week of ${d.reading}` } : d;
      if ((d.kind !== 'date' || week) && (!open || open(p.kind))) out.push(p);
    }
  }
  return out;
}

// A key whose year was written in two digits, moved by a century where
// that brings it nearest the name before it: a row running 28, 29, 30, 31
// reads 2028-2031, one crossing 99 to 00 reads 1999, 2000, and one wholly
// in 30-99 stays where README reads it.
function inCentury(p: Period, last: number | null): number {
  if (!p.perYear || last === null) return p.key;
  const century = 100 * p.perYear;
  let key = p.key;
  for (const moved of [p.key - century, p.key + century]) if (Math.abs(moved - last) < Math.abs(key - last)) key = moved;
  return key;
}

interface Run {
  cyclic: boolean;
  ups: number;
  downs: number;
  named: number;
  last: number | null;
  seen: number; // the last name read as this kind
}

// The kind a row of names is read as, a sequence: every non-blank name
// read as that kind, in order (either way), a name of a kind without a
// year starting a new cycle where it steps back ("Dec", "Jan"), at most
// once in four names (a row ranked by value steps back about every other
// name). Null when no kind reads the row so.
export function sequenceKind(categories: readonly (string | null | undefined)[]): string | null {
  // The kinds still open and their runs, kept from name to name: a long
  // row allocates nothing for them past its first name.
  let runs: Map<string, Run> | null = null;
  let openKinds: string[] = [];
  const open = (kind: string) => {
    for (const k of openKinds) if (k.startsWith(kind) || kind.startsWith(k)) return true;
    return false;
  };
  let index = 0;
  for (const text of categories) {
    if (!text || !text.trim()) continue;
    index++;
    const readings = readPeriods(text, runs ? open : null);
    runs ??= new Map();
    let seen = 0;
    for (const p of readings) {
      let run = runs.get(p.kind);
      if (index === 1 && !run) runs.set(p.kind, (run = { cyclic: p.cyclic, ups: 0, downs: 0, named: 0, last: null, seen: 0 }));
      if (!run || run.seen === index) continue;
      run.seen = index;
      seen++;
      run.named++;
      const key = inCentury(p, run.last);
      if (run.last !== null && key > run.last) run.ups++;
      if (run.last !== null && key < run.last) run.downs++;
      run.last = key;
    }
    if (seen < runs.size || index === 1) {
      for (const [kind, run] of runs) if (run.seen !== index) runs.delete(kind);
      openKinds = [...runs.keys()];
    }
    if (!runs.size) return null;
  }
  for (const [kind, run] of runs ?? []) {
    if (run.named < 2) continue;
    if (run.cyclic ? run.downs * 4 <= run.named : run.ups === 0 || run.downs === 0) return kind;
  }
  return null;
}

// What each non-blank name of a row of periods reads as, in the row's
// kind: a year written in two digits in the century that keeps the row in
// order, the whole row a century on where that would put one of them
// before 1930 (a row running back from 31 to 28 is 2031-2028, as it is
// forwards). Null where the row is no sequence.
export function rowReadings(categories: readonly (string | null | undefined)[]): string[] | null {
  const kind = sequenceKind(categories);
  if (kind === null) return null;
  const read: { p: Period; key: number }[] = [];
  let last: number | null = null;
  for (const text of categories) {
    if (!text || !text.trim()) continue;
    const p = readPeriods(text, (k) => kind.startsWith(k) || k.startsWith(kind)).find((r) => r.kind === kind)!;
    last = inCentury(p, last);
    read.push({ p, key: last });
  }
  const moved = (r: { p: Period; key: number }) => Math.round((r.key - r.p.key) / (100 * (r.p.perYear ?? 1)));
  const early = read.some((r) => r.p.perYear && r.p.reading.match(/\d{4}/) && Number(r.p.reading.match(/\d{4}/)![0]) + 100 * moved(r) < 1930);
  return read.map((r) => {
    if (!r.p.perYear) return r.p.reading;
    const centuries = moved(r) + (early ? 1 : 0);
    return r.p.reading.replace(/\d{4}/, (y) => String(Number(y) + 100 * centuries));
  });
}

export function isSequenceOfPeriods(categories: readonly (string | null | undefined)[]): boolean {
  return sequenceKind(categories) !== null;
}

// Whether a chart's category row is read as a sequence: any row of a line
// or an area, or a row of periods.
export function isTimeRow(doc: ChartDocument): boolean {
  const t = doc.chartType;
  if (t === 'line' || t === 'stackedArea' || t === 'stackedArea100') return true;
  return isSequenceOfPeriods(doc.data.categories);
}
