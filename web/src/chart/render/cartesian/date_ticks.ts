// Names on a category axis of dates, at calendar starts: the first day of
// each week, month, quarter, half year, year or run of years, whichever is
// the finest step whose names fit side by side and differ from their
// neighbours. A name stands at the first category on or after its start,
// so it names the period that begins there: every k-th category of daily
// data would put "Mar 22" on the 1st and the 31st of March and "Jan 23"
// late in January.

import { parseIsoDate } from '../../format';

const DAY_MS = 86_400_000;

interface Step {
  period: (day: number, month: number) => number; // the period a date falls in
  start: (period: number) => number; // its first day
}

// Days since 1970-01-01, whose 5th was a Monday.
const MONDAY = 4;
const monthStart = (months: number) => Date.UTC(Math.floor(months / 12), ((months % 12) + 12) % 12, 1) / DAY_MS;
const everyMonths = (k: number): Step => ({ period: (_, month) => Math.floor(month / k), start: (p) => monthStart(p * k) });

const STEPS: Step[] = [
  { period: (day) => day, start: (p) => p },
  { period: (day) => Math.floor((day - MONDAY) / 7), start: (p) => p * 7 + MONDAY },
  ...[1, 3, 6, 12, 24, 60, 120, 240, 600, 1200].map(everyMonths),
];

export interface DateTickInput {
  categories: string[]; // as the document holds them
  names: string[]; // as drawn, in the axis' date format
  place: (c: number) => number; // where a category's name is centred
  width: (name: string) => number;
  bounds: [number, number]; // the names stay between these
  gap: number; // the least room between two names
}

// The calendar starts named, and the first and last categories: a reader
// finds the row's ends by them. An end whose name a start beside it
// already prints ("Dec 25" for the 31st of December) is named by it; one
// that would meet that start's name takes its place.
function withEnds(shown: number[], names: string[], extent: (c: number) => [number, number], gap: number): number[] {
  const n = names.length;
  const out = [...shown];
  if (out[0] !== 0 && names[0] !== names[out[0]]) {
    if (out.length > 1 && extent(0)[1] + gap > extent(out[0])[0]) out.shift();
    if (!out.length || extent(0)[1] + gap <= extent(out[0])[0]) out.unshift(0);
  }
  const last = out[out.length - 1];
  if (last !== n - 1 && names[n - 1] !== names[last]) {
    if (out.length > 1 && extent(last)[1] + gap > extent(n - 1)[0]) out.pop();
    if (extent(out[out.length - 1])[1] + gap <= extent(n - 1)[0]) out.push(n - 1);
  }
  return out;
}

// The categories that carry a name, ascending; null when the categories
// are not ascending ISO dates.
export function calendarTicks(input: DateTickInput): number[] | null {
  const { categories, names, place, width, bounds, gap } = input;
  const n = categories.length;
  if (n < 2) return null;
  const days: number[] = [];
  const months: number[] = [];
  for (const text of categories) {
    const date = parseIsoDate(text ?? '');
    if (!date) return null;
    const day = Date.UTC(date.year, date.month - 1, date.day) / DAY_MS;
    if (days.length && day < days[days.length - 1]) return null;
    days.push(day);
    months.push(date.year * 12 + date.month - 1);
  }
  // The first category names its period only when it opens it: within one
  // spacing of the data (a weekend for business days, a month for monthly
  // data) of the period's first day.
  let spacing = 1;
  for (let c = 1; c < Math.min(n, 8); c++) spacing = Math.max(spacing, days[c] - days[c - 1]);
  const extent = (c: number): [number, number] => {
    const w = width(names[c]);
    const left = Math.min(Math.max(place(c) - w / 2, bounds[0]), bounds[1] - w);
    return [left, left + w];
  };
  for (const step of STEPS) {
    const shown: number[] = [];
    let previous = step.period(days[0], months[0]);
    if (days[0] - step.start(previous) < spacing) shown.push(0);
    for (let c = 1; c < n; c++) {
      const period = step.period(days[c], months[c]);
      if (period !== previous) shown.push(c);
      previous = period;
    }
    if (!shown.length) continue;
    // Each name once: a step finer than the format ("Mar 22" for every
    // day) would repeat it.
    if (shown.some((c, i) => i > 0 && names[c] === names[shown[i - 1]])) continue;
    let fits = true;
    let right = -Infinity;
    for (const c of shown) {
      const [left, end] = extent(c);
      if (left < right + gap) {
        fits = false;
        break;
      }
      right = end;
    }
    if (fits) return withEnds(shown, names, extent, gap);
  }
  // The whole axis inside one period: its name once, where it begins.
  return names.every((name) => name === names[0]) ? [0] : null;
}
