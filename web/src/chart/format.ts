// Number formats for axes and labels: prefix, postfix, decimals, our own
// separators and the K/M/B scales (d3-format would print G for billions).

import type { NumberFormat } from './model';

// How many places each scale moves the decimal point left.
const SCALE_SHIFT = { none: 0, K: 3, M: 6, B: 9 } as const;
const SCALE_DIVISOR = { none: 1, K: 1e3, M: 1e6, B: 1e9 } as const;
export const scaleShift = (scale: NumberFormat['scale']): number => SCALE_SHIFT[scale];
const MINUS = '\u2212';

export interface FormatOptions {
  signed?: boolean; // "+" on positive variances
}

// A printed number is the number sent: the shortest decimal that reads
// back as the same double (what String gives), its point moved for a scale
// and rounded half away from zero at the decimals asked, all on its digits.
// Arithmetic on the double would print its binary error instead: 1.005 is
// 1.00499999999999989... in binary, and any nudge that lifts it to "1.01"
// lifts 1,200,000,000 to "1,200,000,001" as well.
export interface Digits {
  digits: string; // no leading or trailing zero; "0" for zero
  exp: number; // the power of ten of the last digit
}

export function shortestDigits(magnitude: number): Digits {
  return digitsOf(String(magnitude));
}

// The digits of a magnitude's shortest text.
function digitsOf(text: string): Digits {
  let mantissa = text;
  let exp = 0;
  const e = text.indexOf('e');
  if (e !== -1) {
    mantissa = text.slice(0, e);
    exp = Number(text.slice(e + 1));
  }
  let digits = mantissa;
  const point = mantissa.indexOf('.');
  if (point !== -1) {
    digits = mantissa.slice(0, point) + mantissa.slice(point + 1);
    exp -= mantissa.length - point - 1;
  }
  let first = 0;
  while (first < digits.length - 1 && digits.charCodeAt(first) === 48) first++;
  let end = digits.length;
  while (end > first + 1 && digits.charCodeAt(end - 1) === 48) {
    end--;
    exp++;
  }
  digits = digits.slice(first, end);
  return digits === '0' ? { digits, exp: 0 } : { digits, exp };
}

// The digits of a number rounded to a whole count of 10^-decimals: the
// integer N with value = N x 10^-decimals, without leading zeros.
function roundDigits({ digits, exp }: Digits, decimals: number): string {
  if (digits === '0') return '0';
  const drop = -decimals - exp;
  if (drop <= 0) return digits + '0'.repeat(-drop);
  if (drop > digits.length) return '0';
  const keep = digits.slice(0, digits.length - drop);
  if (digits.charCodeAt(digits.length - drop) < 53) return keep || '0';
  // Half or more of the last kept place: away from zero, carrying.
  let i = keep.length - 1;
  while (i >= 0 && keep.charCodeAt(i) === 57) i--;
  if (i < 0) return `1${'0'.repeat(keep.length)}`;
  return keep.slice(0, i) + String.fromCharCode(keep.charCodeAt(i) + 1) + '0'.repeat(keep.length - 1 - i);
}

export interface RoundedNumber {
  whole: string; // the digits before the point, "0" at least
  fraction: string; // exactly `decimals` digits
  zero: boolean; // every digit is 0: no sign is printed
}

// |value| with its point moved `shift` places left (3, 6, 9 for K, M, B;
// -2 for a share in percent), rounded half away from zero at `decimals`.
export function roundedNumber(value: number, decimals: number, shift = 0): RoundedNumber {
  // Its text is made once: the digit-by-digit path reads the same text.
  const text = String(Math.abs(value));
  const plain = shift === 0 ? plainNumber(text, decimals) : null;
  if (plain) return plain;
  const d = digitsOf(text);
  if (d.digits !== '0') d.exp -= shift;
  let n = roundDigits(d, decimals);
  const zero = n === '0';
  if (decimals === 0) return { whole: n, fraction: '', zero };
  if (n.length <= decimals) n = '0'.repeat(decimals + 1 - n.length) + n;
  return { whole: n.slice(0, n.length - decimals), fraction: n.slice(n.length - decimals), zero };
}

// A magnitude whose shortest text (`text`) has no exponent and no more than
// `decimals` places after its point needs no rounding: its digits are
// read off that text as they stand, as many labels' values are (a scatter's
// two thousand, printed twice each layout). Null for any other.
function plainNumber(text: string, decimals: number): RoundedNumber | null {
  if (text.indexOf('e') !== -1) return null;
  const point = text.indexOf('.');
  if (point === -1) return { whole: text, fraction: '0'.repeat(decimals), zero: text === '0' };
  const places = text.length - point - 1;
  if (places > decimals) return null;
  // A text with a point has a digit other than 0 after it.
  return { whole: text.slice(0, point), fraction: text.slice(point + 1) + '0'.repeat(decimals - places), zero: false };
}

// Whether |value| (its point moved `shift` places left) prints as zero at
// `decimals`: its shortest decimal is below 5 x 10^-(decimals+1). Compared
// with the double nearest that bound, which orders doubles as their
// shortest decimals: no text is made for the many labels this is asked of.
function roundsToZero(value: number, decimals: number, shift = 0): boolean {
  return Math.abs(value) < halfBelow(shift - decimals - 1);
}

// The double nearest 5 x 10^power, read once for each power: the text is
// read the same every time, and two thousand points asking it each of a
// layout's passes made it a sixth of the layout.
const halves = new Map<number, number>();
function halfBelow(power: number): number {
  let half = halves.get(power);
  if (half === undefined) halves.set(power, (half = Number(`5e${power}`)));
  return half;
}

// The value the printed digits stand for, as a double.
function roundedValue(value: number, decimals: number): number {
  const r = roundedNumber(value, decimals);
  return Number(`${r.whole}.${r.fraction}`);
}

export function formatNumber(value: number, format: NumberFormat, options?: FormatOptions): string {
  if (!Number.isFinite(value)) return '';
  const decimals = format.decimals ?? autoDecimals(value / SCALE_DIVISOR[format.scale]);
  const text = format.scale === 'none' ? String(Math.abs(value)) : '';
  const asSent = text ? textAsPrinted(text, decimals, format) : null;
  let body: string;
  let zero: boolean;
  if (asSent !== null) {
    body = asSent;
    zero = text === '0';
  } else {
    const rounded = roundedNumber(value, decimals, SCALE_SHIFT[format.scale]);
    const grouped = format.thousandSeparator && rounded.whole.length > 3 ? groupThousands(rounded.whole, format.thousandSeparator) : rounded.whole;
    body = rounded.fraction ? `${grouped}${format.decimalSeparator}${rounded.fraction}` : grouped;
    zero = rounded.zero;
  }
  const unit = format.scale === 'none' ? '' : format.scale;
  const sign = value < 0 && !zero ? MINUS : options?.signed && !zero ? '+' : '';
  return sign || format.prefix || unit || format.postfix ? `${sign}${format.prefix}${body}${unit}${format.postfix}` : body;
}

// A magnitude's shortest text as it prints at `decimals` where nothing in
// it changes (no exponent, no more places than asked, a point printed as a
// point, no thousands to group): the text itself, or with its zeros added.
// Most labels' values (a scatter's two thousand, printed twice a layout)
// print so, without their text split into whole and fraction and joined
// again. Null for any other.
function textAsPrinted(text: string, decimals: number, format: NumberFormat): string | null {
  if (text.indexOf('e') !== -1) return null;
  const point = text.indexOf('.');
  if (point !== -1 && format.decimalSeparator !== '.') return null;
  const places = point === -1 ? 0 : text.length - point - 1;
  if (places > decimals || (format.thousandSeparator && (point === -1 ? text.length : point) > 3)) return null;
  if (places === decimals) return text;
  return `${text}${point === -1 ? format.decimalSeparator : ''}${'0'.repeat(decimals - places)}`;
}

export type LabelPrinter = (value: number, options?: FormatOptions) => string;

// How the labels of one set printed side by side (a series, a row of
// totals) read when no decimals are asked for: equal decimals, 0 to 2, the
// fewest that show the values, while every non-zero value keeps a non-zero
// digit that way; else two significant digits each, none past the point
// from 100 on, so a small value is never printed as zero beside big ones.
// Decimals the caller set are used as they are.
export function labelFormat(values: number[], format: NumberFormat): LabelPrinter {
  return printerAt(sharedDecimals(values, format), format);
}

// The printers of one format, one for each count of decimals its sets
// share: a set decided again as it was (a layout's labels printed again
// once the drawn ones are known) gets the very printer it had, by which
// its labels know their texts stand as printed.
export function labelPrinters(format: NumberFormat): (values: number[]) => LabelPrinter {
  const printers = new Map<number | null, LabelPrinter>();
  return (values) => {
    const shared = sharedDecimals(values, format);
    let print = printers.get(shared);
    if (!print) printers.set(shared, (print = printerAt(shared, format)));
    return print;
  };
}

// Prints with the decimals a set shares (`sharedDecimals`), or with each
// value's two significant digits where it shares none.
function printerAt(shared: number | null, format: NumberFormat): LabelPrinter {
  if (format.decimals !== null) return (v, options) => formatNumber(v, format, options);
  if (shared !== null) {
    const sharedFormat = { ...format, decimals: shared };
    return (v, options) => formatNumber(v, sharedFormat, options);
  }
  const divisor = SCALE_DIVISOR[format.scale];
  return (v, options) => formatNumber(v, { ...format, decimals: significantDecimals(v / divisor) }, options);
}

// The one count of decimals labelFormat prints a set with: the caller's,
// else the fewest that show the values; null when the values are printed
// to two significant digits each instead.
export function sharedDecimals(values: number[], format: NumberFormat): number | null {
  if (format.decimals !== null) return format.decimals;
  const divisor = SCALE_DIVISOR[format.scale];
  const shift = SCALE_SHIFT[format.scale];
  let shared = 0;
  for (let i = 0; i < values.length; i++) if (Number.isFinite(values[i])) shared = Math.max(shared, Math.min(2, autoDecimals(values[i] / divisor)));
  for (let i = 0; i < values.length; i++) if (Number.isFinite(values[i]) && values[i] !== 0 && roundsToZero(values[i], shared, shift)) return null;
  return shared;
}

// The decimals a value prints with by itself in `format`'s scale when no
// decimals are set.
export function ownDecimals(value: number, format: NumberFormat): number {
  return Number.isFinite(value) ? autoDecimals(value / SCALE_DIVISOR[format.scale]) : 0;
}

// The fewest decimals, 0 to 2, at which a value reads as itself (to a
// part in 10^9, so a sum such as 0.1 + 0.2 is 0.3), for values below 100.
function autoDecimals(v: number): number {
  const a = Math.abs(v);
  if (a === 0 || a >= 100) return 0;
  for (let d = 0; d <= 2; d++) {
    const f = 10 ** d;
    if (Math.abs(Math.round(a * f) / f - a) < 1e-9 * Math.max(1, a)) return d;
  }
  if (roundsToZero(a, 2)) return significantDecimals(a);
  return a >= 10 ? 1 : 2;
}

// Decimals for two significant digits (fewer where they would print
// trailing zeros); none from 100 on. At most MOST_DECIMALS: past that
// (values below 1e-99, down to the smallest subnormal) the value is
// printed as zero, as one below 1e-9 already reads.
const MOST_DECIMALS = 100;
function significantDecimals(v: number): number {
  const a = Math.abs(v);
  if (a === 0 || a >= 100) return 0;
  const most = Math.min(MOST_DECIMALS, Math.max(0, 1 - Math.floor(Math.log10(a))));
  const target = roundedValue(a, most);
  for (let d = 0; d < most; d++) if (Math.abs(roundedValue(a, d) - target) < 1e-9 * Math.max(1, a)) return d;
  return most;
}

function groupThousands(digits: string, separator: string): string {
  if (!separator || digits.length <= 3) return digits;
  const out: string[] = [];
  for (let end = digits.length; end > 0; end -= 3) out.unshift(digits.slice(Math.max(0, end - 3), end));
  return out.join(separator);
}

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

export interface CalendarDate {
  year: number;
  month: number; // 1..12
  day: number; // 1..31; the 1st when the text names a month only
}

// The date an ISO text names ("2024-03-15", "2024-03", with or without a
// time), or null.
export function parseIsoDate(text: string): CalendarDate | null {
  const m = /^(\d{4})-(\d{1,2})(?:-(\d{1,2}))?(?:[T ].*)?$/.exec(text.trim());
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), m[3] ? Number(m[3]) : 1];
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  return { year, month, day };
}

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

// The date tokens, longest first within each letter.
export const DATE_TOKENS = ['YYYY', 'YY', 'MMMM', 'MMM', 'MM', 'M', 'dddd', 'ddd', 'DD', 'D'] as const;

type DatePiece = { text: string } | { token: string } | { bad: string };

// The token a run of one letter stands for, or null. Lower-case runs are
// read as spreadsheets read them, which is how clients write formats
// ("mmm-yy", "mmm d, yyyy"): y and m as their capitals (category dates
// carry no time, so m is never minutes), d and dd as the day of the month,
// ddd and dddd as the weekday. A run mixing D and d means neither.
function dateToken(run: string): string | null {
  const read = /^([Mm]+|[Yy]+|d{1,2})$/.test(run) ? run.toUpperCase() : run;
  return (DATE_TOKENS as readonly string[]).includes(read) ? read : null;
}

// A pattern read into pieces: text in square brackets as written; a word
// made only of the letters D, M and Y in either case split into runs of one
// letter, each a token (or not: "DDD", "yyy", "Dd"); any other word as
// written, so the D of "Day" or the Y of "FY" stays a letter.
function datePieces(pattern: string): DatePiece[] {
  const pieces: DatePiece[] = [];
  const re = /\[([^\]]*)\]|\p{L}+|[^\[\p{L}]+|\[/gu;
  for (let m = re.exec(pattern); m; m = re.exec(pattern)) {
    const [whole, bracketed] = m;
    if (bracketed !== undefined) pieces.push({ text: bracketed });
    else if (/^[DdMmYy]+$/.test(whole)) {
      for (const run of whole.match(/[Dd]+|[Mm]+|[Yy]+/g) ?? []) {
        const token = dateToken(run);
        pieces.push(token ? { token } : { bad: run });
      }
    } else pieces.push({ text: whole });
  }
  return pieces;
}

// The first run of the letters D, M or Y (either case) in a pattern that is
// no token ("DDD", "yyy", "Dd"), or null when every such run is one.
export function badDateRun(pattern: string): string | null {
  for (const p of datePieces(pattern)) if ('bad' in p) return p.bad;
  return null;
}

// A category that is an ISO date ("2024-03-15", "2024-03") in a pattern of
// the tokens YYYY, YY, MMMM, MMM, MM, M, dddd, ddd, DD and D, or their
// spreadsheet spellings; other text is drawn as written (a run that is no
// token too: a saved chart still opens).
export function formatDate(text: string, pattern: string): string {
  const date = parseIsoDate(text);
  if (!date) return text;
  const { year, month, day } = date;
  // Set by parts: Date.UTC reads the years 0 to 99 as 1900 to 1999.
  const at = new Date(0);
  at.setUTCFullYear(year, month - 1, day);
  const weekday = WEEKDAYS[at.getUTCDay()];
  const tokens: Record<string, string> = {
    YYYY: String(year), YY: String(year % 100).padStart(2, '0'), MMMM: MONTHS[month - 1], MMM: MONTHS[month - 1].slice(0, 3),
    MM: String(month).padStart(2, '0'), M: String(month), dddd: weekday, ddd: weekday.slice(0, 3), DD: String(day).padStart(2, '0'), D: String(day),
  };
  let out = '';
  for (const p of datePieces(pattern)) out += 'token' in p ? tokens[p.token] : 'bad' in p ? p.bad : p.text;
  return out;
}

// Whole percents unless that would print a share that is there as 0%: then
// as few decimals (up to two) as show it. Decimals the caller set, and their
// decimal separator, are used as they are. The share's point is moved two
// places on its digits: 0.145 is "14.5%", never 14.499999999999998 %.
export function formatPercent(share: number, decimals?: number | null, signed = false, separator = '.'): string {
  decimals ??= [0, 1, 2].find((d) => share === 0 || !roundsToZero(share, d, -2)) ?? 2;
  const { whole, fraction, zero } = roundedNumber(share, decimals, -2);
  const sign = share < 0 && !zero ? MINUS : signed && !zero ? '+' : '';
  return `${sign}${fraction ? `${whole}${separator}${fraction}` : whole}%`;
}

// A share of the chart's own format: the caller's decimals and separator;
// its prefix, postfix and scale belong to values, not to shares.
export function formatShare(share: number, format: NumberFormat, signed = false): string {
  return formatPercent(share, format.decimals, signed, format.decimalSeparator);
}

// A level on a 100 % chart's axis (a reference line's), sent as a share:
// in percent as the axis reads, with the decimals that show it as sent, as
// a value's own label has them; the caller's decimals win.
export function formatLevelShare(share: number, format: NumberFormat): string {
  if (!Number.isFinite(share)) return '';
  return formatPercent(share, format.decimals ?? autoDecimals(share * 100), false, format.decimalSeparator);
}

// A percent already rounded to `decimals`, printed with exactly that many.
export function percentText(rounded: number, decimals: number, separator = '.'): string {
  const { whole, fraction } = roundedNumber(rounded, decimals);
  return `${fraction ? `${whole}${separator}${fraction}` : whole}%`;
}

// Rounds shares so that they add up to exactly 100 at the given decimals
// (largest remainder), which is how 100 % charts label their segments.
// Without decimals given: as shareDecimals chooses.
export function largestRemainder(shares: number[], decimals?: number): number[] {
  if (decimals === undefined) return largestRemainder(shares, shareDecimals([shares]));
  const unit = 10 ** decimals;
  const total = shares.reduce((s, v) => s + Math.max(0, v), 0);
  if (total <= 0) return shares.map(() => 0);
  const exact = shares.map((v) => (Math.max(0, v) / total) * 100 * unit);
  const floors = exact.map(Math.floor);
  let left = 100 * unit - floors.reduce((s, v) => s + v, 0);
  const order = exact.map((v, i) => ({ i, r: v - Math.floor(v) })).sort((a, b) => b.r - a.r || a.i - b.i);
  for (const { i } of order) {
    if (left <= 0) break;
    if (exact[i] > 0) {
      floors[i] += 1;
      left -= 1;
    }
  }
  return floors.map((v) => v / unit);
}

// Decimals for sets of shares rounded by largest remainder (each set adds
// up to 100 on its own): whole percents, unless a share that is there would
// read 0, then the fewest decimals (up to two) that show it; one count for
// all the sets, so that labels side by side read alike. Only the shares
// `shown` says are weighed: a share whose label is not drawn does not
// force decimals onto the others.
export function shareDecimals(sets: number[][], shown: (set: number, i: number) => boolean = () => true): number {
  for (const d of [0, 1]) {
    const fits = sets.every((shares, k) => {
      const rounded = largestRemainder(shares, d);
      return rounded.every((v, i) => v !== 0 || !(shares[i] > 0) || !shown(k, i));
    });
    if (fits) return d;
  }
  return 2;
}
