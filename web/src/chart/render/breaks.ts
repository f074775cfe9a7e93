// Axis breaks: an interval of the primary value axis that is cut out, so
// one tall bar does not flatten the rest. Values above the break move down
// by its length; the break is marked by two parallel strokes with a white
// gap across every bar that passes through it and across the axis.

import type { ChartDocument } from '../model';
import { budgetTicks, TICK_BUDGET, type ValueScale } from '../axes';
import { box } from '../scene';
import { columnExtents, type Geometry } from './cartesian/geometry';
import { maxOf, minOf } from '../extent';
import type { BreakMapper, BreakSpan } from './break_mapper';

export type { BreakMapper, BreakSpan } from './break_mapper';

const BREAK_TYPES = new Set(['clusteredBar', 'stackedBar', 'barMekko', 'waterfall', 'line', 'combo']);

// The tops of the marks, so a break can be kept from hiding one.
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

// Every break of the document, in value order, each cut out of the axis.
export function breakMapper(doc: ChartDocument, type: string): BreakMapper | null {
  if (!doc.axisBreaks.length) return null;
  if (!BREAK_TYPES.has(type)) return null;
  const tops = markTops(doc);
  const spans: BreakSpan[] = [];
  for (const b of [...doc.axisBreaks].sort((x, y) => x.domainStart - y.domainStart)) {
    let start = b.domainStart;
    let end = b.domainEnd;
    // Overlapping breaks: the later one starts where the earlier ended.
    const prev = spans[spans.length - 1];
    if (prev && start < prev.end) start = prev.end;
    // Never hide where a mark ends: pull the end below any top inside the gap.
    for (const t of tops) if (t > start && t < end) end = t - (t - start) * 0.1;
    if (!(end > start) || start < 0) continue;
    spans.push({ id: b.id, start, end, gapPixels: Math.min(12, Math.max(3, b.gapPixels)), style: b.style, coverageMode: b.coverageMode });
  }
  if (!spans.length) return null;
  const compress = (v: number) => {
    let out = v;
    for (const s of spans) {
      if (v >= s.end) out -= s.end - s.start;
      else if (v > s.start) out -= v - s.start;
    }
    return out;
  };
  const expand = (c: number) => {
    let v = c;
    for (const s of spans) if (v > s.start) v += s.end - s.start;
    return v;
  };
  return {
    spans, compress, expand,
    ticks(scale, _max) {
      // Ticks are multiples of the step in true values on each unbroken
      // stretch, kept a quarter step clear of every break. Each stretch is
      // ticked by itself: a break that cuts out a long interval would
      // otherwise have the whole of it counted through, step by step.
      const step = scale.step;
      const out: number[] = [];
      let from = expand(scale.domain[0]);
      const top = expand(scale.domain[1]);
      for (const sp of [...spans.filter((sp) => sp.end > from && sp.start < top), null]) {
        const to = sp ? Math.min(sp.start, top) : top;
        for (const real of budgetTicks(from, to, step).ticks) {
          const c = compress(real);
          if (c < scale.domain[0] - 1e-9 || c > scale.domain[1] + 1e-9) continue;
          // Too close to a break's marks (and not the value it starts at).
          if (spans.some((b) => Math.abs(real - b.start) > 1e-9 && Math.abs(c - compress(b.start)) < step * 0.25)) continue;
          if (out.some((o) => Math.abs(o - c) < step * 0.25)) continue;
          out.push(c);
          if (out.length >= TICK_BUDGET) return out;
        }
        if (sp) from = sp.end;
      }
      return out;
    },
  };
}

// Marks for every break: two parallel strokes (or waves) with a gap cut in
// the background colour, across each bar the break passes through and the
// value axis ("local", the default on bars), or across the whole plot
// ("fullWidth", the default on lines). Both orientations.
export function drawBreakMarks(g: Geometry): void {
  const br = g.breaks;
  if (!br) return;
  const { ctx, plot } = g;
  const bg = ctx.background;
  const stroke = ctx.zeroColour;
  const lineOnly = g.bars.length === 0;
  br.spans.forEach((span, k) => {
    const at = g.v(span.start);
    const gap = span.gapPixels * ctx.s;
    const mode = span.coverageMode ?? (lineOnly ? 'fullWidth' : 'local');
    // Spans across the category axis: [from, to] in pixels.
    const spans: [number, number][] = [];
    const uLo = g.horizontal ? plot.y : plot.x;
    const uHi = g.horizontal ? plot.y + plot.h : plot.x + plot.w;
    if (mode === 'fullWidth') spans.push([uLo - ctx.px(8), uHi + ctx.px(4)]);
    else {
      const seen = new Set<number>();
      const columns = columnExtents(g.bars);
      for (const b of g.bars) {
        const top = Math.max(b.v0, b.v1);
        const bottom = Math.min(b.v0, b.v1);
        if (top > span.start && bottom < span.start && !seen.has(b.c)) {
          seen.add(b.c);
          const col = columns.get(b.c)!;
          spans.push([col.u0 - ctx.px(4), col.u1 + ctx.px(4)]);
        }
      }
      for (const l of g.lines) for (const p of l.pts) if (p && Math.abs((g.horizontal ? p[0] : p[1]) - at) < 1) {
        const u = g.horizontal ? p[1] : p[0];
        spans.push([u - ctx.px(8), u + ctx.px(8)]);
      }
      // The value axis itself: at the plot's left edge, or its bottom when
      // horizontal; on the other edge when the axis is moved there.
      const axisAt = g.horizontal !== g.valueAxisFar ? uHi : uLo;
      spans.push([axisAt - ctx.px(8), axisAt + ctx.px(8)]);
    }
    spans.forEach(([u0, u1], i) => {
      const { fillD, strokeD, bounds } = breakShape(span.style, at, gap, u0, u1, ctx.px(6), g.horizontal);
      ctx.add({ kind: 'path', id: `break:${span.id}:${i}`, role: 'axisBreak', d: fillD, fill: bg, box: bounds });
      ctx.add({ kind: 'path', id: `break:${span.id}:${i}:strokes`, role: 'axisBreak', d: strokeD, fill: 'none', stroke, strokeWidth: 1, box: bounds });
    });
    void k;
  });
}

// A break's shape in value (p) and category (u) pixels: the band between
// two parallel edges, straight and slanted (slashPair) or wavy (wave).
// A bar cut at a pinned end is marked with the same shape.
export function breakShape(style: 'wave' | 'slashPair', at: number, gap: number, u0: number, u1: number, slant: number, horizontal: boolean) {
  const pt = (u: number, p: number) => (horizontal ? `${p.toFixed(2)},${u.toFixed(2)}` : `${u.toFixed(2)},${p.toFixed(2)}`);
  // Value pixels grow downwards on a vertical axis, rightwards on a horizontal one.
  const sign = horizontal ? 1 : -1;
  const edge = (offset: number): [number, number][] => {
    const base = at - (sign * gap) / 2 + sign * offset;
    if (style === 'slashPair') return [[u0, base - (sign * slant) / 2], [u1, base + (sign * slant) / 2]];
    const pts: [number, number][] = [];
    const steps = Math.max(4, Math.round((u1 - u0) / 3));
    const wave = Math.max(4, slant * 2.4);
    for (let i = 0; i <= steps; i++) {
      const u = u0 + ((u1 - u0) * i) / steps;
      pts.push([u, base + Math.sin(((u - u0) / wave) * Math.PI * 2) * (slant / 3)]);
    }
    return pts;
  };
  const a = edge(0);
  const b = edge(gap);
  const fillD = 'M' + a.map(([u, p]) => pt(u, p)).join('L') + 'L' + [...b].reverse().map(([u, p]) => pt(u, p)).join('L') + 'Z';
  const strokeD = 'M' + a.map(([u, p]) => pt(u, p)).join('L') + 'M' + b.map(([u, p]) => pt(u, p)).join('L');
  const ps = [...a, ...b].map(([, p]) => p);
  const pMin = minOf(ps);
  const pMax = maxOf(ps);
  const bounds = horizontal ? box(pMin, u0, pMax - pMin, u1 - u0) : box(u0, pMin, u1 - u0, pMax - pMin);
  return { fillD, strokeD, bounds };
}
