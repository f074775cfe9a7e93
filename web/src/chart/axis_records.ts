// The axes of one render as the scene records them: what is plotted against
// each axis, the ends of its scale in data values and where they sit, and
// the skipped intervals that cut it. Written by the renderers from the very
// scales they draw with, so the state, layout and check answers cannot
// drift from the picture.

import type { ValueScale } from './axes';
import type { AxisRole } from './model';
import type { LineStretch, SceneAxis } from './scene';

// The least and greatest finite value, in one pass that copies nothing: a
// stack of 200,000 parts is read several times a render.
const extent = (values: ArrayLike<number>): [number | null, number | null] => {
  let lo = Infinity;
  let hi = -Infinity;
  let any = false;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (!Number.isFinite(v)) continue;
    any = true;
    lo = Math.min(lo, v);
    hi = Math.max(hi, v);
  }
  return any ? [lo, hi] : [null, null];
};

export interface ValueAxisInput {
  role: AxisRole;
  direction: 'x' | 'y';
  drawn: boolean;
  values: ArrayLike<number>; // the values plotted against the axis
  scale: ValueScale;
  toPixel: (value: number) => number; // in the scale's own units
  // Values past a skipped interval sit lower on the scale by its length.
  expand?: (value: number) => number;
  markEnds?: ArrayLike<number>;
  breaks?: { id: string; start: number; end: number }[];
  lineStretch?: LineStretch;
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
    ...(input.lineStretch ? { lineStretch: input.lineStretch } : {}),
  };
}

export function categoryAxis(direction: 'x' | 'y', drawn: boolean, categories: number, calendar = false, namesLeftOut: number[] = [], namesLeftOutWhy = '', timeRow = false): SceneAxis {
  return {
    role: 'domain', kind: 'category', direction, drawn, categories, dataMin: null, dataMax: null, ...(calendar ? { calendar } : {}), ...(timeRow ? { timeRow } : {}),
    ...(namesLeftOut.length ? { namesLeftOut, namesLeftOutWhy } : {}),
  };
}

// The finite values once each, ascending (zero without its sign). Sorted as
// a typed array: a stack of 200,000 parts has twice as many ends, and a
// sort by comparator took a large share of the chart's time.
function distinctAscending(values: ArrayLike<number>): number[] {
  let finite = 0;
  for (let i = 0; i < values.length; i++) if (Number.isFinite(values[i])) finite++;
  const sorted = new Float64Array(finite);
  for (let i = 0, k = 0; i < values.length; i++) if (Number.isFinite(values[i])) sorted[k++] = values[i];
  sorted.sort();
  const out: number[] = [];
  for (let i = 0; i < sorted.length; i++) {
    const v = sorted[i];
    if (out.length === 0 || out[out.length - 1] !== v) out.push(v === 0 ? 0 : v);
  }
  return out;
}
