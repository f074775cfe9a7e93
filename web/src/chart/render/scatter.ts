// Scatter and bubble: one point per category; series 0 on x, series 1 on y,
// series 2 sizes the bubbles by area. Big bubbles are drawn first so small
// ones stay visible; point names are placed by the label placer.

import { GRID_COLOUR, ZERO_COLOUR, type RenderContext } from '../context';
import { niceScale, linear, stepDecimals } from '../axes';
import { formatNumber } from '../format';
import { lineHeight } from '../measure';
import { normaliseColour, seriesColour } from '../model';
import { box, type Box } from '../scene';
import { valueAxis } from '../axis_records';

export function renderScatter(ctx: RenderContext, region: Box): void {
  const { doc } = ctx;
  const bubble = doc.chartType === 'bubble';
  const [sx, sy, ss] = doc.data.series;
  if (!sx || !sy) {
    ctx.note('scatter needs two series: x and y');
    ctx.scene.plot = region;
    return;
  }
  const pts: { c: number; x: number; y: number; size: number }[] = [];
  doc.data.categories.forEach((_, c) => {
    const x = sx.values[c];
    const y = sy.values[c];
    if (typeof x !== 'number' || typeof y !== 'number') return;
    const size = bubble && ss && typeof ss.values[c] === 'number' ? Math.max(0, ss.values[c] as number) : 0;
    pts.push({ c, x, y, size });
  });
  const font = ctx.fonts.axis;
  const lh = lineHeight(font);
  const gap = ctx.px(8);
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const xAxis = doc.axes.domain;
  const yAxis = doc.axes.primaryRange;
  // Bubbles need room inside the axes: pad the data range before rounding.
  const padOf = (v: number[]) => (bubble ? (Math.max(...v) - Math.min(...v)) * 0.12 : 0);
  const xScale = niceScale(Math.min(...xs) - padOf(xs), Math.max(...xs) + padOf(xs), xAxis);
  const yScale = niceScale(Math.min(...ys) - padOf(ys), Math.max(...ys) + padOf(ys), yAxis);
  const xf = { ...xAxis.numberFormat, decimals: xAxis.numberFormat.decimals ?? stepDecimals(xScale.step) };
  const yf = { ...yAxis.numberFormat, decimals: yAxis.numberFormat.decimals ?? stepDecimals(yScale.step) };
  const yTitle = yAxis.title || sy.name;
  const xTitle = xAxis.title || sx.name;
  let plot = { ...region };
  if (yTitle && yAxis.titleVisible) {
    const node = ctx.add(ctx.textNode('axis:primaryRange:title', 'axisTitle', [ctx.wrap(yTitle, font, plot.w * 0.6, 1).lines[0]], plot.x, plot.y, font, ctx.colours.axis));
    ctx.placer.obstacle(node.id, node.box);
    plot = box(plot.x, plot.y + lh * 1.5 + ctx.px(6), plot.w, plot.h - lh * 1.5 - ctx.px(6));
  }
  const yw = Math.max(...yScale.ticks.map((t) => ctx.width(formatNumber(t, yf), font)));
  plot = box(plot.x + yw + gap, plot.y, plot.w - yw - gap, plot.h - lh - gap - (xTitle && xAxis.titleVisible ? lh + ctx.px(4) : 0));
  // Half a tick label of room on the right for the last x tick.
  const lastX = formatNumber(xScale.ticks[xScale.ticks.length - 1], xf);
  plot.w -= ctx.width(lastX, font) / 2;
  ctx.scene.plot = plot;
  const X = linear(xScale.domain, [plot.x, plot.x + plot.w]);
  const Y = linear(yScale.domain, [plot.y + plot.h, plot.y]);
  ctx.scene.axes = [
    valueAxis({ role: 'domain', direction: 'x', drawn: true, values: xs, scale: xScale, toPixel: X }),
    valueAxis({ role: 'primaryRange', direction: 'y', drawn: true, values: ys, scale: yScale, toPixel: Y }),
  ];
  yScale.ticks.forEach((t, i) => {
    const y = Y(t);
    ctx.add({ kind: 'line', id: `grid:${i}`, role: 'gridline', x1: plot.x, y1: y, x2: plot.x + plot.w, y2: y, stroke: Math.abs(t) < 1e-12 ? ZERO_COLOUR : GRID_COLOUR, strokeWidth: 1, box: box(plot.x, y, plot.w, 0) });
    const node = ctx.add(ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [formatNumber(t, yf)], plot.x - gap, y - lh / 2, font, ctx.colours.axis, 'end'));
    ctx.placer.obstacle(node.id, node.box);
  });
  xScale.ticks.forEach((t, i) => {
    const x = X(t);
    const node = ctx.add(ctx.textNode(`axis:domain:label:${i}`, 'axisLabel', [formatNumber(t, xf)], x, plot.y + plot.h + gap * 0.75, font, ctx.colours.axis, 'middle'));
    ctx.placer.obstacle(node.id, node.box);
  });
  ctx.add({ kind: 'line', id: 'axis:domain:line', role: 'axisLine', x1: plot.x, y1: plot.y + plot.h, x2: plot.x + plot.w, y2: plot.y + plot.h, stroke: ZERO_COLOUR, strokeWidth: 1, box: box(plot.x, plot.y + plot.h, plot.w, 0) });
  if (xTitle && xAxis.titleVisible) {
    const node = ctx.add(ctx.textNode('axis:domain:title', 'axisTitle', [ctx.wrap(xTitle, font, plot.w, 1).lines[0]], plot.x + plot.w, plot.y + plot.h + lh + gap, font, ctx.colours.axis, 'end'));
    ctx.placer.obstacle(node.id, node.box);
  }
  const rmax = Math.min(plot.w, plot.h) * 0.09;
  const vmax = Math.max(...pts.map((p) => p.size), 0) || 1;
  const baseColour = seriesColour(doc, 0);
  const radius = (p: { size: number }) => (bubble ? Math.max(ctx.px(3), rmax * Math.sqrt(p.size / vmax)) : (sy.scatter?.diameter ?? ctx.px(10)) / 2);
  const order = [...pts].sort((a, b) => radius(b) - radius(a));
  for (const p of order) {
    const r = radius(p);
    const colour = normaliseColour(sy.categoryColors?.[String(p.c)]) ?? normaliseColour(sx.categoryColors?.[String(p.c)]) ?? baseColour;
    const x = X(p.x);
    const y = Y(p.y);
    const shape = bubble ? 'circle' : sy.scatter?.shape ?? 'circle';
    const data = { category: p.c, value: p.size || p.y };
    if (shape === 'circle') ctx.add({ kind: 'circle', id: `point:${p.c}`, role: 'point', cx: x, cy: y, r, fill: colour, opacity: bubble ? 0.85 : 1, stroke: '#FFFFFF', strokeWidth: 1, box: box(x - r, y - r, 2 * r, 2 * r), data });
    else ctx.add({ kind: 'path', id: `point:${p.c}`, role: 'point', d: markerPath(shape, x, y, r), fill: colour, stroke: '#FFFFFF', strokeWidth: 1, box: box(x - r, y - r, 2 * r, 2 * r), data });
    // Points are obstacles for other points' names.
    if (!bubble) ctx.placer.obstacle(`point:${p.c}`, box(x - r, y - r, 2 * r, 2 * r));
  }
  if (!doc.dataLabels.visible) return;
  for (const p of order) {
    const r = radius(p);
    const x = X(p.x);
    const y = Y(p.y);
    const name = doc.data.categories[p.c];
    const g = ctx.px(4);
    const inside = bubble && r * 2 > ctx.width(name, ctx.fonts.dataLabel) + ctx.px(8);
    ctx.placer.request({
      id: `label:${p.c}`, role: 'dataLabel', text: name, font: ctx.fonts.dataLabel, color: '#1A1A1A', priority: bubble ? 40 + p.size / vmax * 20 : 50,
      halo: '#FFFFFF',
      candidates: [
        ...(inside ? [{ name: 'inside', x, y, align: 'middle' as const, valign: 'middle' as const, color: '#FFFFFF', halo: null }] : []),
        { name: 'right', x: x + r + g, y, align: 'start', valign: 'middle' },
        { name: 'above', x, y: y - r - g, align: 'middle', valign: 'bottom' },
        { name: 'left', x: x - r - g, y, align: 'end', valign: 'middle' },
        { name: 'below', x, y: y + r + g, align: 'middle', valign: 'top' },
      ],
      data: { category: p.c },
    });
  }
}

// Markers of the same area as the circle of radius r.
function markerPath(shape: 'square' | 'triangle' | 'diamond', x: number, y: number, r: number): string {
  if (shape === 'square') {
    const h = (r * Math.sqrt(Math.PI)) / 2;
    return `M${x - h},${y - h}H${x + h}V${y + h}H${x - h}Z`;
  }
  if (shape === 'diamond') {
    const h = r * Math.sqrt(Math.PI / 2);
    return `M${x},${y - h}L${x + h},${y}L${x},${y + h}L${x - h},${y}Z`;
  }
  const side = r * Math.sqrt((4 * Math.PI) / Math.sqrt(3));
  const height = (side * Math.sqrt(3)) / 2;
  return `M${x},${y - (2 * height) / 3}L${x + side / 2},${y + height / 3}L${x - side / 2},${y + height / 3}Z`;
}
