// Scatter and bubble: one point per category; series 0 on x, series 1 on y,
// series 2 sizes the bubbles by area. Big bubbles are drawn first so small
// ones stay visible; point names are placed by the label placer.

import { textOn, type RenderContext } from '../context';
import { niceScale, linear } from '../axes';
import { levelFormat, raisedDecimalsNote, tickFormat } from '../tick_text';
import { lineStretch } from './line_stretch';
import { formatNumber, type LabelPrinter } from '../format';
import type { Candidate, Reprint } from '../labels';
import { lineHeight } from '../measure';
import { contrastRatio, dataLabelFormat, normaliseColour, seriesColourList, sizeLabelFormat, type ChartDocument } from '../model';
import type { LegendEntry } from '../frame';
import { casingColour, casingNode, levelLabelRoom } from './annotations';
import { box, type Box, type CircleNode } from '../scene';
import { DENSE_MARKS } from '../svg';
import { valueAxis } from '../axis_records';
import { customTexts, valueMeasure } from './cartesian/label_text';
import { keyPoints } from './cartesian/label_rule';
import { maxOf, minOf } from '../extent';

// The sets of points: scatter plots every visible series after the first
// against it (x); a bubble chart is one set, series 2 sizing the bubbles.
function pointSets(doc: ChartDocument, background: string): { s: number; colour: string; shape: Shape; diameter: number | undefined }[] {
  const bubble = doc.chartType === 'bubble';
  const [sx] = doc.data.series;
  if (!sx || sx.visible === false) return [];
  const colours = seriesColourList(doc, background);
  const ys = bubble ? [1] : doc.data.series.map((_, i) => i).filter((i) => i >= 1);
  return ys
    .filter((i) => doc.data.series[i] && doc.data.series[i].visible !== false)
    .map((i, k) => ({ s: i, colour: colours[bubble ? 0 : k], shape: doc.data.series[i].scatter?.shape ?? 'circle', diameter: doc.data.series[i].scatter?.diameter }));
}

export function scatterLegend(doc: ChartDocument, background: string): LegendEntry[] {
  if (doc.chartType === 'bubble') return [];
  const sets = pointSets(doc, background);
  if (sets.length < 2) return [];
  return sets.map((p) => ({ key: String(p.s), label: doc.data.series[p.s].name, colour: p.colour, shape: 'circle' as const }));
}

type Shape = 'circle' | 'square' | 'triangle' | 'diamond';

export function renderScatter(ctx: RenderContext, region: Box): void {
  const { doc } = ctx;
  const bubble = doc.chartType === 'bubble';
  const [sx, , ss] = doc.data.series;
  const sets = pointSets(doc, ctx.background);
  if (!sx || doc.data.series.length < 2) {
    ctx.note('scatter needs two series: x and y');
    ctx.scene.plot = region;
    return;
  }
  if (!sets.length) ctx.note('every series of points is hidden');
  const pts: { c: number; s: number; x: number; y: number; size: number }[] = [];
  for (const set of sets) {
    const sy = doc.data.series[set.s];
    doc.data.categories.forEach((_, c) => {
      const x = sx.values[c];
      const y = sy.values[c];
      if (typeof x !== 'number' || typeof y !== 'number') return;
      const size = bubble && ss && typeof ss.values[c] === 'number' ? Math.max(0, ss.values[c] as number) : 0;
      pts.push({ c, s: set.s, x, y, size });
    });
  }
  const xAxis = doc.axes.domain;
  const yAxis = doc.axes.primaryRange;
  const xFont = ctx.axisFont(xAxis);
  const yFont = ctx.axisFont(yAxis);
  const xColour = ctx.axisColour(xAxis);
  const yColour = ctx.axisColour(yAxis);
  const lhx = lineHeight(xFont);
  const lhy = lineHeight(yFont);
  const gap = ctx.px(8);
  const xs = pts.length ? pts.map((p) => p.x) : [0, 1];
  const ys = pts.length ? pts.map((p) => p.y) : [0, 1];
  // Bubbles need room inside the axes: pad the data range before rounding.
  const padOf = (v: number[]) => (bubble ? (maxOf(v) - minOf(v)) * 0.12 : 0);
  const xScale = niceScale(minOf(xs) - padOf(xs), maxOf(xs) + padOf(xs), xAxis);
  // Reference lines are read against the y axis as the points are: an
  // automatic axis reaches them.
  const levels: number[] = [];
  for (const a of doc.annotations) if (a.kind === 'horizontalLine' && a.value !== undefined && Number.isFinite(a.value)) levels.push(a.value);
  const yScale = niceScale(minOf(levels, minOf(ys) - padOf(ys)), maxOf(levels, maxOf(ys) + padOf(ys)), yAxis);
  const yStretch = levels.length ? lineStretch(doc.annotations, niceScale(minOf(ys) - padOf(ys), maxOf(ys) + padOf(ys), yAxis).domain, yScale.domain) : undefined;
  const xf = tickFormat(xAxis.numberFormat, xScale.step);
  const yf = tickFormat(yAxis.numberFormat, yScale.step);
  for (const [role, axis, step] of [['domain', xAxis, xScale.step], ['primaryRange', yAxis, yScale.step]] as const) {
    const note = axis.visible && axis.labelsVisible ? raisedDecimalsNote(role, axis.numberFormat, step, false, axis.tickInterval === step) : null;
    if (note) ctx.note(note);
  }
  const firstY = doc.data.series[sets[0]?.s ?? 1];
  const yTitle = yAxis.title || (sets.length === 1 ? firstY?.name ?? '' : '');
  const xTitle = xAxis.title || sx.name;
  const showX = xAxis.visible;
  const showY = yAxis.visible;
  const xLabels = showX && xAxis.labelsVisible;
  const yLabels = showY && yAxis.labelsVisible;
  let plot = { ...region };
  if (yTitle && yAxis.titleVisible && showY) {
    const node = ctx.add(ctx.textNode('axis:primaryRange:title', 'axisTitle', [ctx.wrap(yTitle, yFont, plot.w * 0.6, 1).lines[0]], plot.x, plot.y, yFont, yColour));
    ctx.placer.obstacle(node.id, node.box);
    plot = box(plot.x, plot.y + lhy * 1.5 + ctx.px(6), plot.w, plot.h - lhy * 1.5 - ctx.px(6));
  }
  const yw = yLabels ? Math.max(0, ...yScale.ticks.map((t) => ctx.width(formatNumber(t, yf), yFont))) + gap : 0;
  const xTitleShown = !!xTitle && xAxis.titleVisible && showX;
  plot = box(plot.x + yw, plot.y, plot.w - yw, plot.h - (xLabels ? lhx + gap : 0) - (xTitleShown ? lhx + ctx.px(4) : 0));
  // Half a tick label of room on the right for the last x tick.
  if (xLabels) plot.w -= ctx.width(formatNumber(xScale.ticks[xScale.ticks.length - 1], xf), xFont) / 2;
  // Room right of the plot for the values of level lines.
  const levelOf = (value: number) => formatNumber(value, levelFormat(yAxis.numberFormat, yScale.step, value));
  const levelRoom = levelLabelRoom(ctx, (a) => levelOf(a.value), () => yScale.domain);
  plot.w -= levelRoom;
  const pm = doc.layout.plotMargins;
  if (pm.left !== null) plot = box(pm.left, plot.y, plot.x + plot.w - pm.left, plot.h);
  if (pm.top !== null) plot = box(plot.x, pm.top, plot.w, plot.y + plot.h - pm.top);
  if (pm.right !== null) plot = box(plot.x, plot.y, doc.canvas.width - pm.right - plot.x, plot.h);
  if (pm.bottom !== null) plot = box(plot.x, plot.y, plot.w, doc.canvas.height - pm.bottom - plot.y);
  ctx.scene.plot = plot;
  const X = linear(xScale.domain, [plot.x, plot.x + plot.w]);
  const Y = linear(yScale.domain, [plot.y + plot.h, plot.y]);
  ctx.scene.axes = [
    valueAxis({ role: 'domain', direction: 'x', drawn: xLabels, values: xs, scale: xScale, toPixel: X }),
    valueAxis({ role: 'primaryRange', direction: 'y', drawn: yLabels, values: ys, scale: yScale, toPixel: Y, lineStretch: yStretch }),
  ];
  // Points past an end the caller pinned have no place on the plot: they
  // are not drawn, and check_chart counts them against their axis.
  // Within a hair of the span: an automatic end is rounded to its step
  // (an automatic axis holds every point; only a pinned one leaves some out).
  const within = (value: number, domain: [number, number]) => {
    const slack = Math.abs(domain[1] - domain[0]) * 1e-9;
    return value >= Math.min(domain[0], domain[1]) - slack && value <= Math.max(domain[0], domain[1]) + slack;
  };
  const pinned = [xAxis.min, xAxis.max, yAxis.min, yAxis.max].some((end) => end !== null);
  if (pinned) {
    let kept = 0;
    for (let i = 0; i < pts.length; i++) if (within(pts[i].x, xScale.domain) && within(pts[i].y, yScale.domain)) pts[kept++] = pts[i];
    pts.length = kept;
  }
  yScale.ticks.forEach((t, i) => {
    const y = Y(t);
    const zero = Math.abs(t) < 1e-12;
    if (yAxis.gridlines || (zero && showY)) ctx.add({ kind: 'line', id: `grid:${i}`, role: zero && showY ? 'axisLine' : 'gridline', x1: plot.x, y1: y, x2: plot.x + plot.w, y2: y, stroke: zero ? ctx.zeroColour : ctx.gridColour, strokeWidth: 1, box: box(plot.x, y, plot.w, 0) });
    if (!yLabels) return;
    const node = ctx.add(ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [formatNumber(t, yf)], plot.x - gap, y - lhy / 2, yFont, yColour, 'end'));
    ctx.placer.obstacle(node.id, node.box);
  });
  xScale.ticks.forEach((t, i) => {
    const x = X(t);
    if (xAxis.gridlines) ctx.add({ kind: 'line', id: `grid:domain:${i}`, role: 'gridline', x1: x, y1: plot.y, x2: x, y2: plot.y + plot.h, stroke: Math.abs(t) < 1e-12 ? ctx.zeroColour : ctx.gridColour, strokeWidth: 1, box: box(x, plot.y, 0, plot.h) });
    if (!xLabels) return;
    const text = formatNumber(t, xf);
    // A first tick at the corner starts at the axis instead of straddling
    // it, so it never meets the value axis' lowest label.
    const atCorner = x - ctx.width(text, xFont) / 2 < plot.x - gap / 2;
    const node = ctx.add(ctx.textNode(`axis:domain:label:${i}`, 'axisLabel', [text], x, plot.y + plot.h + gap * 0.75, xFont, xColour, atCorner ? 'start' : 'middle'));
    ctx.placer.obstacle(node.id, node.box);
  });
  if (showX) {
    const stroke = normaliseColour(xAxis.axisLineColor) ?? ctx.zeroColour;
    const width = xAxis.axisLineWidth ?? 1;
    ctx.add({ kind: 'line', id: 'axis:domain:line', role: 'axisLine', x1: plot.x, y1: plot.y + plot.h, x2: plot.x + plot.w, y2: plot.y + plot.h, stroke, strokeWidth: width, box: box(plot.x, plot.y + plot.h, plot.w, 0) });
  }
  if (showY && (yAxis.axisLineColor !== null || yAxis.axisLineWidth !== null || yAxis.tickMarks)) {
    const stroke = normaliseColour(yAxis.axisLineColor) ?? ctx.zeroColour;
    ctx.add({ kind: 'line', id: 'axis:primaryRange:line', role: 'axisLine', x1: plot.x, y1: plot.y, x2: plot.x, y2: plot.y + plot.h, stroke, strokeWidth: yAxis.axisLineWidth ?? 1, box: box(plot.x, plot.y, 0, plot.h) });
  }
  if (xTitleShown) {
    const node = ctx.add(ctx.textNode('axis:domain:title', 'axisTitle', [ctx.wrap(xTitle, xFont, plot.w, 1).lines[0]], plot.x + plot.w, plot.y + plot.h + (xLabels ? lhx + gap : ctx.px(4)), xFont, xColour, 'end'));
    ctx.placer.obstacle(node.id, node.box);
  }
  const rmax = Math.min(plot.w, plot.h) * 0.09;
  const vmax = Math.max(maxOf(pts.map((p) => p.size)), 0) || 1;
  const setBySeries = new Map<number, (typeof sets)[number]>();
  for (const set of sets) if (!setBySeries.has(set.s)) setBySeries.set(set.s, set);
  const setOf = (s: number) => setBySeries.get(s)!;
  const radius = (p: { size: number; s: number }) => (bubble ? Math.max(ctx.px(3), rmax * Math.sqrt(p.size / vmax)) : (setOf(p.s).diameter ?? ctx.px(10)) / 2);
  const idOf = (p: { c: number; s: number }) => (p.s === 1 ? `${p.c}` : `${p.c}:${p.s}`);
  const ownColour = (p: { c: number; s: number }) => normaliseColour(doc.data.series[p.s].categoryColors?.[String(p.c)]) ?? normaliseColour(sx.categoryColors?.[String(p.c)]);
  const colourOf = (p: { c: number; s: number }) => ownColour(p) ?? setOf(p.s).colour;
  const customs = customTexts(doc);
  // The points the caller singled out, by a colour of their own or a text
  // of their own, are what the slide is about: drawn above the rest, so
  // that no other point covers them.
  const singledOut = (p: { c: number; s: number }) => ownColour(p) !== null || customs(p.s, p.c) !== undefined;
  const rest: typeof pts = [];
  const raised: typeof pts = [];
  for (const p of pts) (singledOut(p) ? raised : rest).push(p);
  const bySize = (a: { size: number; s: number }, b: { size: number; s: number }) => radius(b) - radius(a);
  const order = [...rest.sort(bySize), ...raised.sort(bySize)];
  // A ring in the background's colour parts points that overlap; thousands
  // of points are one mass where rings part nothing, and ringed points
  // would each cost the web view an element of their own. Singled-out
  // points keep theirs, which sets them off the mass, while they are few.
  // The singled-out points come last in `order`: those from `ringedFrom` on
  // are ringed.
  const ringed = order.length <= DENSE_MARKS;
  const ringedFrom = ringed ? 0 : raised.length <= DENSE_MARKS ? rest.length : order.length;
  for (let k = 0; k < order.length; k++) {
    const p = order[k];
    const r = radius(p);
    const colour = colourOf(p);
    const x = X(p.x);
    const y = Y(p.y);
    const shape = setOf(p.s).shape;
    const data = { category: p.c, series: p.s, value: p.size || p.y };
    if (shape === 'circle') {
      const point: CircleNode = { kind: 'circle', id: `point:${idOf(p)}`, role: 'point', cx: x, cy: y, r, fill: colour, opacity: bubble ? 0.85 : 1, box: box(x - r, y - r, 2 * r, 2 * r), data };
      if (k >= ringedFrom) {
        point.stroke = ctx.background;
        point.strokeWidth = 1;
      }
      ctx.add(point);
    }
    else ctx.add({ kind: 'path', id: `point:${idOf(p)}`, role: 'point', d: markerPath(shape, x, y, r), fill: colour, opacity: bubble ? 0.85 : undefined, stroke: ctx.background, strokeWidth: 1, box: box(x - r, y - r, 2 * r, 2 * r), data });
    // Points are obstacles for other points' names.
    if (!bubble) ctx.placer.obstacle(`point:${idOf(p)}`, box(x - r, y - r, 2 * r, 2 * r));
  }
  const geo = { ctx, plot, Y, level: levelOf };
  drawScatterLevels(geo);
  if (!doc.dataLabels.visible) return;
  const parts = doc.dataLabels.parts;
  // One count of decimals along the labels' values: the y values of every
  // set, a bubble's sizes; printed again once the labels drawn are known.
  // A y value reads in the y axis's format under the labels' own; a size
  // in the labels' own alone, as it measures neither axis.
  const sizeMeasure = valueMeasure(ctx, 'size', sizeLabelFormat(doc));
  const yMeasure = valueMeasure(ctx, 'primaryRange', dataLabelFormat(doc));
  const sizePrint = sizeMeasure.decide(order.map((q) => q.size));
  const yPrint = yMeasure.decide(order.map((q) => q.y));
  // Thousands of points are one mass (drawn without rings): a label could
  // not be told to name its own. As a crowded line does, each series then
  // labels its key points only, its last, highest and lowest, and every
  // point the caller named, which the slide is about.
  const labelled = ringed ? null : keyPointsBySeries(pts);
  const namedByCaller = (p: (typeof order)[number]) => parts.includes('text') && customs(p.s, p.c) !== undefined;
  // A point's name stays clear of the axes' numbers, left of the plot and
  // under it, where it would read as one of them; above and right of the
  // plot it may use the room there.
  const clearOfAxes = box(plot.x, 0, doc.canvas.width - plot.x, plot.y + plot.h);
  const withinWhy = 'would stand among the axes\' numbers';
  for (const p of order) {
    if (labelled && !labelled.has(p) && !namedByCaller(p)) continue;
    const r = radius(p);
    const x = X(p.x);
    const y = Y(p.y);
    // The point's name, then its value when the parts ask for it: y, or
    // the size of a bubble. With the "text" part the point's own text stands
    // for its name; a point without one keeps its name beside its value,
    // and with no value asked for has no label.
    const withValue = parts.includes('absolute');
    const name = doc.data.categories[p.c];
    const custom = parts.includes('text') ? customs(p.s, p.c) : undefined;
    const head = parts.includes('text') ? custom ?? (withValue ? name : '') : name;
    // Joined by hand: a list made, filtered and joined for each of
    // thousands of points is garbage the layout then collects.
    const compose = (print: LabelPrinter) => {
      const value = withValue ? print(bubble ? p.size : p.y) : '';
      return head && value ? `${head}\n${value}` : head || value;
    };
    const text = compose(bubble ? sizePrint : yPrint);
    if (!text) continue;
    const g = ctx.px(4);
    // A bubble wide enough for its label holds it.
    const inside = bubble && r * 2 > Math.max(...text.split('\n').map((t) => ctx.width(t, ctx.fonts.dataLabel))) + ctx.px(8);
    ctx.placer.request({
      id: `label:${idOf(p)}`, role: 'dataLabel', text, font: ctx.fonts.dataLabel, color: ctx.colours.dataLabel ?? ctx.colours.text, priority: bubble ? 40 + p.size / vmax * 20 : 50,
      halo: ctx.background,
      // A point the caller named is what the slide is about: its name
      // outranks the others and goes on a leader rather than hide.
      named: custom !== undefined,
      leaderWithin: clearOfAxes,
      candidates: [
        ...(inside ? [{ name: 'inside', x, y, align: 'middle' as const, valign: 'middle' as const, color: ctx.colours.dataLabel ?? textOn(colourOf(p)), halo: null }] : []),
        // Beside the point: each place made whole at once, where a copy of
        // each with its room added, two thousand points over, cost a
        // third of the layout.
        { name: 'right', x: x + r + g, y, align: 'start', valign: 'middle', within: clearOfAxes, withinWhy },
        { name: 'above', x, y: y - r - g, align: 'middle', valign: 'bottom', within: clearOfAxes, withinWhy },
        { name: 'left', x: x - r - g, y, align: 'end', valign: 'middle', within: clearOfAxes, withinWhy },
        { name: 'below', x, y: y + r + g, align: 'middle', valign: 'top', within: clearOfAxes, withinWhy },
      ],
      // Off a corner of the point, only where the axes' numbers refused a
      // side: a point in a corner of the plot (the least x and y) has room
      // only there, up and right. A label that other labels or points
      // crowd out does not ask four more places of the crowd.
      further: (tried) => (tried.some((t) => t.result === withinWhy) ? [
        { name: 'above-right', x: x + r + g / 2, y: y - r - g / 2, align: 'start', valign: 'bottom', within: clearOfAxes, withinWhy },
        { name: 'above-left', x: x - r - g / 2, y: y - r - g / 2, align: 'end', valign: 'bottom', within: clearOfAxes, withinWhy },
        { name: 'below-right', x: x + r + g / 2, y: y + r + g / 2, align: 'start', valign: 'top', within: clearOfAxes, withinWhy },
        { name: 'below-left', x: x - r - g / 2, y: y + r + g / 2, align: 'end', valign: 'top', within: clearOfAxes, withinWhy },
      ] as Candidate[] : []),
      data: { category: p.c, series: p.s },
      reprint: withValue ? ({ measure: bubble ? sizeMeasure : yMeasure, value: bubble ? p.size : p.y, text: compose, printedBy: bubble ? sizePrint : yPrint } as Reprint) : undefined,
    });
  }
}

// Each series' last point (in category order) and its highest and lowest
// (the first of equal values), by the rule lines and areas follow.
function keyPointsBySeries<P extends { c: number; s: number; y: number }>(pts: P[]): Set<P> {
  const bySeries = new Map<number, P[]>();
  for (const p of pts) {
    const list = bySeries.get(p.s);
    if (list) list.push(p);
    else bySeries.set(p.s, [p]);
  }
  const keys = new Set<P>();
  for (const list of bySeries.values()) {
    list.sort((a, b) => a.c - b.c);
    for (const k of keyPoints(list.map((p) => p.y))) keys.add(list[k]);
  }
  return keys;
}

// Level lines (horizontalLine annotations) across a scatter plot at a y
// value, labelled with it at the right end; other kinds need categories.
function drawScatterLevels(g: { ctx: RenderContext; plot: Box; Y: (v: number) => number; level: (value: number) => string }): void {
  const { ctx, plot } = g;
  for (const a of ctx.doc.annotations) {
    if (a.kind !== 'horizontalLine') {
      ctx.note(`${a.kind} ${a.id} is not drawn on ${ctx.doc.chartType}`);
      continue;
    }
    // Past an end of a pinned axis: kept, not drawn, named by check_chart.
    if (a.value === undefined || g.Y(a.value) < g.plot.y - 0.5 || g.Y(a.value) > g.plot.y + g.plot.h + 0.5) continue;
    const p = g.Y(a.value);
    const colour = normaliseColour(a.color) ?? ctx.zeroColour;
    const width = a.width ?? 1;
    const dash = a.dashStyle === 'solid' ? undefined : a.dashStyle === 'dotted' ? [width, width * 2] : [ctx.px(6), ctx.px(4)];
    // Cased where it crosses points it does not stand out from.
    const crosses = p >= plot.y - 0.5 && p <= plot.y + plot.h + 0.5 && seriesColourList(ctx.doc, ctx.background).some((c) => contrastRatio(colour, c) < 3);
    const casing = crosses && casingNode(ctx, `annotation:${a.id}`, casingColour(ctx, colour), width, p, [[plot.x, plot.x + plot.w]], false);
    if (casing) ctx.add(casing);
    ctx.add({ kind: 'line', id: `annotation:${a.id}`, role: 'annotation', x1: plot.x, y1: p, x2: plot.x + plot.w, y2: p, stroke: colour, strokeWidth: width, dash, box: box(plot.x, p, plot.w, 0) });
    ctx.placer.obstacle(`annotation:${a.id}`, box(plot.x, p - width / 2 - 1, plot.w, width + 2));
    ctx.placer.request({
      id: `annotation:${a.id}:label`, role: 'annotationLabel', text: g.level(a.value), font: ctx.fonts.dataLabel, color: normaliseColour(a.color) ?? ctx.ink(colour, 4.5), priority: 90, padding: ctx.px(2),
      candidates: [{ name: 'right', x: plot.x + plot.w + ctx.px(4), y: p, align: 'start', valign: 'middle' }],
    });
  }
}

// Markers of the same area as the circle of radius r.
function markerPath(shape: Exclude<Shape, 'circle'>, x: number, y: number, r: number): string {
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
