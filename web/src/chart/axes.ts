// Value scales and their ticks: 4-6 ticks on steps of 1, 2 or 5 times a
// power of ten, the top tick at or above the largest value, an explicit
// min/max/tick interval from the document winning over all of that.

import { scaleLinear } from 'd3-scale';
import { tickStep } from 'd3-array';
import type { AxisConfig } from './model';

export interface ValueScale {
  domain: [number, number];
  ticks: number[];
  step: number;
}

// d3's steps are powers of ten times 1, 2 or 5, and its powers of ten run
// out below about 1e-307 (it answers 0): a span that small is measured
// scaled up by 1e300 and its step scaled back, never finer than the
// smallest double, so every finite value gets an axis it can be read on.
function niceStep(lo: number, hi: number, count: number): number {
  const step = Math.abs(tickStep(lo, hi, count));
  if (step > 0 || !(hi > lo)) return step;
  return Math.max(Number.MIN_VALUE, Math.abs(tickStep(lo * 1e300, hi * 1e300, count)) / 1e300);
}

export function niceScale(min: number, max: number, axis: AxisConfig, targetTicks = 5): ValueScale {
  let lo = axis.min ?? min;
  let hi = axis.max ?? max;
  if (!(hi > lo)) {
    if (hi === lo) {
      hi = lo === 0 ? 1 : lo > 0 ? lo * 1.2 : 0;
      lo = lo < 0 ? lo * 1.2 : Math.min(lo, 0);
    } else [lo, hi] = [hi, lo];
  }
  let step = axis.tickInterval ?? 0;
  if (!(step > 0) || (hi - lo) / step > 50) {
    // Try 5, then 4 and 6, for the step whose ticks cover the data tightest.
    let best: { step: number; span: number } | null = null;
    for (const count of [targetTicks, targetTicks - 1, targetTicks + 1]) {
      const s = niceStep(lo, hi, count);
      if (!(s > 0)) continue;
      const span = (axis.max ?? Math.ceil(hi / s - 1e-9) * s) - (axis.min ?? Math.floor(lo / s + 1e-9) * s);
      const n = span / s;
      if (n < 3 || n > 7) continue;
      if (!best || span < best.span - 1e-9) best = { step: s, span };
    }
    step = best?.step ?? (niceStep(lo, hi, targetTicks) || 1);
  }
  const d0 = axis.min ?? Math.floor(lo / step + 1e-9) * step;
  const d1 = axis.max ?? Math.ceil(hi / step - 1e-9) * step;
  const ticks: number[] = [];
  // Values near the largest double have no nice end above them (the step
  // past the top is infinite): counting ticks up to it would never end. The
  // scale is kept as it is, without ticks, so the scene records an axis
  // with no finite bounds and the check reports the empty plot.
  if (![lo, hi, step, d0, d1].every(Number.isFinite)) return { domain: [d0, d1], ticks, step };
  const first = Math.ceil(d0 / step - 1e-9) * step;
  for (let t = first; t <= d1 + step * 1e-9; t += step) ticks.push(Math.round(t / step) * step);
  return { domain: [d0, d1 === d0 ? d0 + step : d1], ticks, step };
}

export function linear(domain: [number, number], range: [number, number]) {
  return scaleLinear().domain(domain).range(range);
}

// Decimals that tell ticks of this step apart.
export function stepDecimals(step: number): number {
  if (step >= 1) return 0;
  return Math.min(10, Math.max(0, Math.ceil(-Math.log10(step) - 1e-9)));
}
