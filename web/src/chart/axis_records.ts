// The axes of one render as the scene records them: what is plotted against
// each axis, the ends of its scale in data values and where they sit, and
// the skipped intervals that cut it. Written by the renderers from the very
// scales they draw with, so the state, layout and check answers cannot
// drift from the picture.

import type { ValueScale } from './axes';
import type { AxisRole } from './model';
import type { SceneAxis } from './scene';
import { maxOf, minOf } from './extent';

const extent = (values: number[]): [number | null, number | null] => {
  const finite = values.filter((v) => Number.isFinite(v));
  return finite.length ? [minOf(finite), maxOf(finite)] : [null, null];
};

export interface ValueAxisInput {
  role: AxisRole;
  direction: 'x' | 'y';
  drawn: boolean;
  values: number[]; // the values plotted against the axis
  scale: ValueScale;
  toPixel: (value: number) => number; // in the scale's own units
  // Values past a skipped interval sit lower on the scale by its length.
  expand?: (value: number) => number;
  markEnds?: number[];
  breaks?: { id: string; start: number; end: number }[];
}

export function valueAxis(input: ValueAxisInput): SceneAxis {
  const [dataMin, dataMax] = extent(input.values);
  const [d0, d1] = input.scale.domain;
  const expand = input.expand ?? ((v: number) => v);
  return {
    role: input.role, kind: 'value', direction: input.direction, drawn: input.drawn, dataMin, dataMax,
    min: expand(d0), max: expand(d1), pixelMin: input.toPixel(d0), pixelMax: input.toPixel(d1),
    ...(input.markEnds ? { markEnds: distinctAscending(input.markEnds) } : {}),
    ...(input.breaks ? { breaks: input.breaks } : {}),
  };
}

export function categoryAxis(direction: 'x' | 'y', drawn: boolean, categories: number): SceneAxis {
  return { role: 'domain', kind: 'category', direction, drawn, categories, dataMin: null, dataMax: null };
}

// The finite values once each, ascending (zero without its sign). Sorted as
// a typed array: a stack of 200,000 parts has twice as many ends, and a
// sort by comparator took a large share of the chart's time.
function distinctAscending(values: number[]): number[] {
  const sorted = Float64Array.from(values.filter((v) => Number.isFinite(v))).sort();
  const out: number[] = [];
  for (const v of sorted) if (out.length === 0 || out[out.length - 1] !== v) out.push(v === 0 ? 0 : v);
  return out;
}
