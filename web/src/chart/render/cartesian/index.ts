// Every chart with a category axis and a value axis: clustered, stacked and
// 100 % bars, waterfall, line, stacked areas, combo and the variable-width
// mekko and bar-mekko. Each family turns its values into marks in its own
// module, over one shared stack transform (stack.ts); the axes, the labels
// and the annotations are shared.

import type { RenderContext } from '../../context';
import { linear } from '../../axes';
import { formatDate, formatNumber } from '../../format';
import type { Box } from '../../scene';
import { dataLabelFormat, totalsFormat } from '../../model';
import { categoryAxis, valueAxis } from '../../axis_records';
import { annotationHeadroom, drawAnnotations, overColumnsRoom } from '../annotations';
import { drawBreakMarks } from '../breaks';
import { areaLabels, drawAreas } from './areas';
import { drawBaseline, drawCategoryAxis, drawValueAxes, layoutAxes, type AxisMapping } from './axes';
import { barLabels, barMarks, drawBars, totalLabels } from './bars';
import { noteLeftAxisBars } from './combo';
import { cutBox, valueSpan, type Geometry, type ValueCut } from './geometry';
import { planCuts } from './cut_marks';
import { drawLines, lineLabels } from './lines';
import { columnTotals, drawCallouts, mekkoHeaders, spreadRows } from './mekko';
import { seriesPlans, val } from './plans';
import { valueScales } from './scales';
import { axisStretches } from './axis_stretch';
import { plottedValues } from './values';
import { drawConnectors } from './waterfall';
import { maxOf } from '../../extent';

export type { BarMark, Geometry } from './geometry';
export { cartesianLegend, seriesPlans, val, type SeriesPlan } from './plans';

export function renderCartesian(ctx: RenderContext, region: Box): Geometry {
  const { doc } = ctx;
  const t = doc.chartType;
  // Dates in the categories drawn in the axis' date format.
  const dateFormat = doc.axes.domain.dateFormat;
  const cats = dateFormat ? doc.data.categories.map((c) => formatDate(c, dateFormat)) : doc.data.categories;
  const n = cats.length;
  const plans = seriesPlans(doc, ctx.background);
  const barPlans = plans.filter((p) => p.kind === 'bar');
  const linePlans = plans.filter((p) => p.kind !== 'bar');
  // Every family turns: categories down the left, values along the bottom
  // (a second axis along the top).
  const horizontal = doc.layout.orientation === 'horizontal';
  if (t === 'combo') noteLeftAxisBars(ctx, barPlans);
  const fmt = doc.axes.primaryRange.numberFormat;
  const labelFmt = dataLabelFormat(doc);
  const totalFmt = totalsFormat(doc);
  const showLabels = doc.dataLabels.visible;

  // ---- values per mark, in data space, as each family stacks them ------
  const { values, percent, stacked } = plottedValues(doc, n, barPlans, linePlans);
  const catTotals = columnTotals(doc, n, barPlans);
  const { raws, stackTop, stackBottom, connectors, areaStack } = values;

  // ---- value domains and the axes' room ------------------------------
  const { lo, hi, lineOnly, scale: niceScale, scale2, breaks, secondaryVals } = valueScales(doc, n, barPlans, linePlans, values, percent);
  const layout = layoutAxes({ ctx, region, cats, plans, linePlans, horizontal, percent, lineOnly, lo, hi, scale: niceScale, scale2, breaks, catTotals });
  const { plot, scale, lhLabel, domainAxis, axisP, sec, showValueAxis, secShown, swapSides, uWeights } = layout;

  // Headroom for labels past the bar ends and for annotations above them.
  const outsideLabels = showLabels && (t === 'clusteredBar' || t === 'waterfall' || (t === 'combo' && !stacked) || lineOnly);
  // A waterfall of several series stacks its columns: asked-for totals stand
  // over its total columns, where the stack's sum is read nowhere else.
  const waterfallTotals = doc.totals.visible && t === 'waterfall' && barPlans.length > 1;
  const totalsShown = (doc.totals.visible && stacked && t !== 'mekko') || waterfallTotals;
  const hasNeg = stackBottom.some((v) => v < 0) || raws.some((r) => r.v1 < 0);
  let headTop = 0;
  let headBottom = 0;
  if (!horizontal) {
    headTop = (outsideLabels || totalsShown ? lhLabel + ctx.px(4) : 0) + annotationHeadroom(ctx, t);
    if (t === 'mekko') headTop = lhLabel + ctx.px(6);
    headBottom = hasNeg && (outsideLabels || totalsShown) ? lhLabel + ctx.px(4) : 0;
  } else {
    // Each value as it prints: a bridge's total columns in the totals' format.
    const widest = raws.length ? maxOf(raws.map((r) => ctx.width(formatNumber(r.value, r.s === -1 ? totalFmt : labelFmt), ctx.fonts.total))) : 0;
    headTop = outsideLabels || totalsShown ? widest + ctx.px(6) : 0;
    // A CAGR bracket stands right of the bars, its label centred on it.
    headTop += overColumnsRoom(ctx, t);
    headBottom = hasNeg && (outsideLabels || totalsShown) ? widest + ctx.px(6) : 0;
  }
  if (doc.axes.primaryRange.max !== null) headTop = Math.min(headTop, lhLabel + ctx.px(4));
  // Narrow columns' callouts take their tiers from the top of the plot.
  headTop += layout.calloutRoom;

  const vLin = horizontal
    ? linear(scale.domain, [plot.x + headBottom, plot.x + plot.w - headTop])
    : linear(scale.domain, [plot.y + plot.h - headBottom, plot.y + headTop]);
  const vRaw = (x: number) => vLin(breaks ? breaks.compress(x) : x);
  const v2Raw = scale2
    ? horizontal ? linear(scale2.domain, [plot.x + headBottom, plot.x + plot.w - headTop]) : linear(scale2.domain, [plot.y + plot.h - headBottom, plot.y + headTop])
    : null;
  // A value past an end the caller pinned is cut at that end: bars and
  // the brackets on them stop at the axis' end, lines and areas are
  // clipped there, so nothing is drawn across the axes, the legend or off
  // the canvas. Both value axes end at the same pixels.
  const span = valueSpan(vLin(scale.domain[0]), vLin(scale.domain[1]));
  const v = span ? (x: number) => span.clamp(vRaw(x)) : vRaw;
  const v2 = v2Raw && span ? (x: number) => span.clamp(v2Raw(x)) : v2Raw;
  // Counted first and written into one array of their size: a stack of
  // 200,000 parts grown a value at a time leaves each smaller copy behind.
  const shownLines = linePlans.filter((p) => p.kind === 'line' && !p.secondary);
  let count = 2 * raws.length + shownLines.length * cats.length;
  for (const a of areaStack) count += a.lo.length + a.hi.length;
  const plotted = new Float64Array(count);
  let at = 0;
  for (let i = 0; i < raws.length; i++) {
    plotted[at++] = raws[i].v0;
    plotted[at++] = raws[i].v1;
  }
  for (const a of areaStack) {
    for (let i = 0; i < a.lo.length; i++) plotted[at++] = a.lo[i];
    for (let i = 0; i < a.hi.length; i++) plotted[at++] = a.hi[i];
  }
  for (const p of shownLines) {
    for (let c = 0; c < cats.length; c++) plotted[at++] = val(doc, p.index, c) ?? NaN;
  }
  const expandValue = breaks ? breaks.expand : (x: number) => x;
  const stretches = axisStretches(doc, n, barPlans, linePlans, values, percent, {
    primary: [expandValue(scale.domain[0]), expandValue(scale.domain[1])], secondary: scale2 && v2 ? scale2.domain : null,
  });
  ctx.scene.axes = [
    categoryAxis(horizontal ? 'y' : 'x', domainAxis.visible && domainAxis.labelsVisible, n, layout.calendar, layout.namesLeftOut, layout.namesLeftOutWhy, layout.sequence),
    valueAxis({
      role: 'primaryRange', direction: horizontal ? 'x' : 'y', drawn: showValueAxis && axisP.labelsVisible, values: plotted, scale, toPixel: vLin,
      expand: breaks?.expand, markEnds: plotted, breaks: (breaks?.spans ?? []).map((b) => ({ id: b.id, start: b.start, end: b.end })), lineStretch: stretches.primary,
    }),
    ...(scale2 && v2 ? [valueAxis({ role: 'secondaryRange', direction: horizontal ? 'x' : 'y', drawn: secShown && sec.labelsVisible, values: secondaryVals, scale: scale2, toPixel: v2, lineStretch: stretches.secondary })] : []),
  ];

  // Category bands.
  const uStart = horizontal ? plot.y : plot.x;
  // A line's end labels keep a strip at the far end free of categories.
  const uLen = (horizontal ? plot.h : plot.w) - layout.endRoom;
  const wsum = uWeights.reduce((a, b) => a + b, 0) || 1;
  const uBand: [number, number][] = [];
  let acc = uStart;
  for (let c = 0; c < n; c++) {
    const w = (uLen * uWeights[c]) / wsum;
    uBand.push([acc, acc + w]);
    acc += w;
  }
  // Areas run from the first category to the last, edge to edge.
  const uCentre = areaStack.length && n > 1 ? uBand.map((_, c) => uStart + (uLen * c) / (n - 1)) : uBand.map(([a, b]) => (a + b) / 2);
  const rowSpread = horizontal && layout.rowLeaderRoom ? spreadRows(uBand, layout.rowHeights, plot.y, plot.y + plot.h, ctx.px(4)) : null;
  const mapping: AxisMapping = { region, n, lineOnly, scale2, vLin, v, v2, uBand, uCentre, areaStack, rowSpread };
  drawValueAxes(ctx, layout, mapping);

  // ---- marks ---------------------------------------------------------
  const bars = barMarks(ctx, raws, uBand, plans, barPlans, percent, stacked);
  // What passes a pinned end is planned before the bars are drawn: a bar
  // wholly past it is drawn as a stub at the edge, the marks over them all.
  const cuts = planCuts({ ctx, plot, horizontal, valueAxisFar: swapSides, bars, uBand, vRaw, span, axisDrawn: showValueAxis && axisP.labelsVisible });
  drawBars(ctx, bars, v, stacked, cuts?.ends);
  cuts?.draw();
  const cut: ValueCut | null = span ? { span, box: (reach) => cutBox(plot, span, reach, horizontal) } : null;
  drawAreas(ctx, areaStack, plot, vRaw, uCentre, cut);
  drawBaseline(ctx, layout, mapping);
  if (t === 'waterfall' && doc.setup.waterfall.connectors) drawConnectors(ctx, bars, connectors, v);
  // Lines on top of bars.
  const lines = drawLines(ctx, linePlans, plot, vRaw, v2Raw, uCentre, bars, cut);
  drawCategoryAxis(ctx, layout, mapping);

  const geo: Geometry = { ctx, plot, horizontal, valueAxisFar: swapSides, v, v2, vRaw, v2Raw, span: span ? [span.lo, span.hi] : null, keptEnds: cuts?.kept, drawnEnds: cuts?.ends, uCentre, uBand, bars, lines, stackTop, stackBottom, levels: values.levels, areas: areaStack.length ? areaStack : undefined, plans, breaks, format: fmt, tickSteps: { primary: scale.step, secondary: scale2?.step ?? null }, labelFormat: labelFmt, totalFormat: totalFmt };

  // ---- data labels and totals -----------------------------------------
  if (showLabels) barLabels(geo, t, percent, waterfallTotals);
  if (waterfallTotals) totalLabels({ ...geo, bars: bars.filter((b) => b.total) }, percent, catTotals);
  else if (totalsShown) totalLabels(geo, percent, catTotals);
  if (t === 'mekko') mekkoHeaders(geo, catTotals, layout.callouts, rowSpread, layout.rowLeaderRoom);
  if (layout.callouts.length) drawCallouts(geo, layout.callouts, plot.y + layout.calloutRoom + ctx.px(4));
  if (showLabels) lineLabels(geo, doc);
  if (showLabels && areaStack.length) areaLabels(geo, areaStack, percent);
  if (breaks) drawBreakMarks(geo);
  drawAnnotations(geo);
  return geo;
}
