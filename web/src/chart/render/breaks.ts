// Axis breaks: an interval of the primary value axis that is cut out, so
// one tall bar does not flatten the rest. Values above the break move down
// by its length; the break is marked by two parallel strokes with a white
// gap across every bar that passes through it and across the axis.

import type { ChartDocument } from '../model';
import type { ValueScale } from '../axes';
import { box } from '../scene';
import type { Geometry } from './cartesian';

export interface BreakMapper {
  start: number;
  end: number;
  gapPixels: number;
  style: 'wave' | 'slashPair';
  id: string;
  compress(v: number): number;
  expand(v: number): number;
  ticks(scale: ValueScale, max: number): number[];
}

const BREAK_TYPES = new Set(['clusteredBar', 'stackedBar', 'barMekko', 'waterfall', 'line', 'combo']);

// The tops of the marks, so the break can be kept from hiding one.
function markTops(doc: ChartDocument): number[] {
  const tops: number[] = [];
  const stacked = doc.chartType === 'stackedBar' || doc.chartType === 'barMekko';
  doc.data.categories.forEach((_, c) => {
    let sum = 0;
    doc.data.series.forEach((s, i) => {
      if (doc.chartType === 'barMekko' && i === 0) return;
      const v = s.values[c];
      if (typeof v !== 'number') return;
      sum += v;
      tops.push(stacked ? sum : v);
    });
    if (stacked || doc.chartType === 'waterfall') tops.push(sum);
  });
  return tops;
}

export function breakMapper(doc: ChartDocument, type: string): BreakMapper | null {
  if (!doc.axisBreaks.length) return null;
  if (!BREAK_TYPES.has(type)) return null;
  const b = [...doc.axisBreaks].sort((x, y) => x.domainStart - y.domainStart)[0];
  let start = b.domainStart;
  let end = b.domainEnd;
  // Never hide where a mark ends: pull the end below any top inside the gap.
  for (const t of markTops(doc)) if (t > start && t < end) end = t - (t - start) * 0.1;
  if (!(end > start) || start < 0) return null;
  const cut = end - start;
  return {
    start, end, gapPixels: Math.min(12, Math.max(3, b.gapPixels)), style: b.style, id: b.id,
    compress: (v) => (v <= start ? v : v >= end ? v - cut : start),
    expand: (v) => (v <= start ? v : v + cut),
    ticks(scale, _max) {
      const step = scale.step;
      const out: number[] = [];
      for (const t of scale.ticks) {
        if (t <= start - step * 0.25) out.push(t);
        else if (t >= start + step * 0.25) {
          // Above the break: ticks that are multiples of the step in true values.
          const real = Math.ceil((t + cut) / step - 1e-9) * step;
          const back = real - cut;
          if (back > start + step * 0.25 && back <= scale.domain[1] + 1e-9 && !out.includes(back)) out.push(back);
        }
      }
      return out;
    },
  };
}

export function drawBreakMarks(g: Geometry): void {
  const br = g.breaks;
  if (!br) return;
  const { ctx, plot } = g;
  const at = g.v(br.start);
  const gap = br.gapPixels * ctx.s;
  const slant = ctx.px(6);
  const bg = '#FFFFFF';
  const stroke = '#404040';
  const spans: [number, number][] = [];
  const seen = new Set<string>();
  for (const b of g.bars) {
    const top = Math.max(b.v0, b.v1);
    const bottom = Math.min(b.v0, b.v1);
    const key = `${b.c}`;
    if (top > br.start && bottom < br.start && !seen.has(key)) {
      seen.add(key);
      const cols = g.bars.filter((x) => x.c === b.c);
      spans.push([Math.min(...cols.map((x) => x.u0)) - ctx.px(4), Math.max(...cols.map((x) => x.u1)) + ctx.px(4)]);
    }
  }
  for (const l of g.lines) for (const p of l.pts) if (p && Math.abs(p[1] - at) < 1) spans.push([p[0] - ctx.px(8), p[0] + ctx.px(8)]);
  spans.push([plot.x - ctx.px(8), plot.x + ctx.px(8)]);
  spans.forEach(([x0, x1], i) => {
    if (g.horizontal) return;
    const y0 = at + gap / 2;
    const y1 = at - gap / 2;
    const d = `M${x0},${y0 + slant / 2}L${x1},${y0 - slant / 2}L${x1},${y1 - slant / 2}L${x0},${y1 + slant / 2}Z`;
    ctx.add({ kind: 'path', id: `break:${br.id}:${i}`, role: 'axisBreak', d, fill: bg, box: box(x0, y1 - slant / 2, x1 - x0, gap + slant) });
    const lines = `M${x0},${y0 + slant / 2}L${x1},${y0 - slant / 2}M${x0},${y1 + slant / 2}L${x1},${y1 - slant / 2}`;
    ctx.add({ kind: 'path', id: `break:${br.id}:${i}:strokes`, role: 'axisBreak', d: lines, fill: 'none', stroke, strokeWidth: 1, box: box(x0, y1 - slant / 2, x1 - x0, gap + slant) });
  });
}
