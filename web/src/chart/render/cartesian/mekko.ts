// Variable-width charts: the mekko (column width = the column's total,
// heights = shares) and the bar-mekko (widths from the first series).

import type { RenderContext } from '../../context';
import type { ChartDocument, NumberFormat } from '../../model';
import { lineHeight } from '../../measure';
import { box, type Box } from '../../scene';
import { labelFormat, largestRemainder, percentText, shareDecimals } from '../../format';
import type { Candidate } from '../../labels';
import type { Geometry } from './geometry';
import { val, type SeriesPlan } from './plans';
import { maxOf } from '../../extent';
import { layoutWork } from '../../work';

// Each column's total of its positive bar values: a mekko column's width.
export function columnTotals(doc: ChartDocument, n: number, barPlans: SeriesPlan[]): number[] {
  const catTotals = new Array(n).fill(0);
  for (let c = 0; c < n; c++) for (const p of barPlans) catTotals[c] += Math.max(0, val(doc, p.index, c) ?? 0);
  return catTotals;
}

export function columnWeights(doc: ChartDocument, t: string, n: number, catTotals: number[]): number[] {
  if (t === 'mekko') return catTotals.map((v) => Math.max(0, v));
  if (t === 'barMekko') return new Array(n).fill(0).map((_, c) => Math.max(0, val(doc, 0, c) ?? 0));
  return new Array(n).fill(1);
}

// A mekko column's header: its total and its share of the whole.
export function mekkoHeaderTexts(catTotals: number[], format: NumberFormat): string[] {
  const digits = format.decimals ?? shareDecimals([catTotals]);
  const shares = largestRemainder(catTotals, digits);
  // One decimals count along the row of headers.
  const print = labelFormat(catTotals, format);
  return catTotals.map((total, c) => `${print(total)} · ${percentText(shares[c], digits, format.decimalSeparator)}`);
}

// Above each mekko column its total and its share of the whole; a column
// too narrow for it has it in its callout instead (drawCallouts).
export function mekkoHeaders(g: Geometry, catTotals: number[], callouts: ColumnCallout[], rows: RowSpread | null, leaderRoom: number): void {
  const { ctx } = g;
  const headers = mekkoHeaderTexts(catTotals, g.totalFormat);
  const calledOut = new Set(callouts.filter((k) => k.header).map((k) => k.c));
  g.uBand.forEach(([u0, u1], c) => {
    if (calledOut.has(c)) return;
    const text = headers[c];
    const y = g.v(1) - ctx.px(4);
    if (g.horizontal && rows?.led[c]) {
      // Spread beside its narrow row: drawn where the spread put it, on a leader.
      const x = g.v(1) + ctx.px(6) + leaderRoom;
      const node = ctx.add(ctx.textNode(`total:${c}`, 'total', [text], x, rows.centre[c] - lineHeight(ctx.fonts.total) / 2, ctx.fonts.total, ctx.colours.total, 'start'));
      node.data = { category: c, value: catTotals[c] };
      ctx.placer.obstacle(node.id, node.box);
      rowLeader(ctx, `leader:total:${c}`, g.v(1), (u0 + u1) / 2, x - ctx.px(3), rows.centre[c]);
      return;
    }
    const cands: Candidate[] = g.horizontal
      ? [{ name: 'right', x: g.v(1) + ctx.px(6) + leaderRoom, y: rows ? rows.centre[c] : (u0 + u1) / 2, align: 'start', valign: 'middle' }]
      : [{ name: 'above', x: (u0 + u1) / 2, y, align: 'middle', valign: 'bottom', within: box(u0, 0, u1 - u0, y + 1) }];
    ctx.placer.request({ id: `total:${c}`, role: 'total', text, font: ctx.fonts.total, color: ctx.colours.total, priority: 100, candidates: cands, data: { category: c, value: catTotals[c] } });
  });
}

// A variable-width column too narrow for its name (on two lines) or its
// header: both go above the plot, the name over the header, joined to the
// column by a thin leader. The callouts stand side by side in one row,
// spread along it as near their columns as their neighbours let them, the
// leaders bending below the row; when the row cannot hold them all they
// are staggered in tiers instead, so that none covers another or another's
// leader.
export interface ColumnCallout {
  c: number;
  lines: string[]; // the name's lines, empty when the name fits its column
  header: string | null; // the header, when it does not fit its column
  w: number;
  tier: number;
  left?: number; // in one row: where the callout's text starts
}

export function calloutLines(callout: ColumnCallout): string[] {
  return callout.header ? [...callout.lines, callout.header] : callout.lines;
}

// Assigns each callout the lowest tier where it overlaps no callout of that
// tier, covers no leader running up to a higher tier, and whose own leader
// crosses no callout below it. A callout hangs from its leader towards the
// middle of the plot (ends at it in the right half, starts at it in the
// left), so a run of narrow neighbours climbs as a staircase. Answers the
// height the tiers take, or, as soon as the tiers pass `limit`, a height
// past it: the caller leaves such callouts out, and stacking the rest
// would only cost time (thousands of narrow columns crowd ever more
// callouts into each one's reach, so each would be checked against a
// number of near ones that grows with the columns).
export function stackCallouts(ctx: RenderContext, callouts: ColumnCallout[], centreOf: (c: number) => number, plot: Box, limit = Infinity): number {
  const gap = ctx.px(8);
  const rowGap = ctx.px(24);
  let needed = -rowGap;
  for (const k of callouts) needed += k.w + rowGap;
  if (needed <= plot.w) {
    const widths = callouts.map((k) => k.w);
    const centres = spreadAlong(callouts.map((k) => centreOf(k.c)), widths, plot.x, plot.x + plot.w, rowGap);
    callouts.forEach((k, i) => (k.left = centres[i] - k.w / 2));
    return tierHeight(ctx, callouts) + bendHeight(ctx);
  }
  const span = (k: ColumnCallout) => {
    const [x0] = calloutSpan(k, centreOf(k.c), plot);
    return [x0 - gap / 2, x0 + k.w + gap / 2];
  };
  // Callouts come left to right; one that stands farther left than the
  // widest callout reaches can meet no later one, so each is checked only
  // against the near ones.
  const reach = 2 * maxOf(callouts.map((k) => k.w), 0) + gap;
  const placed: ColumnCallout[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  const centres: number[] = [];
  const tierH = tierHeight(ctx, callouts);
  let tiers = 0;
  let first = 0;
  for (const k of callouts) {
    const [a, b] = span(k);
    const x = centreOf(k.c);
    while (first < placed.length && centres[first] < x - reach) first++;
    // Each near callout rules out tiers: its own tier when the two overlap,
    // every tier above it when it covers this leader, every tier below it
    // when its leader runs through this callout. The lowest tier left is
    // read off one pass over them, not by trying every tier against all.
    const count = placed.length - first;
    let lowest = 0;
    let highest = count;
    const taken = new Set<number>();
    layoutWork.visits += count;
    for (let i = first; i < placed.length; i++) {
      const tier = placed[i].tier;
      if (!(ends[i] <= a || starts[i] >= b)) taken.add(tier);
      if (!(x <= starts[i] || x >= ends[i]) && tier < highest) highest = tier;
      if (!(centres[i] <= a || centres[i] >= b) && tier > lowest) lowest = tier;
    }
    let tier = lowest;
    while (taken.has(tier)) tier++;
    // A free tier always exists above every near one.
    k.tier = tier <= highest ? tier : count + 1;
    tiers = Math.max(tiers, k.tier + 1);
    // Overlapping callouts take tiers of their own, so while the tiers
    // stay within the limit so does the number of near callouts.
    if (tierH * tiers > limit) return tierH * tiers;
    placed.push(k);
    starts.push(a);
    ends.push(b);
    centres.push(x);
  }
  return tierH * tiers;
}

// Where a callout's text runs, and how it is anchored on its leader at x.
function calloutSpan(k: ColumnCallout, x: number, plot: Box): [number, 'start' | 'end'] {
  if (x > plot.x + plot.w / 2) return [Math.max(plot.x, x - k.w), 'end'];
  return [Math.min(x, plot.x + plot.w - k.w), 'start'];
}

// Below a row of callouts, where their leaders bend from their columns.
function bendHeight(ctx: RenderContext): number {
  return ctx.px(12);
}

function tierHeight(ctx: RenderContext, callouts: ColumnCallout[]): number {
  const lh = Math.max(lineHeight(ctx.axisFont(ctx.doc.axes.domain)), lineHeight(ctx.fonts.total));
  return maxOf(callouts.map((k) => calloutLines(k).length), 0) * lh + ctx.px(6);
}

// The callouts, each in its tier above `top`, bottom-aligned, with its leader
// down to the column's top end.
export function drawCallouts(g: Geometry, callouts: ColumnCallout[], top: number): void {
  const { ctx } = g;
  const catFont = ctx.axisFont(ctx.doc.axes.domain);
  const lhCat = lineHeight(catFont);
  const lhHead = lineHeight(ctx.fonts.total);
  const tierH = tierHeight(ctx, callouts);
  const bend = bendHeight(ctx);
  for (const k of callouts) {
    const x = (g.uBand[k.c][0] + g.uBand[k.c][1]) / 2;
    const [left, anchor] = k.left === undefined ? calloutSpan(k, x, g.plot) : [k.left, x > g.plot.x + g.plot.w / 2 ? 'end' : 'start'] as const;
    const at = anchor === 'end' ? left + k.w : left;
    const bottom = top - ctx.px(4) - k.tier * tierH - (k.left === undefined ? 0 : bend);
    const height = k.lines.length * lhCat + (k.header ? lhHead : 0);
    const columnTop = g.v(g.stackTop[k.c]);
    // The leader ties the callout to its column, whatever lies nearer: up
    // from the column, and where the callout stands aside, bent under it.
    const id = k.header ? `leader:total:${k.c}` : `leader:axis:domain:label:${k.c}`;
    const aside = k.left === undefined ? x : Math.max(left + ctx.px(3), Math.min(left + k.w - ctx.px(3), x));
    const end = Math.abs(aside - x) < 0.5 ? x : aside;
    const d = end === x ? `M${x},${columnTop}L${x},${bottom}` : `M${x},${columnTop}L${x},${bottom + bend}L${end},${bottom}`;
    addLeader(ctx, id, d, box(Math.min(x, end), bottom, Math.abs(end - x), columnTop - bottom));
    if (k.lines.length) {
      const node = ctx.textNode(`axis:domain:label:${k.c}`, 'axisLabel', k.lines, at, bottom - height, catFont, ctx.axisColour(ctx.doc.axes.domain), anchor);
      node.data = { category: k.c };
      ctx.add(node);
      ctx.placer.obstacle(node.id, node.box);
    }
    if (k.header) {
      const node = ctx.add(ctx.textNode(`total:${k.c}`, 'total', [k.header], at, bottom - lhHead, ctx.fonts.total, ctx.colours.total, anchor));
      node.data = { category: k.c };
      ctx.placer.obstacle(node.id, node.box);
    }
  }
}

// The rows of a horizontal variable-width chart lie one above the other,
// so a row too narrow for its name or its header cannot take a callout
// above the plot: the texts beside the rows are spread instead, the name
// left of the plot and the header right of it on one line, each as near
// its row's middle as its neighbours let it be, in the rows' order. A text
// that leaves its row, or that its row cannot hold, is tied to it by a
// thin leader.
export interface RowSpread {
  centre: number[]; // where each row's name and header are centred
  led: boolean[]; // whether each row's texts are tied to it by a leader
}

// Least-squares positions for boxes of the given heights that keep their
// order, stay `gap` apart and within lo..hi where they can: boxes that
// would overlap merge into one block centred on its members' wishes
// (adjacent violators pooled), so one pass over the boxes does it.
export function spreadAlong(wanted: number[], heights: number[], lo: number, hi: number, gap: number): number[] {
  interface Block { first: number; count: number; height: number; sum: number; top: number }
  const blocks: Block[] = [];
  const place = (b: Block) => (b.top = Math.max(lo, Math.min(hi - b.height, b.sum / b.count)));
  for (let i = 0; i < wanted.length; i++) {
    const block: Block = { first: i, count: 1, height: heights[i], sum: wanted[i] - heights[i] / 2, top: 0 };
    place(block);
    let last = blocks[blocks.length - 1];
    while (last && last.top + last.height + gap > block.top) {
      // The block below joins the one above it, its members moved down by
      // the height they now stand under.
      const shift = last.height + gap;
      block.sum = last.sum + block.sum - block.count * shift;
      block.first = last.first;
      block.count += last.count;
      block.height += shift;
      blocks.pop();
      place(block);
      last = blocks[blocks.length - 1];
    }
    blocks.push(block);
  }
  const centres = new Array<number>(wanted.length);
  for (const b of blocks) {
    let top = b.top;
    for (let i = b.first; i < b.first + b.count; i++) {
      centres[i] = top + heights[i] / 2;
      top += heights[i] + gap;
    }
  }
  return centres;
}

// A row's texts are spread when any row is too narrow for what stands
// beside it; `heights` are the texts' heights, `bands` the rows.
export function spreadRows(bands: [number, number][], heights: number[], lo: number, hi: number, gap: number): RowSpread | null {
  if (bands.every(([u0, u1], c) => u1 - u0 >= heights[c])) return null;
  const wanted = bands.map(([u0, u1]) => (u0 + u1) / 2);
  const centre = spreadAlong(wanted, heights, lo, hi, gap);
  const led = bands.map(([u0, u1], c) => heights[c] > 0 && (u1 - u0 < heights[c] || Math.abs(centre[c] - wanted[c]) > 0.5));
  return { centre, led };
}

// A leader from a row's end at (x0, y0) to its text beside the plot, whose
// near edge is at x1 and middle at y1: out along the row, then across.
export function rowLeader(ctx: RenderContext, id: string, x0: number, y0: number, x1: number, y1: number): void {
  const step = Math.sign(x1 - x0) * Math.min(ctx.px(4), Math.abs(x1 - x0) / 3);
  const elbow = x0 + step;
  addLeader(ctx, id, `M${x0},${y0}L${elbow},${y0}L${x1},${y1}`, box(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0)));
}

// A thin grey leader from a column or row to its text standing aside.
function addLeader(ctx: RenderContext, id: string, d: string, extent: Box): void {
  ctx.add({ kind: 'path', id, role: 'leader', d, fill: 'none', stroke: ctx.ink('#595959', 3), strokeWidth: Math.max(1, ctx.s) * 0.75, box: extent });
}
