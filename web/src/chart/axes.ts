// Value scales and their ticks: 4-6 ticks on steps of 1, 2 or 5 times a
// power of ten, the top tick at or above the largest value, an explicit
// min/max/tick interval from the document winning over all of that.

import { scaleLinear } from 'd3-scale';
import { tickStep } from 'd3-array';
import type { AxisConfig } from './model';
import { layoutWork } from './work';
import { shortestDigits } from './format';
import { leastShownStep } from './tick_text';

export interface ValueScale {
  domain: [number, number];
  ticks: number[];
  step: number;
}

// The most ticks an axis draws: a tick interval the caller asked for that
// would draw more gives way to the automatic step, and an axis stretched to
// line its zero up with another's takes a larger step rather than more.
export const TICK_BUDGET = 50;
// How far past an end of the domain a tick may fall, as a share of the
// step: on an axis of tiny values an absolute tolerance would be countless
// steps.
const TICK_TOLERANCE = 1e-9;

// d3's steps are powers of ten times 1, 2 or 5, and its powers of ten run
// out below about 1e-307 (it answers 0): a span that small is measured
// scaled up by 1e300 and its step scaled back, never finer than the
// smallest double, so every finite value gets an axis it can be read on.
export function niceStep(lo: number, hi: number, count: number): number {
  const step = Math.abs(tickStep(lo, hi, count));
  if (step > 0 || !(hi > lo)) return step;
  return Math.max(Number.MIN_VALUE, Math.abs(tickStep(lo * 1e300, hi * 1e300, count)) / 1e300);
}

// k times `step`, worked out on the step's shortest decimal and read back
// as the double nearest the product: a tick is the exact multiple its label
// prints (3 x 0.1 is 0.3, where the doubles' product is
// 0.30000000000000004), however large k is.
export function stepMultiple(k: number, step: number): number {
  if (!Number.isFinite(k) || !Number.isFinite(step) || k === 0) return k * step;
  const { digits, exp } = shortestDigits(Math.abs(step));
  const product = BigInt(k) * BigInt(digits) * (step < 0 ? -1n : 1n);
  return Number(`${product}e${exp}`);
}

// The multiples of `step` from d0 to d1, or null when there would be more
// than TICK_BUDGET of them. Counted by index from the first, never by
// adding steps: a step finer than the values' own precision would never
// move the sum on, and a long run would be built only to be thrown away.
// Multiples that round to the same double are one tick.
export function stepTicks(d0: number, d1: number, step: number): number[] | null {
  if (!(step > 0) || ![d0, d1, step].every(Number.isFinite)) return [];
  const k0 = Math.ceil(d0 / step - TICK_TOLERANCE);
  const k1 = Math.floor(d1 / step + TICK_TOLERANCE);
  if (!Number.isFinite(k0) || !Number.isFinite(k1)) return null;
  const count = k1 - k0 + 1;
  if (count > TICK_BUDGET) return null;
  const ticks: number[] = [];
  for (let i = 0; i < count; i++) {
    layoutWork.ticks++;
    const t = stepMultiple(k0 + i, step);
    if (ticks.length && t <= ticks[ticks.length - 1]) continue;
    ticks.push(t);
  }
  return ticks;
}

// Ticks from d0 to d1 on `step` if they stay within the budget, else on
// the step an axis of that span would take by itself (and on tenfold
// steps past it, should the values' precision still leave too many).
export function budgetTicks(d0: number, d1: number, step: number): { ticks: number[]; step: number } {
  let ticks = stepTicks(d0, d1, step);
  if (ticks) return { ticks, step };
  let s = Math.max(step, niceStep(d0, d1, 5));
  while (!(ticks = stepTicks(d0, d1, s)) && Number.isFinite(s * 10)) s *= 10;
  return { ticks: ticks ?? [], step: s };
}

// `percent`: the axis prints shares in percent, so the caller's decimals
// count in percent rather than in the format's scale.
export function niceScale(min: number, max: number, axis: AxisConfig, targetTicks = 5, percent = false): ValueScale {
  let lo = axis.min ?? min;
  let hi = axis.max ?? max;
  if (!(hi > lo)) {
    if (hi === lo) {
      hi = lo === 0 ? 1 : lo > 0 ? lo * 1.2 : 0;
      lo = lo < 0 ? lo * 1.2 : Math.min(lo, 0);
    } else [lo, hi] = [hi, lo];
  }
  let step = axis.tickInterval ?? 0;
  if (!(step > 0) || (hi - lo) / step >= TICK_BUDGET) {
    // Try 5, then 4 and 6, for the step whose ticks cover the data tightest.
    // With the caller's decimals, first on steps they can show, which may
    // leave as few as three ticks (0 to 2,000 in whole K: 0K, 1K, 2K); an
    // axis too short for three of those takes its own step, and prints the
    // decimals that step needs.
    const least = leastShownStep(axis.numberFormat, percent);
    const pick = (floor: number, fewest: number): number | null => {
      let best: { step: number; span: number } | null = null;
      for (const count of [targetTicks, targetTicks - 1, targetTicks + 1]) {
        const s = Math.max(niceStep(lo, hi, count), floor);
        if (!(s > 0) || !Number.isFinite(s)) continue;
        const span = (axis.max ?? Math.ceil(hi / s - TICK_TOLERANCE) * s) - (axis.min ?? Math.floor(lo / s + TICK_TOLERANCE) * s);
        const n = span / s;
        if (n < fewest - TICK_TOLERANCE || n > 7) continue;
        if (!best || span < best.span - TICK_TOLERANCE) best = { step: s, span };
      }
      return best?.step ?? null;
    };
    step = (least > 0 ? pick(least, 3) ?? pick(least, 2) : null) ?? pick(0, 3) ?? (niceStep(lo, hi, targetTicks) || 1);
  }
  const d0 = axis.min ?? stepMultiple(Math.floor(lo / step + TICK_TOLERANCE), step);
  const d1 = axis.max ?? stepMultiple(Math.ceil(hi / step - TICK_TOLERANCE), step);
  // Values near the largest double have no nice end above them (the step
  // past the top is infinite): the scale is kept as it is, without ticks,
  // so the scene records an axis with no finite bounds and the check
  // reports the empty plot.
  if (![lo, hi, step, d0, d1].every(Number.isFinite)) return { domain: [d0, d1], ticks: [], step };
  const ticked = budgetTicks(d0, d1, step);
  return { domain: [d0, d1 === d0 ? d0 + ticked.step : d1], ticks: ticked.ticks, step: ticked.step };
}

export function linear(domain: [number, number], range: [number, number]) {
  return scaleLinear().domain(domain).range(range);
}

