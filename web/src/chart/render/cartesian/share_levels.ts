// Reference lines on a chart that plots shares (100 % stacks and areas,
// mekko). Such a line is a share too: 0.5 is the 50 % mark. The axis runs
// 0..1 (from -1 where negative parts stack below zero) and a line never
// stretches it past that: the tool text shows levels in points ("17 for a
// 17% median"), and a 50 sent for the 50 % mark once stretched the axis
// to 5000 %, the stacks shrunk to its bottom fiftieth. A level past the
// axis is kept but not drawn, and the answer names the share the caller
// most likely meant.

import { plotsShares, type Annotation, type ChartDocument } from '../../model';
import type { SceneAxis } from '../../scene';
import { shortestDigits } from '../../format';

// The levels a share axis can hold by itself: 1 is the whole (100 %,
// drawn at the top), below 0 only where parts stack below zero.
export function shareLevelEnds(signed: boolean): [number, number] {
  return [signed ? -1 : 0, 1];
}

// The ends of the axis a reference line on a share chart stands on: an end
// the caller pinned, else the share range. Null for a line on another
// chart or on a right axis (which reads its own measure). Whether parts
// stack below zero is read off the drawn axis: an automatic share axis
// starts below zero only then.
export function shareLineEnds(doc: ChartDocument, a: Annotation, axes: readonly SceneAxis[] | undefined): [number, number] | null {
  if (a.kind !== 'horizontalLine' || !plotsShares(doc)) return null;
  const right = (axes ?? []).some((x) => x.kind === 'value' && x.role === 'secondaryRange');
  if (a.rangeAxis === 'secondaryRange' && right) return null;
  const axis = (axes ?? []).find((x) => x.kind === 'value' && x.role === 'primaryRange');
  const { min, max } = doc.axes.primaryRange;
  const [lo, hi] = shareLevelEnds(min === null && axis?.min !== undefined && axis.min < 0);
  return [min ?? lo, max ?? hi];
}

// What a level past a share axis most likely meant: a level past ±1 was
// sent in points (50 for 50 %), and is named as the share it reads as,
// which may lie past the axis too (150). A level within ±1 is a share
// already, and gets no hint.
export function shareLevelHint(level: number, ends: readonly [number, number]): string {
  if (!(Math.abs(level) > 1) || !Number.isFinite(level)) return '';
  const meant = hundredth(level);
  const past = meant < ends[0] || meant > ends[1];
  return `; this chart plots shares: a line at ${level}% is sent as ${meant}${past ? ', which lies outside the axis too' : ''}`;
}

// A hundredth of a level, worked on its shortest decimal: 17.3 reads as
// 0.173, where the doubles' quotient is 0.17300000000000001.
function hundredth(level: number): number {
  const { digits, exp } = shortestDigits(Math.abs(level));
  return (level < 0 ? -1 : 1) * Number(`${digits}e${exp - 2}`);
}
