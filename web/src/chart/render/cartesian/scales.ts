// The value axes' scales: the domain of everything plotted, 100 % and
// signed 100 % axes, axis breaks, and a second axis whose zero lines up with
// the first.

import { budgetTicks, niceScale, type ValueScale } from '../../axes';
import type { ChartDocument } from '../../model';
import { breakMapper, type BreakMapper } from '../breaks';
import type { ColumnValues } from './geometry';
import { val, type SeriesPlan } from './plans';
import { maxOf, minOf } from '../../extent';
import { shareLevelEnds } from './share_levels';

export interface ValueScales {
  lo: number;
  hi: number;
  lineOnly: boolean;
  scale: ValueScale;
  scale2: ValueScale | null;
  breaks: BreakMapper | null;
  secondaryVals: number[];
}

export function valueScales(doc: ChartDocument, n: number, barPlans: SeriesPlan[], linePlans: SeriesPlan[], values: ColumnValues, percent: boolean): ValueScales {
  const t = doc.chartType;
  const { raws, stackTop, stackBottom, areaStack } = values;
  const hasSecondary = linePlans.some((p) => p.secondary);
  let lo = 0;
  let hi = 0;
  let lineOnly = barPlans.length === 0 && areaStack.length === 0;
  // The primary values' extent is taken as they come: a stack of 200,000
  // parts would otherwise be gathered into a list of its 400,000 ends only
  // to be read once.
  let primaryCount = 0;
  let primaryLo = Infinity;
  let primaryHi = -Infinity;
  const primary = (v: number) => {
    primaryCount++;
    primaryLo = Math.min(primaryLo, v);
    primaryHi = Math.max(primaryHi, v);
  };
  const secondaryVals: number[] = [];
  for (let i = 0; i < raws.length; i++) {
    primary(raws[i].v0);
    primary(raws[i].v1);
  }
  for (let c = 0; c < n; c++) {
    primary(stackTop[c]);
    primary(stackBottom[c]);
  }
  for (const p of linePlans) {
    if (p.kind !== 'line') continue;
    for (let c = 0; c < n; c++) {
      const v = val(doc, p.index, c);
      if (v === null) continue;
      if (p.secondary) secondaryVals.push(v);
      else primary(v);
    }
  }
  // Reference lines are read against their axis as data are: an automatic
  // axis holds them, or a target past the last value would be drawn beyond
  // the plot. A line measured against a right axis the chart does not draw
  // stands on the left one, as it is drawn.
  const secondaryLines: number[] = [];
  const primaryLines: number[] = [];
  const rightAxis = hasSecondary && secondaryVals.length > 0;
  for (const a of doc.annotations) {
    if (a.kind !== 'horizontalLine' || a.value === undefined || !Number.isFinite(a.value)) continue;
    if (a.rangeAxis === 'secondaryRange' && rightAxis) secondaryLines.push(a.value);
    else {
      primary(a.value);
      primaryLines.push(a.value);
    }
  }
  if (primaryCount) {
    lo = primaryLo;
    hi = primaryHi;
  }
  if (lineOnly && lo > 0 && lo < hi * 0.4) lo = 0;
  if (!lineOnly) {
    lo = Math.min(0, lo);
    hi = Math.max(0, hi);
  }
  // A 100 % chart with negative parts: shares are of the sum of absolute
  // values, negatives stack downwards, and the axis is signed (-25 % … 100 %),
  // so every part keeps its true length and no share is dropped.
  const signedPercent = percent && t !== 'mekko' && (stackBottom.some((x) => x < -1e-12) || raws.some((r) => Math.min(r.v0, r.v1) < -1e-12));
  if (percent) {
    lo = signedPercent ? Math.floor(minOf(stackBottom, 0) * 4 - 1e-9) / 4 : 0;
    hi = signedPercent ? Math.max(0.25, Math.ceil(maxOf(stackTop, 0) * 4 - 1e-9) / 4) : 1;
    // Shares run in quarters: a line past them takes the next quarter, up
    // to the whole. A level past the shares is not drawn, and never
    // stretches the axis (a 50 sent for the 50 % mark).
    const [least, most] = shareLevelEnds(signedPercent);
    const shareLines = primaryLines.filter((v) => v >= least && v <= most);
    if (shareLines.length) {
      lo = Math.min(lo, Math.floor(minOf(shareLines) * 4 + 1e-9) / 4);
      hi = Math.max(hi, Math.ceil(maxOf(shareLines) * 4 - 1e-9) / 4);
    }
  }
  const breaks = breakMapper(doc, t);
  const primaryAxis = { ...doc.axes.primaryRange };
  let scale: ValueScale = niceScale(lo, breaks ? breaks.compress(hi) : hi, primaryAxis, 5, percent);
  if (percent && primaryAxis.min === null && primaryAxis.max === null) scale = { domain: [lo, hi], ...budgetTicks(lo, hi, 0.25) };
  if (breaks) {
    scale = { ...scale, ticks: breaks.ticks(scale, hi) };
    // The nice top in compressed units is rarely a round true value: end
    // the axis at its last tick when that still holds every mark, rather
    // than run it on past the last label.
    const last = scale.ticks[scale.ticks.length - 1];
    if (primaryAxis.max === null && last !== undefined && last >= breaks.compress(hi) - 1e-9 && last < scale.domain[1]) scale = { ...scale, domain: [scale.domain[0], last] };
  }
  let scale2: ValueScale | null = null;
  if (hasSecondary && secondaryVals.length) {
    scale2 = niceScale(minOf(secondaryLines, minOf(secondaryVals, 0)), maxOf(secondaryLines, maxOf(secondaryVals, 0)), doc.axes.secondaryRange);
    // Zeros aligned: both axes get the larger of their shares below zero,
    // each stretched downwards on its own step, so a zero on one axis is the
    // zero of the other whichever side has the negatives.
    const below = (d: [number, number]) => (d[0] < 0 && d[1] > 0 ? -d[0] / (d[1] - d[0]) : d[0] < 0 ? 1 : 0);
    const f = Math.max(below(scale.domain), below(scale2.domain));
    const stretch = (sc: ValueScale, explicit: boolean): ValueScale => {
      if (explicit || f <= 0 || f >= 1 || sc.domain[1] <= 0 || below(sc.domain) >= f - 1e-9) return sc;
      const d0 = (-f / (1 - f)) * sc.domain[1];
      // Zeros a double cannot line up (the other axis' zero a hair below
      // its top) leave this axis as it stands.
      if (!Number.isFinite(d0)) return sc;
      // The stretched axis keeps its step while its ticks stay within the
      // budget, else takes the step its whole span would: a left axis far
      // below zero must not hang thousands of labels on the right one.
      return { ...sc, domain: [d0, sc.domain[1]], ...budgetTicks(d0, sc.domain[1], sc.step) };
    };
    if (!breaks && !percent) scale = stretch(scale, primaryAxis.min !== null);
    scale2 = stretch(scale2, doc.axes.secondaryRange.min !== null);
  }
  return { lo, hi, lineOnly, scale, scale2, breaks, secondaryVals };
}
