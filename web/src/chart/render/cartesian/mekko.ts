// Variable-width charts: the mekko (column width = the column's total,
// heights = shares) and the bar-mekko (widths from the first series).

import type { ChartDocument } from '../../model';
import { box } from '../../scene';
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

// Above each mekko column its total and its share of the whole.
export function mekkoHeaders(g: Geometry, catTotals: number[]): void {
  const { ctx } = g;
  const grand = catTotals.reduce((a, b) => a + b, 0) || 1;
  const shares = largestRemainder(catTotals);
  // One decimals count along the row of headers.
  const print = labelFormat(catTotals, g.format);
  g.uBand.forEach(([u0, u1], c) => {
    const text = `${print(catTotals[c])} · ${shares[c]}%`;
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
