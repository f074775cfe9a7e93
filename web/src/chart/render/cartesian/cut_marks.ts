// Bars cut by an end of the value axis the caller pinned. A bar, a stack or
// a running total that passes the end stops there; drawn solid to the edge
// it would read as a bar that ends there (1,000 beside 140 read as 1.7
// times it). Each carries the cut mark of the house style near that edge:
// two parallel strokes at 60° to the bar's run with a 6 px gap in the
// background's colour, and, where the value axis is drawn, the same mark
// across the axis at the same level. Its label prints its true value, and
// the labels inside it keep off the mark.
//
// A part or step wholly past the end (the third part of 100+30+40 pinned
// at 110, a bridge's fall from 180 to 150 under a top of 140) would have
// no piece on the plot at all: it is drawn as a stub at the plot's edge,
// past the cut mark, carrying its true value, so that a stack shows all
// its parts and a bridge still adds up to the eye. A stack's stubs stand
// side by side at the edge, each long enough to hold its value, the mark
// just inside them; a bar or step on its own runs from the edge through
// its mark, its value beside its end as any bar's is.

import type { RenderContext } from '../../context';
import { box, type Box } from '../../scene';
import { lineHeight } from '../../measure';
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

// A stub's pixels for its bar's two values (v0, v1): the end nearer the
// plot inside it, the other at the plot's edge.
export type DrawnEnds = (b: BarMark) => readonly [number, number] | undefined;

// What a pinned end does to the bars: the stubs' places, to draw them by;
// the pieces a reader reads each cut bar or stub by; and the marks, drawn
// over the bars once they are.
export interface CutPlan {
  ends: DrawnEnds | undefined;
  kept: KeptEnds;
  draw: () => void;
}

interface Cut {
  id: string;
  c: number;
  s?: number;
  u0: number;
  u1: number;
  edge: number; // the pixel of the axis' end it passes
  base: number; // its other end on the plot
  bars: BarMark[];
  crossing: boolean; // some bar of it runs across the edge
  stubs: BarMark[]; // its bars wholly past the edge, the farthest first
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

export function planCuts(g: CutInput): CutPlan | undefined {
  const { ctx, span, vRaw, horizontal } = g;
  // Only an end the caller pinned cuts a bar: an automatic axis holds them all.
  const pinned = ctx.doc.axes.primaryRange;
  if (!span || !g.bars.length || (pinned.min === null && pinned.max === null) || !anyPast(g, span)) return undefined;
  const cuts = cutsOf(g, span);
  if (!cuts.length) return undefined;
  const gap = ctx.px(6);
  const margin = ctx.px(8);
  // A stack's stub holds its value centred in it, as any part's room does
  // (4 px each side across the text, 2 px above and below its lines); a
  // bar's or step's value stands beside its end, and its stub needs none.
  const font = ctx.fonts.dataLabel;
  const roomOf = (b: BarMark) => {
    if (!b.stacked || !b.label) return 0;
    const lines = b.label.split('\n');
    return 1 + (horizontal ? Math.max(...lines.map((l) => ctx.width(l, font))) + ctx.px(8) : lines.length * lineHeight(font) + ctx.px(4));
  };
  // Stubs take no more than a third of the plot at an end: past that,
  // those of a long stack share it, and values they cannot hold are left
  // out, as any part's are.
  const most = (horizontal ? g.plot.w : g.plot.h) / 3;
  const rooms = new Map<Cut, number[]>();
  const outer = new Map<number, number>();
  for (const cut of cuts) {
    if (!cut.stubs.length) continue;
    let room = cut.stubs.map(roomOf);
    const sum = room.reduce((a, b) => a + b, 0);
    if (sum > most) room = room.map((r) => (r * most) / sum);
    rooms.set(cut, room);
    // A part across the edge shows a piece past the mark too, before the
    // stubs: the cut reads as through it.
    outer.set(cut.edge, Math.max(outer.get(cut.edge) ?? margin, Math.min(sum, most) + (cut.crossing ? margin : 0)));
  }
  // One level at each end, so that the marks read as one cut across the
  // chart: the widest bar's mark clear of the edge by the margin, or of
  // the stacks' stubs there.
  const reach = new Map<number, number>();
  for (const cut of cuts) reach.set(cut.edge, Math.max(reach.get(cut.edge) ?? 0, climbOf(ctx, cut.u1 - cut.u0)));
  const levelOf = (edge: number) => (outer.get(edge) ?? margin) + (reach.get(edge) ?? 0) / 2 + gap / 2;
  const stubEnds = new Map<BarMark, [number, number]>();
  const drawn = (b: BarMark): [number, number] => stubEnds.get(b) ?? [span.clamp(vRaw(b.v0)), span.clamp(vRaw(b.v1))];
  const inner = new Map<BarMark, [number, number]>();
  const marks: { cut: Cut; at: number; climb: number }[] = [];
  for (const cut of cuts) {
    const inward = Math.sign(cut.base - cut.edge);
    const climb = climbOf(ctx, cut.u1 - cut.u0);
    // A bar too short for the mark at that level carries it across its
    // middle.
    const length = Math.abs(cut.base - cut.edge);
    const depth = !cut.crossing || length >= levelOf(cut.edge) + climb / 2 + gap / 2 ? levelOf(cut.edge) : length / 2;
    const at = cut.edge + inward * depth;
    marks.push({ cut, at, climb });
    // The mark's inner edge: what lies past it is the cut-off piece; its
    // outer edge: what lies beyond it, the stubs.
    const keep = at + inward * (climb / 2 + gap / 2);
    const beyond = at - inward * (climb / 2 + gap / 2);
    // The stubs from the edge in, the farthest first; where no bar runs
    // across the edge, the innermost runs on through the mark, so that the
    // mark cuts a bar.
    const room = rooms.get(cut) ?? [];
    let from = 0;
    cut.stubs.forEach((b, i) => {
      let to = from + (room[i] ?? 0);
      if (!cut.crossing && i === cut.stubs.length - 1) to = Math.max(to, depth + climb / 2 + gap / 2 + margin);
      const [outerEnd, innerEnd] = [cut.edge + inward * from, cut.edge + inward * to];
      const nearer0 = Math.abs(vRaw(b.v0) - cut.edge) <= Math.abs(vRaw(b.v1) - cut.edge);
      stubEnds.set(b, nearer0 ? [innerEnd, outerEnd] : [outerEnd, innerEnd]);
      from = to;
    });
    const stubs = new Set(cut.stubs);
    // A stack's parts run up to its stubs, not under them; the part across
    // the edge shows at least its piece between the mark and the stubs,
    // however near the edge it starts.
    if (cut.crossing && stubs.size) {
      const stop = cut.edge + inward * from;
      for (const b of cut.bars) {
        if (stubs.has(b)) continue;
        const [a, z] = drawn(b);
        const clip = (p: number) => (Math.sign(p - stop) === -inward ? stop : p);
        const [ra, rz] = [vRaw(b.v0), vRaw(b.v1)];
        const across = Math.sign(ra - cut.edge) !== Math.sign(rz - cut.edge);
        const within = (p: number) => (Math.sign(p - beyond) === -inward ? beyond : p);
        const ends: [number, number] = across ? (Math.sign(ra - cut.edge) === inward ? [within(a), stop] : [stop, within(z)]) : [clip(a), clip(z)];
        if (ends[0] !== a || ends[1] !== z) stubEnds.set(b, ends);
      }
    }
    for (const b of cut.bars) {
      const [a, z] = inner.get(b) ?? drawn(b);
      // A stub is read by its piece beyond the mark, a cut bar by its piece within.
      const line = stubs.has(b) ? beyond : keep;
      const side = stubs.has(b) ? inward : -inward;
      const clip = (p: number) => (Math.sign(p - line) === side ? line : p);
      inner.set(b, [clip(a), clip(z)]);
    }
  }
  const draw = () => {
    for (const { cut, at, climb } of marks) addMark(ctx, cut.id, at, gap, cut.u0, cut.u1, climb, horizontal, cut.c, cut.s);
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
  };
  return { ends: stubEnds.size ? (b) => stubEnds.get(b) : undefined, kept: (b) => inner.get(b), draw };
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
// stack's column as one, a bar of a cluster or a bridge by itself, and its
// bars wholly past the end, drawn as stubs.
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
      const beyond = (p: number) => (edge === span.lo ? p < edge - 0.5 : p > edge + 0.5);
      // Past it whole; a bar of no length draws nothing either way.
      const stubs = group.bars.filter((b) => b.v0 !== b.v1 && beyond(g.vRaw(b.v0)) && beyond(g.vRaw(b.v1)));
      const crossing = lo < edge - 0.5 && hi > edge + 0.5;
      if (!crossing && !stubs.length) continue;
      // The farthest from the plot first: it stands at the edge.
      const distance = (b: BarMark) => Math.max(Math.abs(g.vRaw(b.v0) - edge), Math.abs(g.vRaw(b.v1) - edge));
      stubs.sort((a, b) => distance(b) - distance(a));
      const base = edge === span.lo ? Math.min(hi, span.hi) : Math.max(lo, span.lo);
      cuts.push({ id: `cut:${key}:${endName(edge, span, g.horizontal)}`, c: group.c, s: group.s, u0: across.u0, u1: across.u1, edge, base: crossing ? base : edge + (edge === span.lo ? 1 : -1), bars: group.bars, crossing, stubs });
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
