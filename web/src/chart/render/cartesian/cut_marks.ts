// Bars cut by an end of the value axis the caller pinned. A bar, a stack or
// a running total that passes the end stops there; drawn solid to the edge
// it would read as a bar that ends there (1,000 beside 140 read as 1.7
// times it). Each carries the cut mark of the house style near that edge:
// two parallel strokes at 60° to the bar's run with a 6 px gap in the
// background's colour, and, where the value axis is drawn, the same mark
// across the axis at the same level. Its label prints its true value, and
// the labels inside it keep off the mark.

import type { RenderContext } from '../../context';
import { box, type Box } from '../../scene';
import { breakShape } from '../breaks';
import { columnExtents, type BarMark, type ValueSpan } from './geometry';

// 60° to the bar's run is 30° to its width: across a bar w wide each
// stroke climbs w * tan 30°. Across a wide column that would take a
// hundred pixels of it, and the labels inside it with them: a stroke
// climbs no more than MAX_CLIMB pixels, shallower on wide bars.
const CLIMB = Math.tan(Math.PI / 6);
const MAX_CLIMB = 24;

// A cut bar's ends in pixels as a reader sees it: up to the inner edge of
// its mark. None for a bar drawn whole (no pair is made for each of
// 200,000 parts).
export type KeptEnds = (b: BarMark) => readonly [number, number] | undefined;

interface Cut {
  id: string;
  c: number;
  s?: number;
  u0: number;
  u1: number;
  edge: number; // the pixel of the axis' end it passes
  base: number; // its other end on the plot
  bars: BarMark[];
}

export interface CutInput {
  ctx: RenderContext;
  plot: Box;
  horizontal: boolean;
  valueAxisFar: boolean;
  bars: BarMark[];
  uBand: [number, number][];
  vRaw: (value: number) => number;
  span: ValueSpan | null;
  axisDrawn: boolean;
}

export function drawCutMarks(g: CutInput): KeptEnds | undefined {
  const { ctx, span, vRaw, horizontal } = g;
  const drawn = (b: BarMark): [number, number] => (span ? [span.clamp(vRaw(b.v0)), span.clamp(vRaw(b.v1))] : [vRaw(b.v0), vRaw(b.v1)]);
  // Only an end the caller pinned cuts a bar: an automatic axis holds them all.
  const pinned = ctx.doc.axes.primaryRange;
  if (!span || !g.bars.length || (pinned.min === null && pinned.max === null) || !anyPast(g, span)) return undefined;
  const cuts = cutsOf(g, span);
  if (!cuts.length) return undefined;
  const gap = ctx.px(6);
  const margin = ctx.px(8);
  // One level at each end, so that the marks read as one cut across the
  // chart: the widest bar's mark clear of the edge by the margin.
  const reach = new Map<number, number>();
  for (const cut of cuts) reach.set(cut.edge, Math.max(reach.get(cut.edge) ?? 0, climbOf(ctx, cut.u1 - cut.u0)));
  const levelOf = (edge: number) => margin + (reach.get(edge) ?? 0) / 2 + gap / 2;
  const inner = new Map<BarMark, [number, number]>();
  for (const cut of cuts) {
    const inward = Math.sign(cut.base - cut.edge);
    const climb = climbOf(ctx, cut.u1 - cut.u0);
    // A bar too short for the mark at that level carries it across its
    // middle.
    const length = Math.abs(cut.base - cut.edge);
    const depth = length >= levelOf(cut.edge) + climb / 2 + gap / 2 ? levelOf(cut.edge) : length / 2;
    const at = cut.edge + inward * depth;
    addMark(ctx, cut.id, at, gap, cut.u0, cut.u1, climb, horizontal, cut.c, cut.s);
    // The mark's inner edge: what lies past it is the cut-off piece.
    const keep = at + inward * (climb / 2 + gap / 2);
    for (const b of cut.bars) {
      const [a, z] = inner.get(b) ?? drawn(b);
      const clip = (p: number) => (Math.sign(p - keep) === -inward ? keep : p);
      inner.set(b, [clip(a), clip(z)]);
    }
  }
  if (g.axisDrawn) {
    const uLo = horizontal ? g.plot.y : g.plot.x;
    const uHi = horizontal ? g.plot.y + g.plot.h : g.plot.x + g.plot.w;
    const axisAt = horizontal !== g.valueAxisFar ? uHi : uLo;
    const half = ctx.px(8);
    for (const edge of reach.keys()) {
      const inward = edge === span.lo ? 1 : -1;
      addMark(ctx, `cut:axis:${endName(edge, span, horizontal)}`, edge + inward * levelOf(edge), gap, axisAt - half, axisAt + half, climbOf(ctx, 2 * half), horizontal);
    }
  }
  return (b) => inner.get(b);
}

// Whether any bar runs past an end at all: a stack of 200,000 parts on an
// axis it stays within is not grouped into columns for nothing.
function anyPast(g: CutInput, span: ValueSpan): boolean {
  // The axis maps values to pixels in order, so the bars' least and
  // greatest values are where any of them passes an end.
  let least = Infinity;
  let most = -Infinity;
  const bars = g.bars;
  for (let i = 0; i < bars.length; i++) {
    const b = bars[i];
    if (b.v0 < least) least = b.v0;
    if (b.v1 < least) least = b.v1;
    if (b.v0 > most) most = b.v0;
    if (b.v1 > most) most = b.v1;
  }
  if (!(least <= most)) return false;
  const a = g.vRaw(least);
  const z = g.vRaw(most);
  return Math.min(a, z) < span.lo - 0.5 || Math.max(a, z) > span.hi + 0.5;
}

function climbOf(ctx: RenderContext, across: number): number {
  return Math.min(across * CLIMB, ctx.px(MAX_CLIMB));
}

// The bars that pass a pinned end, each with what it stands for: a
// stack's column as one, a bar of a cluster or a bridge by itself. A bar
// wholly past the end has no piece on the plot to mark.
function cutsOf(g: CutInput, span: ValueSpan): Cut[] {
  const groups = new Map<string, { c: number; s?: number; bars: BarMark[] }>();
  for (const b of g.bars) {
    const key = b.stacked ? `${b.c}` : `${b.c}:${b.s === -1 ? 'total' : b.s}`;
    const group = groups.get(key);
    if (group) group.bars.push(b);
    else groups.set(key, { c: b.c, s: b.stacked ? undefined : b.s, bars: [b] });
  }
  const columns = columnExtents(g.bars);
  // The strokes stand a little past a column's sides, as a break's do, so
  // that they read on a dark bar too; never into a bar beside it, nor past
  // half the gap to the next column.
  const overhang = g.ctx.px(4);
  const past = (c: number, side: number, other: number | undefined) => {
    const band = g.uBand[c];
    if (!band || other !== undefined) return 0;
    return Math.max(0, Math.min(overhang, side < (band[0] + band[1]) / 2 ? side - band[0] : band[1] - side));
  };
  const cuts: Cut[] = [];
  for (const [key, group] of groups) {
    let lo = Infinity;
    let hi = -Infinity;
    for (const b of group.bars) {
      const a = g.vRaw(b.v0);
      const z = g.vRaw(b.v1);
      lo = Math.min(lo, a, z);
      hi = Math.max(hi, a, z);
    }
    if (!Number.isFinite(lo) || !Number.isFinite(hi)) continue;
    const column = columns.get(group.c)!;
    const own = group.s === undefined ? column : { u0: group.bars[0].u0, u1: group.bars[0].u1 };
    if (!(own.u1 - own.u0 > 0)) continue;
    // Bars of a cluster beside this one: on that side the strokes stop at the bar.
    const left = own.u0 > column.u0 + 1e-9 ? own.u0 : undefined;
    const right = own.u1 < column.u1 - 1e-9 ? own.u1 : undefined;
    const across = { u0: own.u0 - past(group.c, own.u0, left), u1: own.u1 + past(group.c, own.u1, right) };
    for (const edge of [span.lo, span.hi]) {
      if (!(lo < edge - 0.5 && hi > edge + 0.5)) continue;
      const base = edge === span.lo ? Math.min(hi, span.hi) : Math.max(lo, span.lo);
      cuts.push({ id: `cut:${key}:${endName(edge, span, g.horizontal)}`, c: group.c, s: group.s, u0: across.u0, u1: across.u1, edge, base, bars: group.bars });
    }
  }
  return cuts;
}

// The axis' end an edge stands for: its greatest value at the top of an
// upright chart and the right of a turned one.
function endName(edge: number, span: ValueSpan, horizontal: boolean): 'max' | 'min' {
  return (edge === span.hi) === horizontal ? 'max' : 'min';
}

function addMark(ctx: RenderContext, id: string, at: number, gap: number, u0: number, u1: number, climb: number, horizontal: boolean, c?: number, s?: number): void {
  const { fillD, strokeD, bounds } = breakShape('slashPair', at, gap, u0, u1, climb, horizontal);
  const data = c === undefined ? undefined : s === undefined || s === -1 ? { category: c } : { category: c, series: s };
  ctx.add({ kind: 'path', id, role: 'cutMark', d: fillD, fill: ctx.background, box: bounds, ...(data ? { data } : {}) });
  ctx.add({ kind: 'path', id: `${id}:strokes`, role: 'cutMark', d: strokeD, fill: 'none', stroke: ctx.zeroColour, strokeWidth: 1, box: bounds });
  // Other labels keep off it, as off any mark.
  ctx.placer.obstacle(id, box(bounds.x, bounds.y, bounds.w, bounds.h));
}
