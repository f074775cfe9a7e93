// What the cartesian families hand each other and the annotations: marks in
// data space and pixels, and the geometry of the drawn plot.

import type { RenderContext } from '../../context';
import type { NumberFormat } from '../../model';
import { box, type Box } from '../../scene';
import type { BreakMapper } from '../break_mapper';
import type { SeriesPlan } from './plans';
import type { SharePart } from './label_text';

// A mark's extent in value space, before it has a place on the category axis.
// `start`: a bar a sequence starts from zero with, read as a level.
export interface Raw { c: number; s: number; v0: number; v1: number; value: number; total?: boolean; start?: boolean }

// One band of a stacked area: its lower and upper edge at each category.
export interface AreaBand { plan: SeriesPlan; lo: number[]; hi: number[] }

// The values of a chart in value space, as its family stacks them.
export interface ColumnValues {
  raws: Raw[];
  stackTop: number[]; // value at the top of each category's stack (or bar)
  stackBottom: number[];
  connectors: { c: number; level: number }[];
  areaStack: AreaBand[];
  levels?: number[]; // a waterfall's running total at each column's end
}

export interface BarMark {
  c: number;
  s: number; // series index, -1 for a solid total
  u0: number;
  u1: number;
  v0: number;
  v1: number;
  value: number;
  fill: string;
  label: string | null;
  stacked: boolean; // labels go inside
  total?: boolean;
  step?: boolean; // a waterfall's step, labelled by its signed change
  shareText?: string; // the share part of its label, when the label says it
  share?: SharePart; // a 100 % part's place among its column's shares
}

// Each column's extent across the category axis, from its bars, in one
// pass over them.
export function columnExtents(bars: readonly BarMark[]): Map<number, { u0: number; u1: number }> {
  const out = new Map<number, { u0: number; u1: number }>();
  for (const b of bars) {
    const e = out.get(b.c);
    if (e) {
      e.u0 = Math.min(e.u0, b.u0);
      e.u1 = Math.max(e.u1, b.u1);
    } else out.set(b.c, { u0: b.u0, u1: b.u1 });
  }
  return out;
}

// The steps the value axes are ticked on: what their ticks' decimals, and
// so the reference lines' beside them, are read from.
export interface TickSteps { primary: number; secondary: number | null }

export interface Geometry {
  ctx: RenderContext;
  plot: Box;
  horizontal: boolean;
  valueAxisFar: boolean; // the value axis is moved to the right (vertical) or the top (horizontal)
  v: (value: number) => number; // value -> pixel along the value axis
  v2: ((value: number) => number) | null;
  // The same without the cut at the axis' ends, and the pixels between
  // those ends: what lies past them is not drawn.
  vRaw: (value: number) => number;
  v2Raw: ((value: number) => number) | null;
  span: [number, number] | null;
  uCentre: number[]; // category centre, pixels along the category axis
  uBand: [number, number][]; // category extent
  bars: BarMark[];
  // A cut bar's ends as a reader sees it: up to its cut mark, which the
  // labels inside it keep off. Undefined for a bar drawn whole.
  keptEnds?: (b: BarMark) => readonly [number, number] | undefined;
  // A bar wholly past a pinned end, drawn as a stub at the edge: its
  // pixels for its two values. Undefined for any other bar.
  drawnEnds?: (b: BarMark) => readonly [number, number] | undefined;
  // labels: the labelled points' texts; forLabel: the points whose marker
  // is drawn for its label alone.
  lines: { plan: SeriesPlan; pts: ([number, number] | null)[]; labels?: Map<number, string>; forLabel?: Set<number> }[];
  stackTop: number[]; // value at the top of each category's stack (or bar)
  stackBottom: number[];
  levels?: number[]; // a waterfall's running total at each column's end
  areas?: AreaBand[]; // a stacked area's bands, for the brackets on them
  plans: SeriesPlan[];
  breaks: BreakMapper | null;
  format: NumberFormat; // the primary value axis's: its ticks and the annotations' figures
  tickSteps?: TickSteps;
  labelFormat: NumberFormat; // the data labels' read against that axis
  totalFormat: NumberFormat; // the totals'
}

// The pixels between a value axis' two ends, and a pixel brought within
// them. None for an axis without finite ends (values no axis can span):
// its marks stand nowhere already.
export interface ValueSpan { lo: number; hi: number; clamp: (pixel: number) => number; outside: (pixel: number) => boolean }

export function valueSpan(a: number, b: number): ValueSpan | null {
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  if (!Number.isFinite(lo) || !Number.isFinite(hi)) return null;
  return { lo, hi, clamp: (p) => (p < lo ? lo : p > hi ? hi : p), outside: (p) => p < lo - 0.5 || p > hi + 0.5 };
}

// What a line or an area past a pinned end is clipped to: the plot between
// the axis' ends, a stroke's reach beyond them, never past the plot.
export interface ValueCut { span: ValueSpan; box: (reach: number) => Box }

export function cutBox(plot: Box, span: ValueSpan, reach: number, horizontal: boolean): Box {
  if (horizontal) {
    const x0 = Math.max(plot.x, span.lo - reach);
    return box(x0, plot.y, Math.min(plot.x + plot.w, span.hi + reach) - x0, plot.h);
  }
  const y0 = Math.max(plot.y, span.lo - reach);
  return box(plot.x, y0, plot.w, Math.min(plot.y + plot.h, span.hi + reach) - y0);
}
