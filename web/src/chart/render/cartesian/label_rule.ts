import type { RenderContext } from '../../context';
import { lineHeight, type FontSpec } from '../../measure';
import { textBlockSize } from '../../labels';

// Which points of a line or area series carry a data label. One rule that
// a reader can follow: every point while neighbouring labels have room side
// by side; else only the first and last points and the series' highest
// and lowest (the first of equal values), so a crowded series never shows a
// random-looking subset: where the others cannot all be placed, none of
// them is. Lines follow it for all their series at once (lines.ts); a
// crowded stacked area keeps each layer's two ends alone (areas.ts). A
// reader takes the values nearest a series' ends for its start and end:
// the first and last (seriesEnds) are placed before the highest and
// lowest, which give way to them; an area's two are drawn both or neither.

// `values` are the series' values (null where missing), `at` each point's
// place along the category axis and `size` its label's extent along it,
// asked only for the points compared: a long series is crowded within its
// first few, and measuring every label would be wasted.
export function labelledPoints(values: (number | null)[], at: number[], size: (c: number) => number, gap: number): Set<number> {
  return fitsSideBySide(values, at, size, gap) ? pointsWithValues(values) : seriesKeys(values);
}

// Whether every neighbouring pair of the series' labels has room side by side.
export function fitsSideBySide(values: (number | null)[], at: number[], size: (c: number) => number, gap: number): boolean {
  let previous = -1;
  for (let c = 0; c < values.length; c++) {
    if (values[c] === null) continue;
    if (previous !== -1 && Math.abs(at[c] - at[previous]) < (size(previous) + size(c)) / 2 + gap) return false;
    previous = c;
  }
  return true;
}

export function pointsWithValues(values: (number | null)[]): Set<number> {
  const shown = new Set<number>();
  values.forEach((v, c) => v !== null && shown.add(c));
  return shown;
}

// The labels a scatter's series keeps however crowded: its last point,
// its highest and its lowest.
export function keyPoints(values: (number | null)[]): Set<number> {
  let hi = -1;
  let lo = -1;
  let last = -1;
  values.forEach((v, c) => {
    if (v === null) return;
    if (hi === -1 || v > values[hi]!) hi = c;
    if (lo === -1 || v < values[lo]!) lo = c;
    last = c;
  });
  return new Set(last === -1 ? [] : [last, hi, lo]);
}

// The labels a line's or an area's series keeps however crowded: its first
// and last points, its highest and its lowest. The placer draws the
// others all or none (optionalIn).
export function seriesKeys(values: (number | null)[]): Set<number> {
  const keys = keyPoints(values);
  for (const c of seriesEnds(values)) keys.add(c);
  return keys;
}

// A series' first and last points with a value: where a stacked area's
// layer is labelled once it is crowded, and the pair drawn both or neither.
export function seriesEnds(values: (number | null)[]): Set<number> {
  let first = -1;
  let last = -1;
  for (let c = 0; c < values.length && first === -1; c++) if (values[c] !== null) first = c;
  for (let c = values.length - 1; c >= 0 && last === -1; c--) if (values[c] !== null) last = c;
  return new Set(first === -1 ? [] : [first, last]);
}

// A point's value of `of`, worked out the first time it is asked for.
export function perPoint<T>(count: number, of: (c: number) => T): (c: number) => T {
  const known: (T | undefined)[] = new Array(count);
  const done = new Uint8Array(count);
  return (c) => {
    if (!done[c]) {
      known[c] = of(c);
      done[c] = 1;
    }
    return known[c] as T;
  };
}

// A point label's extent along the category axis: its widest line, or its
// lines' height when the categories run down the chart.
export function labelExtent(ctx: Pick<RenderContext, 'width'>, text: string, font: FontSpec, horizontal: boolean): number {
  const lines = text.split('\n');
  return horizontal ? lineHeight(font) * lines.length : textBlockSize(ctx, lines, font).w;
}
