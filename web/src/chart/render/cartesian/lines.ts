// Lines, on their own or over a combo's bars: paths against their own value
// axis, points for few categories, labels above or below the points the
// label rule (label_rule.ts) picks, each tied to a marker.

import { line as d3line } from 'd3-shape';
import type { RenderContext } from '../../context';
import { labelFormat, type LabelPrinter } from '../../format';
import type { Reprint } from '../../labels';
import type { ChartDocument } from '../../model';
import { box, type Box } from '../../scene';
import { lineHeight } from '../../measure';
import type { Geometry } from './geometry';
import { composeLabel, customTexts, labelFont, valueInEveryLabel, valueMeasure } from './label_text';
import { keyPoints, labelExtent, labelledPoints, perPoint } from './label_rule';
import { val, type SeriesPlan } from './plans';

// Draws every line series and returns its points; each line is an obstacle
// the labels keep clear of.
export function drawLines(ctx: RenderContext, linePlans: SeriesPlan[], plot: Box, v: (value: number) => number, v2: ((value: number) => number) | null, uCentre: number[]): Geometry['lines'] {
  const { doc } = ctx;
  const horizontal = doc.layout.orientation === 'horizontal';
  const n = uCentre.length;
  const lines: Geometry['lines'] = [];
  for (const p of linePlans) {
    if (p.kind !== 'line') continue;
    const scaleFor = p.secondary && v2 ? v2 : v;
    const pts: ([number, number] | null)[] = [];
    for (let c = 0; c < n; c++) {
      const value = val(doc, p.index, c);
      pts.push(value === null ? null : horizontal ? [scaleFor(value), uCentre[c]] : [uCentre[c], scaleFor(value)]);
    }
    const style = doc.data.series[p.index]?.line ?? {};
    const labels = doc.dataLabels.visible ? lineLabelTexts(ctx, p, uCentre) : null;
    lines.push({ plan: p, pts, labels: labels ?? undefined });
    const width = style.width ?? ctx.px(3);
    const d = d3line<[number, number] | null>().defined((q) => q !== null).x((q) => q![0]).y((q) => q![1])(pts) ?? '';
    const dash = style.dashStyle === 'dashed' ? [width * 3, width * 2] : style.dashStyle === 'dotted' ? [width, width * 1.5] : undefined;
    ctx.add({ kind: 'path', id: `line:${p.index}`, role: 'line', d, fill: 'none', stroke: p.colour, strokeWidth: width, dash, lineJoin: 'round', lineCap: 'round', box: box(plot.x, plot.y, plot.w, plot.h), data: { series: p.index } });
    // Labels keep clear of the line: its path as a chain of small boxes. A
    // step no wider than the stroke along the categories is one box, so a
    // long series gives one box a value, however far its steps swing.
    for (let c = 0; c + 1 < pts.length; c++) {
      const a = pts[c];
      const b = pts[c + 1];
      if (!a || !b) continue;
      const along = horizontal ? 1 : 0;
      if (Math.abs(b[along] - a[along]) <= width) {
        const x = Math.min(a[0], b[0]) - width / 2;
        const y = Math.min(a[1], b[1]) - width / 2;
        ctx.placer.obstacle(`line:${p.index}`, box(x, y, Math.abs(b[0] - a[0]) + width, Math.abs(b[1] - a[1]) + width));
        continue;
      }
      const steps = Math.max(1, Math.ceil(Math.hypot(b[0] - a[0], b[1] - a[1]) / ctx.px(6)));
      for (let k = 0; k <= steps; k++) {
        const x = a[0] + ((b[0] - a[0]) * k) / steps;
        const y = a[1] + ((b[1] - a[1]) * k) / steps;
        ctx.placer.obstacle(`line:${p.index}`, box(x - width / 2, y - width / 2, width, width));
      }
    }
    const drawPoints = style.drawPoints ?? n <= 12;
    // Without markers, a labelled point still gets one to tie its label to,
    // and a point alone between gaps (no line to draw) is a full marker.
    const lone = (c: number) => !pts[c - 1] && !pts[c + 1];
    const marked = (c: number) => drawPoints || lone(c) || !!labels?.has(c);
    if (style.drawPoints !== false) {
      pts.forEach((q, c) => {
        if (!q || !marked(c)) return;
        ctx.add({ kind: 'circle', id: `point:${c}:${p.index}`, role: 'point', cx: q[0], cy: q[1], r: ctx.px(4.5), fill: p.colour, stroke: ctx.background, strokeWidth: ctx.px(1.5), box: box(q[0] - ctx.px(4.5), q[1] - ctx.px(4.5), ctx.px(9), ctx.px(9)), data: { category: c, series: p.index, value: val(doc, p.index, c) ?? undefined } });
      });
    }
  }
  return lines;
}

// Each point's label text, for the points the label rule keeps.
function lineLabelTexts(ctx: RenderContext, plan: SeriesPlan, uCentre: number[]): Map<number, string> {
  const { doc } = ctx;
  const values = uCentre.map((_, c) => val(doc, plan.index, c));
  const finite = values.filter((x): x is number => x !== null);
  const fmt = plan.secondary ? doc.axes.secondaryRange.numberFormat : doc.axes.primaryRange.numberFormat;
  const print = labelFormat(finite, fmt);
  const customs = customTexts(doc);
  const textOf = perPoint(values.length, (c) => {
    const value = values[c];
    return value === null ? '' : composeLabel(doc, plan.index, c, print(value), null, customs) ?? '';
  });
  const font = labelFont(ctx);
  const horizontal = doc.layout.orientation === 'horizontal';
  const size = perPoint(values.length, (c) => labelExtent(ctx, textOf(c), font, horizontal));
  const labelled = valueInEveryLabel(doc) ? values : values.map((v, c) => (v !== null && textOf(c) ? v : null));
  const keep = labelledPoints(labelled, uCentre, size, ctx.px(4));
  return new Map([...keep].map((c) => [c, textOf(c)]));
}

export function lineLabels(g: Geometry, doc: ChartDocument): void {
  const { ctx } = g;
  const font = labelFont(ctx);
  const pad = ctx.px(6);
  const customs = customTexts(doc);
  for (const { plan, pts, labels } of g.lines) {
    const role = plan.secondary ? 'secondaryRange' : 'primaryRange';
    const measure = valueMeasure(ctx, role, doc.axes[role].numberFormat);
    const values = pts.map((_, c) => val(doc, plan.index, c));
    const keys = keyPoints(values.map((v, c) => (labels?.has(c) ? v : null)));
    pts.forEach((q, c) => {
      const value = values[c];
      const text = labels?.get(c);
      if (!q || value === null || !text) return;
      const extreme = keys.has(c);
      ctx.placer.request({
        id: `label:${c}:${plan.index}`, role: 'dataLabel', text, font, color: ctx.colours.dataLabel ?? ctx.colours.text, priority: extreme ? 60 : 40,
        optionalIn: extreme ? undefined : `line:${plan.index}`,
        halo: ctx.background,
        candidates: [
          ...(g.horizontal
            ? [
              { name: 'right', x: q[0] + pad, y: q[1], align: 'start' as const, valign: 'middle' as const },
              { name: 'left', x: q[0] - pad, y: q[1], align: 'end' as const, valign: 'middle' as const },
            ]
            : [
              { name: 'above', x: q[0], y: q[1] - pad, align: 'middle' as const, valign: 'bottom' as const },
              { name: 'below', x: q[0], y: q[1] + pad, align: 'middle' as const, valign: 'top' as const },
            ]),
        ],
        data: { category: c, series: plan.index, value },
        // Printed again by its axis' measure once the labels drawn are known.
        reprint: { measure, value, text: (print: LabelPrinter) => composeLabel(doc, plan.index, c, print(value), null, customs) ?? '' } as Reprint,
      });
    });
  }
}
