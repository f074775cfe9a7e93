// Variable-width charts: the mekko (column width = the column's total,
// heights = shares) and the bar-mekko (widths from the first series).

import type { RenderContext } from '../../context';
import type { ChartDocument, NumberFormat } from '../../model';
import { lineHeight } from '../../measure';
import { box, type Box } from '../../scene';
import { labelFormat, largestRemainder } from '../../format';
import type { Candidate } from '../../labels';
import type { Geometry } from './geometry';
import { val, type SeriesPlan } from './plans';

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
  const shares = largestRemainder(catTotals);
  // One decimals count along the row of headers.
  const print = labelFormat(catTotals, format);
  return catTotals.map((total, c) => `${print(total)} · ${shares[c]}%`);
}

// Above each mekko column its total and its share of the whole; a column
// too narrow for it has it in its callout instead (drawCallouts).
export function mekkoHeaders(g: Geometry, catTotals: number[], callouts: ColumnCallout[]): void {
  const { ctx } = g;
  const grand = catTotals.reduce((a, b) => a + b, 0) || 1;
  const shares = largestRemainder(catTotals);
  const headers = mekkoHeaderTexts(catTotals, g.format);
  g.uBand.forEach(([u0, u1], c) => {
    if (callouts.some((k) => k.c === c && k.header)) return;
    const text = headers[c];
    const short = `${shares[c]}%`;
    const y = g.v(1) - ctx.px(4);
    const cands: Candidate[] = g.horizontal
      ? [{ name: 'right', x: g.v(1) + ctx.px(6), y: (u0 + u1) / 2, align: 'start', valign: 'middle' }]
      : [{ name: 'above', x: (u0 + u1) / 2, y, align: 'middle', valign: 'bottom', within: box(u0, 0, u1 - u0, y + 1) }];
    ctx.placer.request({ id: `total:${c}`, role: 'total', text, font: ctx.fonts.total, color: ctx.colours.total, priority: 100, candidates: cands, data: { category: c, value: catTotals[c] } });
    void short;
    void grand;
  });
}

// A variable-width column too narrow for its name (on two lines) or its
// header: both go above the plot, the name over the header, joined to the
// column by a thin leader; neighbouring callouts are staggered in tiers so
// that none covers another or another's leader.
export interface ColumnCallout {
  c: number;
  lines: string[]; // the name's lines, empty when the name fits its column
  header: string | null; // the header, when it does not fit its column
  w: number;
  tier: number;
}

export function calloutLines(callout: ColumnCallout): string[] {
  return callout.header ? [...callout.lines, callout.header] : callout.lines;
}

// Assigns each callout the lowest tier where it overlaps no callout of that
// tier, covers no leader running up to a higher tier, and whose own leader
// crosses no callout below it. A callout hangs from its leader towards the
// middle of the plot (ends at it in the right half, starts at it in the
// left), so a run of narrow neighbours climbs as a staircase. Answers the
// height the tiers take.
export function stackCallouts(ctx: RenderContext, callouts: ColumnCallout[], centreOf: (c: number) => number, plot: Box): number {
  const gap = ctx.px(8);
  const span = (k: ColumnCallout) => {
    const [x0] = calloutSpan(k, centreOf(k.c), plot);
    return [x0 - gap / 2, x0 + k.w + gap / 2];
  };
  // Callouts come left to right; one that stands farther left than the
  // widest callout reaches can meet no later one, so each is checked only
  // against the near ones.
  const reach = 2 * Math.max(0, ...callouts.map((k) => k.w)) + gap;
  const placed: ColumnCallout[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  const centres: number[] = [];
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
    placed.push(k);
    starts.push(a);
    ends.push(b);
    centres.push(x);
  }
  return tierHeight(ctx, callouts) * (Math.max(-1, ...callouts.map((k) => k.tier)) + 1);
}

// Where a callout's text runs, and how it is anchored on its leader at x.
function calloutSpan(k: ColumnCallout, x: number, plot: Box): [number, 'start' | 'end'] {
  if (x > plot.x + plot.w / 2) return [Math.max(plot.x, x - k.w), 'end'];
  return [Math.min(x, plot.x + plot.w - k.w), 'start'];
}

function tierHeight(ctx: RenderContext, callouts: ColumnCallout[]): number {
  const lh = Math.max(lineHeight(ctx.axisFont(ctx.doc.axes.domain)), lineHeight(ctx.fonts.total));
  return Math.max(0, ...callouts.map((k) => calloutLines(k).length)) * lh + ctx.px(6);
}

// The callouts, each in its tier above `top`, bottom-aligned, with its leader
// down to the column's top end.
export function drawCallouts(g: Geometry, callouts: ColumnCallout[], top: number): void {
  const { ctx } = g;
  const catFont = ctx.axisFont(ctx.doc.axes.domain);
  const lhCat = lineHeight(catFont);
  const lhHead = lineHeight(ctx.fonts.total);
  const tierH = tierHeight(ctx, callouts);
  for (const k of callouts) {
    const x = (g.uBand[k.c][0] + g.uBand[k.c][1]) / 2;
    const [left, anchor] = calloutSpan(k, x, g.plot);
    const at = anchor === 'end' ? left + k.w : left;
    const bottom = top - ctx.px(4) - k.tier * tierH;
    const height = k.lines.length * lhCat + (k.header ? lhHead : 0);
    const columnTop = g.v(g.stackTop[k.c]);
    // The leader ties the callout to its column, whatever lies nearer.
    ctx.add({ kind: 'path', id: k.header ? `leader:total:${k.c}` : `leader:axis:domain:label:${k.c}`, role: 'leader', d: `M${x},${columnTop}L${x},${bottom}`, fill: 'none', stroke: '#595959', strokeWidth: Math.max(1, ctx.s) * 0.75, box: box(x, bottom, 0, columnTop - bottom) });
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
