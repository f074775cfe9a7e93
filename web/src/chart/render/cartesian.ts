// Every chart with a category axis and a value axis: clustered, stacked and
// 100 % bars, waterfall, line, stacked areas, combo and the variable-width
// mekko and bar-mekko. The families differ in how they turn values into
// marks; axes, labels and annotations are shared.

import { area as d3area, line as d3line } from 'd3-shape';
import { NEUTRAL_DARK, GRID_COLOUR, ZERO_COLOUR, textOn, type RenderContext } from '../context';
import { niceScale, linear, stepDecimals, type ValueScale } from '../axes';
import { formatNumber, formatPercent, largestRemainder, decimalsFor } from '../format';
import { lineHeight, type FontSpec } from '../measure';
import { normaliseColour, seriesColour, type ChartDocument, type NumberFormat } from '../model';
import { box, type Box } from '../scene';
import type { LegendEntry } from '../frame';
import type { Candidate } from '../labels';
import { drawAnnotations, annotationHeadroom, levelLabelRoom } from './annotations';
import { breakMapper, drawBreakMarks, type BreakMapper } from './breaks';
import { categoryAxis, valueAxis } from '../axis_records';

type Kind = 'bar' | 'line' | 'area';

export interface SeriesPlan {
  index: number;
  name: string;
  colour: string;
  kind: Kind;
  secondary: boolean;
}

export interface BarMark {
  c: number;
  s: number; // series index, -1 for a solid total
  u0: number;
  u1: number;
  v0: number;
  v1: number;
  value: number;
  fill: string;
  label: string | null;
  stacked: boolean; // labels go inside
  total?: boolean;
}

export interface Geometry {
  ctx: RenderContext;
  plot: Box;
  horizontal: boolean;
  v: (value: number) => number; // value -> pixel along the value axis
  v2: ((value: number) => number) | null;
  uCentre: number[]; // category centre, pixels along the category axis
  uBand: [number, number][]; // category extent
  bars: BarMark[];
  lines: { plan: SeriesPlan; pts: ([number, number] | null)[] }[];
  stackTop: number[]; // value at the top of each category's stack (or bar)
  stackBottom: number[];
  plans: SeriesPlan[];
  breaks: BreakMapper | null;
  format: NumberFormat;
}

const BAR_TYPES = new Set(['clusteredBar', 'stackedBar', 'stackedBar100', 'waterfall', 'barMekko']);

export function seriesPlans(doc: ChartDocument): SeriesPlan[] {
  const t = doc.chartType;
  const all = doc.data.series.map((s, i) => ({ s, i })).filter(({ s }) => s.visible !== false);
  const rightRefs = doc.setup.combo.rightAxisSeries;
  const plans: SeriesPlan[] = [];
  all.forEach(({ s, i }, pos) => {
    let kind: Kind = t === 'line' ? 'line' : t === 'stackedArea' || t === 'stackedArea100' ? 'area' : 'bar';
    let secondary = false;
    if (t === 'combo') {
      const entry = doc.setup.combo.seriesTypes.find((e) => e.index === i || (e.name !== undefined && e.name === s.name));
      kind = entry ? entry.type : pos === all.length - 1 && all.length > 1 ? 'line' : 'bar';
      secondary = rightRefs.some((r) => r === i || r === s.name);
    }
    if (t === 'barMekko' && i === 0) return; // the widths row is not drawn
    plans.push({ index: i, name: s.name, colour: seriesColour(doc, t === 'barMekko' ? i - 1 : i), kind, secondary });
  });
  return plans;
}

export function cartesianLegend(doc: ChartDocument): LegendEntry[] {
  const plans = seriesPlans(doc);
  if (doc.chartType === 'waterfall' && plans.length <= 1) return [];
  if (plans.length <= 1 && doc.chartType !== 'combo') return [];
  const entries = plans.map((p) => ({ key: String(p.index), label: p.name, colour: p.colour, shape: p.kind === 'line' ? ('line' as const) : ('square' as const) }));
  // Stacks read bottom-up; a legend row reads left to right in stack order.
  return entries;
}

function val(doc: ChartDocument, s: number, c: number): number | null {
  const v = doc.data.series[s]?.values[c];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

export function renderCartesian(ctx: RenderContext, region: Box): Geometry {
  const { doc } = ctx;
  const t = doc.chartType;
  const cats = doc.data.categories;
  const n = cats.length;
  const plans = seriesPlans(doc);
  const barPlans = plans.filter((p) => p.kind === 'bar');
  const linePlans = plans.filter((p) => p.kind !== 'bar');
  const hasSecondary = plans.some((p) => p.secondary);
  let horizontal = doc.layout.orientation === 'horizontal';
  if (horizontal && !BAR_TYPES.has(t)) {
    horizontal = false;
    ctx.note(`${t} is drawn vertically only`);
  }
  const percent = t === 'stackedBar100' || t === 'stackedArea100' || t === 'mekko';
  const stacked = t === 'stackedBar' || t === 'stackedBar100' || t === 'barMekko' || t === 'mekko' || (t === 'combo' && doc.setup.combo.barLayout === 'stacked');
  const fmt = doc.axes.primaryRange.numberFormat;
  const showLabels = doc.dataLabels.visible;

  // ---- values per mark, in data space --------------------------------
  interface Raw { c: number; s: number; v0: number; v1: number; value: number; total?: boolean; start?: boolean }
  const raws: Raw[] = [];
  const stackTop = new Array(n).fill(0);
  const stackBottom = new Array(n).fill(0);
  const connectors: { c: number; level: number }[] = [];
  const catTotals = new Array(n).fill(0);
  for (let c = 0; c < n; c++) for (const p of barPlans) catTotals[c] += Math.max(0, val(doc, p.index, c) ?? 0);

  if (t === 'waterfall') {
    const totals = doc.setup.waterfall.totals;
    let run = 0;
    for (let c = 0; c < n; c++) {
      const entry = totals.find((e) => e.columnIndex === c);
      if (entry?.startBar) run = 0;
      if (entry?.isTotal) {
        if (entry.showSegments && barPlans.length > 1) {
          // The total as its per-series stack: each series' own running sum.
          let cur = 0;
          for (const p of barPlans) {
            let own = 0;
            for (let k = 0; k < c; k++) if (!totals.find((e) => e.columnIndex === k && e.isTotal)) own += val(doc, p.index, k) ?? 0;
            raws.push({ c, s: p.index, v0: cur, v1: cur + own, value: own, total: true });
            cur += own;
          }
        } else raws.push({ c, s: -1, v0: 0, v1: run, value: run, total: true });
        stackTop[c] = Math.max(0, run);
        stackBottom[c] = Math.min(0, run);
      } else {
        let cur = run;
        for (const p of barPlans) {
          const v = val(doc, p.index, c) ?? 0;
          raws.push({ c, s: p.index, v0: cur, v1: cur + v, value: v, start: entry?.startBar });
          cur += v;
        }
        stackTop[c] = Math.max(run, cur);
        stackBottom[c] = Math.min(run, cur);
        run = cur;
      }
      const next = totals.find((e) => e.columnIndex === c + 1);
      if (c < n - 1 && !next?.startBar) connectors.push({ c, level: run });
    }
  } else if (barPlans.length) {
    for (let c = 0; c < n; c++) {
      let pos = 0;
      let neg = 0;
      const sum = barPlans.reduce((s, p) => s + Math.abs(val(doc, p.index, c) ?? 0), 0) || 1;
      for (const p of barPlans) {
        const raw = val(doc, p.index, c);
        if (raw === null) continue;
        const v = percent ? raw / sum : raw;
        if (!stacked) raws.push({ c, s: p.index, v0: 0, v1: v, value: raw });
        else if (v >= 0) {
          raws.push({ c, s: p.index, v0: pos, v1: pos + v, value: raw });
          pos += v;
        } else {
          raws.push({ c, s: p.index, v0: neg, v1: neg + v, value: raw });
          neg += v;
        }
      }
      if (stacked) {
        stackTop[c] = pos;
        stackBottom[c] = neg;
      } else {
        const vs = raws.filter((r) => r.c === c).map((r) => r.v1);
        stackTop[c] = Math.max(0, ...vs);
        stackBottom[c] = Math.min(0, ...vs);
      }
    }
  }

  // Lines and areas.
  const areaStack: { plan: SeriesPlan; lo: number[]; hi: number[] }[] = [];
  if (t === 'stackedArea' || t === 'stackedArea100') {
    const pos = new Array(n).fill(0);
    const sums = new Array(n).fill(0).map((_, c) => linePlans.reduce((s, p) => s + Math.max(0, val(doc, p.index, c) ?? 0), 0) || 1);
    for (const p of linePlans) {
      const lo = [...pos];
      for (let c = 0; c < n; c++) pos[c] += Math.max(0, val(doc, p.index, c) ?? 0) / (percent ? sums[c] : 1);
      areaStack.push({ plan: p, lo, hi: [...pos] });
    }
    for (let c = 0; c < n; c++) stackTop[c] = pos[c];
  }

  // ---- value domains -------------------------------------------------
  let lo = 0;
  let hi = 0;
  let lineOnly = barPlans.length === 0 && areaStack.length === 0;
  const primaryVals: number[] = [];
  const secondaryVals: number[] = [];
  for (const r of raws) primaryVals.push(r.v0, r.v1);
  for (let c = 0; c < n; c++) primaryVals.push(stackTop[c], stackBottom[c]);
  for (const p of linePlans) {
    if (p.kind !== 'line') continue;
    for (let c = 0; c < n; c++) {
      const v = val(doc, p.index, c);
      if (v !== null) (p.secondary ? secondaryVals : primaryVals).push(v);
    }
  }
  if (primaryVals.length) {
    lo = Math.min(...primaryVals);
    hi = Math.max(...primaryVals);
  }
  if (lineOnly && lo > 0 && lo < hi * 0.4) lo = 0;
  if (!lineOnly) {
    lo = Math.min(0, lo);
    hi = Math.max(0, hi);
  }
  if (percent) {
    lo = 0;
    hi = 1;
  }
  const breaks = breakMapper(doc, t);
  const primaryAxis = { ...doc.axes.primaryRange };
  let scale: ValueScale = niceScale(lo, breaks ? breaks.compress(hi) : hi, primaryAxis);
  if (percent && primaryAxis.min === null && primaryAxis.max === null) scale = { domain: [0, 1], ticks: [0, 0.25, 0.5, 0.75, 1], step: 0.25 };
  if (breaks) scale = { ...scale, ticks: breaks.ticks(scale, hi) };
  let scale2: ValueScale | null = null;
  if (hasSecondary && secondaryVals.length) {
    let s0 = Math.min(0, ...secondaryVals);
    const s1 = Math.max(0, ...secondaryVals);
    scale2 = niceScale(s0, s1, doc.axes.secondaryRange);
    // Zeros aligned: give the secondary axis the same share below zero.
    const [p0, p1] = scale.domain;
    const f = p0 < 0 ? -p0 / (p1 - p0) : 0;
    if (f > 0 && scale2.domain[0] >= 0) {
      s0 = (-f / (1 - f)) * scale2.domain[1];
      scale2 = { ...scale2, domain: [s0, scale2.domain[1]] };
    }
  }

  // ---- what is shown ---------------------------------------------------
  const barLike = lineOnly === false && linePlans.length === 0 && t !== 'mekko';
  const axisP = doc.axes.primaryRange;
  const labelsOnBars = showLabels && barLike && t !== 'barMekko';
  const showValueAxis = axisP.visible && !(labelsOnBars && !breaks) || t === 'mekko';
  const showGrid = showValueAxis && axisP.gridlines;
  // Without a value axis the bars fill the height: no empty nice-number top.
  if (!showValueAxis && axisP.min === null && axisP.max === null && !breaks && !percent) scale = { ...scale, domain: [lo, hi > lo ? hi : lo + 1] };
  const axisFont = { ...ctx.fonts.axis, size: doc.axes.primaryRange.labelFont.fontSize ?? ctx.fonts.axis.size };
  const tickDecimals = percent ? 0 : Math.max(stepDecimals(scale.step), fmt.decimals ?? 0);
  const tickFmt: NumberFormat = { ...fmt, decimals: fmt.decimals ?? tickDecimals };
  const tickText = (v: number) => (percent ? formatPercent(v) : formatNumber(breaks ? breaks.expand(v) : v, tickFmt));
  const fmt2: NumberFormat | null = scale2 ? { ...doc.axes.secondaryRange.numberFormat } : null;
  const tickText2 = (v: number) => formatNumber(v, { ...fmt2!, decimals: fmt2!.decimals ?? stepDecimals(scale2!.step) });

  const lhAxis = lineHeight(axisFont);
  const lhLabel = lineHeight(ctx.fonts.dataLabel);
  const gap = ctx.px(8);
  let plot = { ...region };
  const domainAxis = doc.axes.domain;

  // Axis titles sit above the value axis ends, horizontal, never rotated.
  const titleP = axisP.title && axisP.titleVisible ? axisP.title : '';
  const sec = doc.axes.secondaryRange;
  const titleS = scale2 && sec.titleVisible ? sec.title || '' : '';
  if ((titleP || titleS) && !horizontal) {
    const y = plot.y;
    if (titleP) {
      const node = ctx.add(ctx.textNode('axis:primaryRange:title', 'axisTitle', [ctx.wrap(titleP, axisFont, plot.w * 0.45, 1).lines[0]], plot.x, y, axisFont, ctx.colours.axis));
      ctx.placer.obstacle(node.id, node.box);
    }
    if (titleS) {
      const colour = plans.find((p) => p.secondary)?.colour ?? ctx.colours.axis;
      const node = ctx.add(ctx.textNode('axis:secondaryRange:title', 'axisTitle', [ctx.wrap(titleS, axisFont, plot.w * 0.45, 1).lines[0]], plot.x + plot.w, y, axisFont, colour, 'end'));
      ctx.placer.obstacle(node.id, node.box);
    }
    plot = box(plot.x, plot.y + lhAxis * 1.5 + ctx.px(6), plot.w, plot.h - lhAxis * 1.5 - ctx.px(6));
  }

  // Room for value tick labels.
  const tickWidth = showValueAxis && axisP.labelsVisible ? Math.max(...scale.ticks.map((v) => ctx.width(tickText(v), axisFont))) : 0;
  const tickWidth2 = scale2 && sec.visible !== false && sec.labelsVisible ? Math.max(...niceTicks2(scale2).map((v) => ctx.width(tickText2(v), axisFont))) : 0;
  const pm = doc.layout.plotMargins;

  // Category labels.
  const catLabels: { lines: string[]; w: number }[] = [];
  const uWeights = columnWeights(doc, t, n, catTotals);
  if (!horizontal) {
    if (tickWidth) plot = box(plot.x + tickWidth + gap, plot.y, plot.w - tickWidth - gap, plot.h);
    if (tickWidth2) plot = box(plot.x, plot.y, plot.w - tickWidth2 - gap, plot.h);
    else {
      const room = levelLabelRoom(ctx, (x) => formatNumber(x, fmt));
      if (room) plot = box(plot.x, plot.y, plot.w - room, plot.h);
    }
    const wsum = uWeights.reduce((a, b) => a + b, 0) || 1;
    let maxLines = 0;
    // Text is never rotated: "rotation" wraps like "wrap"; "alternating"
    // puts every other label on a second row when one line does not fit;
    // "none" keeps one line and ends it in "…".
    const overflow = domainAxis.overflowStrategy;
    if (overflow === 'rotation') ctx.note('category labels are wrapped, never rotated');
    const bandOf = (c: number) => (plot.w * uWeights[c]) / wsum;
    const oneLineFits = cats.every((name, c) => ctx.width(name ?? '', axisFont) <= bandOf(c) - ctx.px(6));
    const alternate = overflow === 'alternating' && !oneLineFits && n > 1;
    for (let c = 0; c < n; c++) {
      const bandW = bandOf(c);
      const room = Math.max((alternate ? 2 * bandW : bandW) - ctx.px(6), ctx.px(10));
      const wrapped = ctx.wrap(cats[c] ?? '', axisFont, room, overflow === 'none' || alternate ? 1 : 2);
      const lines = alternate && c % 2 === 1 ? ['', ...wrapped.lines] : wrapped.lines;
      catLabels.push({ lines, w: wrapped.width });
      maxLines = Math.max(maxLines, lines.length);
    }
    const catH = domainAxis.visible && domainAxis.labelsVisible ? maxLines * lhAxis + gap : 0;
    plot = box(plot.x, plot.y, plot.w, plot.h - catH);
  } else {
    let maxW = 0;
    for (let c = 0; c < n; c++) {
      const wrapped = ctx.wrap(cats[c] ?? '', axisFont, region.w * 0.25, 3);
      catLabels.push({ lines: wrapped.lines, w: wrapped.width });
      maxW = Math.max(maxW, wrapped.width);
    }
    if (domainAxis.visible && domainAxis.labelsVisible) plot = box(plot.x + maxW + gap, plot.y, plot.w - maxW - gap, plot.h);
    if (tickWidth) plot = box(plot.x, plot.y, plot.w, plot.h - lhAxis - gap);
  }
  if (!horizontal && showValueAxis && axisP.labelsVisible && !titleP && !titleS) plot = box(plot.x, plot.y + lhAxis / 2, plot.w, plot.h - lhAxis / 2);
  if (pm.left !== null) plot = box(pm.left, plot.y, plot.x + plot.w - pm.left, plot.h);
  if (pm.top !== null) plot = box(plot.x, pm.top, plot.w, plot.y + plot.h - pm.top);
  if (pm.right !== null) plot = box(plot.x, plot.y, doc.canvas.width - pm.right - plot.x, plot.h);
  if (pm.bottom !== null) plot = box(plot.x, plot.y, plot.w, doc.canvas.height - pm.bottom - plot.y);
  ctx.scene.plot = plot;

  // Headroom for labels past the bar ends and for annotations above them.
  const outsideLabels = showLabels && (t === 'clusteredBar' || t === 'waterfall' || (t === 'combo' && !stacked) || lineOnly);
  const totalsShown = doc.totals.visible && stacked && t !== 'mekko';
  const hasNeg = stackBottom.some((v) => v < 0) || raws.some((r) => r.v1 < 0);
  let headTop = 0;
  let headBottom = 0;
  if (!horizontal) {
    headTop = (outsideLabels || totalsShown ? lhLabel + ctx.px(4) : 0) + annotationHeadroom(ctx, t);
    if (t === 'mekko') headTop = lhLabel + ctx.px(6);
    headBottom = hasNeg && (outsideLabels || totalsShown) ? lhLabel + ctx.px(4) : 0;
  } else {
    const widest = raws.length ? Math.max(...raws.map((r) => ctx.width(formatNumber(r.value, fmt), ctx.fonts.total))) : 0;
    headTop = outsideLabels || totalsShown ? widest + ctx.px(6) : 0;
    headBottom = hasNeg && (outsideLabels || totalsShown) ? widest + ctx.px(6) : 0;
  }
  if (primaryAxis.max !== null) headTop = Math.min(headTop, lhLabel + ctx.px(4));

  const vLin = horizontal
    ? linear(scale.domain, [plot.x + headBottom, plot.x + plot.w - headTop])
    : linear(scale.domain, [plot.y + plot.h - headBottom, plot.y + headTop]);
  const v = (x: number) => vLin(breaks ? breaks.compress(x) : x);
  const v2 = scale2 ? linear(scale2.domain, [plot.y + plot.h - headBottom, plot.y + headTop]) : null;
  const plotted = [
    ...raws.flatMap((r) => [r.v0, r.v1]), ...areaStack.flatMap((a) => [...a.lo, ...a.hi]),
    ...linePlans.filter((p) => p.kind === 'line' && !p.secondary).flatMap((p) => cats.map((_, c) => val(doc, p.index, c) ?? NaN)),
  ];
  ctx.scene.axes = [
    categoryAxis(horizontal ? 'y' : 'x', domainAxis.visible && domainAxis.labelsVisible, n),
    valueAxis({
      role: 'primaryRange', direction: horizontal ? 'x' : 'y', drawn: showValueAxis && axisP.labelsVisible, values: plotted, scale, toPixel: vLin,
      expand: breaks?.expand, markEnds: plotted, breaks: breaks ? [{ id: breaks.id, start: breaks.start, end: breaks.end }] : [],
    }),
    ...(scale2 && v2 ? [valueAxis({ role: 'secondaryRange', direction: 'y', drawn: sec.visible !== false && sec.labelsVisible, values: secondaryVals, scale: scale2, toPixel: v2 })] : []),
  ];

  // Category bands.
  const uStart = horizontal ? plot.y : plot.x;
  const uLen = horizontal ? plot.h : plot.w;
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

  // ---- gridlines, axis line and value ticks -------------------------
  const vPos = (value: number) => v(value);
  if (showGrid || showValueAxis) {
    scale.ticks.forEach((tick, i) => {
      const p = vLin(tick);
      if (showGrid && Math.abs(tick) > 1e-12) {
        if (horizontal) ctx.add({ kind: 'line', id: `grid:${i}`, role: 'gridline', x1: p, y1: plot.y, x2: p, y2: plot.y + plot.h, stroke: GRID_COLOUR, strokeWidth: 1, box: box(p, plot.y, 0, plot.h) });
        else ctx.add({ kind: 'line', id: `grid:${i}`, role: 'gridline', x1: plot.x, y1: p, x2: plot.x + plot.w, y2: p, stroke: GRID_COLOUR, strokeWidth: 1, box: box(plot.x, p, plot.w, 0) });
      }
      if (showValueAxis && axisP.labelsVisible) {
        const text = tickText(tick);
        const node = horizontal
          ? ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [text], p, plot.y + plot.h + gap, axisFont, ctx.colours.axis, 'middle')
          : ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [text], plot.x - gap, p - lhAxis / 2, axisFont, ctx.colours.axis, 'end');
        ctx.add(node);
        ctx.placer.obstacle(node.id, node.box);
      }
    });
  }
  if (scale2 && v2 && sec.visible !== false) {
    const colour = plans.find((p) => p.secondary)?.colour ?? ctx.colours.axis;
    niceTicks2(scale2).forEach((tick, i) => {
      const p = v2(tick);
      const node = ctx.textNode(`axis:secondaryRange:label:${i}`, 'axisLabel', [tickText2(tick)], plot.x + plot.w + gap, p - lhAxis / 2, axisFont, colour);
      ctx.add(node);
      ctx.placer.obstacle(node.id, node.box);
    });
  }

  // ---- marks ---------------------------------------------------------
  const bars: BarMark[] = [];
  const waterfallColours = doc.setup.waterfall.colors;
  const barCount = barPlans.length;
  const clustered = !stacked && t !== 'waterfall';
  for (const r of raws) {
    const [b0, b1] = uBand[r.c];
    const bw = b1 - b0;
    let u0: number;
    let u1: number;
    if (t === 'mekko' || t === 'barMekko') {
      u0 = b0;
      u1 = b1;
    } else {
      // A series' own padding (share of the category left empty) wins.
      const padding = barPlans.length ? doc.data.series[barPlans[0].index]?.bar?.padding : undefined;
      const barShare = padding !== undefined ? 1 - padding : n > 20 ? 0.9 : 2 / 3;
      if (clustered && barCount > 1) {
        const group = bw * 0.75;
        const seam = Math.max(1, ctx.s);
        const each = (group - seam * (barCount - 1)) / barCount;
        const k = barPlans.findIndex((p) => p.index === r.s);
        u0 = b0 + (bw - group) / 2 + k * (each + seam);
        u1 = u0 + each;
      } else {
        const w = bw * barShare;
        u0 = b0 + (bw - w) / 2;
        u1 = u0 + w;
      }
    }
    const series = doc.data.series[r.s];
    let fill: string;
    if (r.s === -1) fill = normaliseColour(waterfallColours.total) ?? NEUTRAL_DARK;
    else {
      const planColour = plans.find((p) => p.index === r.s)?.colour ?? seriesColour(doc, r.s);
      fill = normaliseColour(series?.categoryColors?.[String(r.c)]) ?? planColour;
      if (t === 'waterfall' && (r.total || r.start)) fill = normaliseColour(waterfallColours.total) ?? NEUTRAL_DARK;
      else if (t === 'waterfall' && barPlans.length === 1) {
        const inc = normaliseColour(waterfallColours.increase);
        const dec = normaliseColour(waterfallColours.decrease);
        fill = normaliseColour(series?.categoryColors?.[String(r.c)]) ?? inc ?? planColour;
        if (r.value < 0 && dec && !series?.categoryColors?.[String(r.c)]) fill = dec;
      }
    }
    // Equal decimals along a series; the share is of the column's total.
    const dec = r.s === -1 ? fmt.decimals ?? 0 : seriesDecimals(r.s);
    const sf = { ...fmt, decimals: dec };
    const colSum = raws.filter((x) => x.c === r.c && !x.total).reduce((a, x) => a + Math.abs(x.value), 0);
    let label: string | null = null;
    if (percent && t !== 'mekko') label = null;
    else if (t === 'waterfall' && !r.total && !r.start) label = formatNumber(r.value, sf, { signed: true });
    else label = composeLabel(doc, r.s, r.c, formatNumber(r.value, sf), colSum ? formatPercent(Math.abs(r.value) / colSum) : null);
    bars.push({ c: r.c, s: r.s, u0, u1, v0: r.v0, v1: r.v1, value: r.value, fill, label, stacked: stacked || (t === 'waterfall' && barPlans.length > 1), total: r.total || r.start });
  }
  // 100 % labels: shares rounded so each column adds up to 100.
  if (percent && t !== 'mekko') {
    for (let c = 0; c < n; c++) {
      const inCol = bars.filter((b) => b.c === c);
      const shares = largestRemainder(inCol.map((b) => b.v1 - b.v0));
      inCol.forEach((b, i) => (b.label = `${shares[i]}%`));
    }
  }

  function seriesDecimals(s: number): number {
    const vals = (doc.data.series[s]?.values ?? []).filter((x): x is number => typeof x === 'number');
    return decimalsFor(vals, fmt);
  }
  const rectOf = (b: { u0: number; u1: number; v0: number; v1: number }) => {
    const a = v(b.v0);
    const z = v(b.v1);
    return horizontal ? box(Math.min(a, z), b.u0, Math.abs(z - a), b.u1 - b.u0) : box(b.u0, Math.min(a, z), b.u1 - b.u0, Math.abs(z - a));
  };
  const seam = stacked ? Math.max(1, ctx.s) : 0;
  for (const b of bars) {
    const rb = rectOf(b);
    const rx = doc.data.series[b.s]?.bar?.cornerRadius;
    ctx.add({
      kind: 'rect', id: b.s === -1 ? `seg:${b.c}:total` : `seg:${b.c}:${b.s}`, role: 'segment', fill: b.fill, box: rb,
      stroke: seam && (t === 'mekko' || t === 'barMekko' || b.stacked) ? (normaliseColour(doc.layout.backgroundColor) ?? '#FFFFFF') : undefined,
      strokeWidth: seam || undefined, rx: rx ? Math.min(rx, rb.w / 2) : undefined,
      data: { category: b.c, series: b.s === -1 ? undefined : b.s, value: b.value },
    });
  }

  // Areas.
  for (const a of areaStack) {
    const pts = a.hi.map((h, c) => ({ x: uCentre[c], y0: v(a.lo[c]), y1: v(h) }));
    const d = d3area<{ x: number; y0: number; y1: number }>().x((p) => p.x).y0((p) => p.y0).y1((p) => p.y1)(pts) ?? '';
    const opacity = doc.data.series[a.plan.index]?.area?.fillOpacity;
    ctx.add({ kind: 'path', id: `area:${a.plan.index}`, role: 'area', d, fill: a.plan.colour, opacity, stroke: '#FFFFFF', strokeWidth: 1, box: box(plot.x, plot.y, plot.w, plot.h), data: { series: a.plan.index } });
  }

  // Zero line above the marks.
  if (scale.domain[0] <= 0 && scale.domain[1] >= 0 && !lineOnly) {
    const z = v(0);
    if (horizontal) ctx.add({ kind: 'line', id: 'axis:zero', role: 'axisLine', x1: z, y1: plot.y, x2: z, y2: plot.y + plot.h, stroke: ZERO_COLOUR, strokeWidth: 1, box: box(z, plot.y, 0, plot.h) });
    else ctx.add({ kind: 'line', id: 'axis:zero', role: 'axisLine', x1: plot.x, y1: z, x2: plot.x + plot.w, y2: z, stroke: ZERO_COLOUR, strokeWidth: 1, box: box(plot.x, z, plot.w, 0) });
  } else if (!horizontal) {
    const yb = plot.y + plot.h;
    ctx.add({ kind: 'line', id: 'axis:domain:line', role: 'axisLine', x1: plot.x, y1: yb, x2: plot.x + plot.w, y2: yb, stroke: ZERO_COLOUR, strokeWidth: 1, box: box(plot.x, yb, plot.w, 0) });
  }
  const axisLine = scene(ctx).nodes.find((x) => x.id === 'axis:zero' || x.id === 'axis:domain:line');
  if (axisLine && axisLine.kind === 'line') {
    const colour = normaliseColour(domainAxis.axisLineColor);
    if (colour) axisLine.stroke = colour;
    if (domainAxis.axisLineWidth !== null) axisLine.strokeWidth = domainAxis.axisLineWidth;
    if (!domainAxis.visible) axisLine.strokeWidth = 0;
  }
  if (domainAxis.tickMarks && domainAxis.visible && !horizontal && n > 0) {
    const yb = scale.domain[0] <= 0 && scale.domain[1] >= 0 && !lineOnly ? v(0) : plot.y + plot.h;
    uBand.forEach(([a], c) => ctx.add({ kind: 'line', id: `axis:domain:tick:${c}`, role: 'tick', x1: a, y1: yb, x2: a, y2: yb + ctx.px(5), stroke: ZERO_COLOUR, strokeWidth: 1, box: box(a, yb, 0, ctx.px(5)) }));
    const end = uBand[n - 1][1];
    ctx.add({ kind: 'line', id: `axis:domain:tick:${n}`, role: 'tick', x1: end, y1: yb, x2: end, y2: yb + ctx.px(5), stroke: ZERO_COLOUR, strokeWidth: 1, box: box(end, yb, 0, ctx.px(5)) });
  }

  // Waterfall connectors at the running total.
  if (t === 'waterfall' && doc.setup.waterfall.connectors) {
    for (const k of connectors) {
      const a = bars.filter((b) => b.c === k.c);
      const bNext = bars.filter((b) => b.c === k.c + 1);
      if (!a.length || !bNext.length) continue;
      const from = Math.max(...a.map((b) => b.u1));
      const to = Math.min(...bNext.map((b) => b.u0));
      const p = v(k.level);
      const node = horizontal
        ? { x1: p, y1: from, x2: p, y2: to, box: box(p, from, 0, to - from) }
        : { x1: from, y1: p, x2: to, y2: p, box: box(from, p, to - from, 0) };
      ctx.add({ kind: 'line', id: `connector:${k.c}`, role: 'connector', stroke: '#949494', strokeWidth: 1, ...node });
    }
  }

  // Lines on top of bars.
  const lines: Geometry['lines'] = [];
  for (const p of linePlans) {
    if (p.kind !== 'line') continue;
    const scaleFor = p.secondary && v2 ? v2 : v;
    const pts: ([number, number] | null)[] = [];
    for (let c = 0; c < n; c++) {
      const value = val(doc, p.index, c);
      pts.push(value === null ? null : [uCentre[c], scaleFor(value)]);
    }
    lines.push({ plan: p, pts });
    const style = doc.data.series[p.index]?.line ?? {};
    const width = style.width ?? ctx.px(3);
    const d = d3line<[number, number] | null>().defined((q) => q !== null).x((q) => q![0]).y((q) => q![1])(pts) ?? '';
    const dash = style.dashStyle === 'dashed' ? [width * 3, width * 2] : style.dashStyle === 'dotted' ? [width, width * 1.5] : undefined;
    ctx.add({ kind: 'path', id: `line:${p.index}`, role: 'line', d, fill: 'none', stroke: p.colour, strokeWidth: width, dash, lineJoin: 'round', lineCap: 'round', box: box(plot.x, plot.y, plot.w, plot.h), data: { series: p.index } });
    // Labels keep clear of the line: its path as a chain of small boxes.
    for (let c = 0; c + 1 < pts.length; c++) {
      const a = pts[c];
      const b = pts[c + 1];
      if (!a || !b) continue;
      const steps = Math.max(1, Math.ceil(Math.hypot(b[0] - a[0], b[1] - a[1]) / ctx.px(6)));
      for (let k = 0; k <= steps; k++) {
        const x = a[0] + ((b[0] - a[0]) * k) / steps;
        const y = a[1] + ((b[1] - a[1]) * k) / steps;
        ctx.placer.obstacle(`line:${p.index}`, box(x - width / 2, y - width / 2, width, width));
      }
    }
    const drawPoints = style.drawPoints ?? n <= 12;
    if (drawPoints) {
      pts.forEach((q, c) => {
        if (!q) return;
        ctx.add({ kind: 'circle', id: `point:${c}:${p.index}`, role: 'point', cx: q[0], cy: q[1], r: ctx.px(4.5), fill: p.colour, stroke: '#FFFFFF', strokeWidth: ctx.px(1.5), box: box(q[0] - ctx.px(4.5), q[1] - ctx.px(4.5), ctx.px(9), ctx.px(9)), data: { category: c, series: p.index, value: val(doc, p.index, c) ?? undefined } });
      });
    }
  }

  // ---- category labels ------------------------------------------------
  if (domainAxis.visible && domainAxis.labelsVisible) {
    for (let c = 0; c < n; c++) {
      const lines = catLabels[c].lines;
      const node = horizontal
        ? ctx.textNode(`axis:domain:label:${c}`, 'axisLabel', lines, plot.x - gap, uCentre[c] - (lines.length * lhAxis) / 2, axisFont, ctx.colours.axis, 'end')
        : ctx.textNode(`axis:domain:label:${c}`, 'axisLabel', lines, uCentre[c], plot.y + plot.h + gap * 0.75, axisFont, ctx.colours.axis, 'middle');
      node.data = { category: c };
      ctx.add(node);
      ctx.placer.obstacle(node.id, node.box);
    }
  }

  const geo: Geometry = { ctx, plot, horizontal, v, v2, uCentre, uBand, bars, lines, stackTop, stackBottom, plans, breaks, format: fmt };

  // ---- data labels and totals -----------------------------------------
  if (showLabels) barLabels(geo, t, percent);
  if (totalsShown) totalLabels(geo, percent, catTotals);
  if (t === 'mekko') mekkoHeaders(geo, catTotals);
  if (showLabels) lineLabels(geo, doc);
  if (showLabels && areaStack.length) areaLabels(geo, areaStack, percent);
  if (breaks) drawBreakMarks(geo);
  drawAnnotations(geo);
  void vPos;
  return geo;
}

// A data label from the parts the document asks for, in its order: the
// custom text on its own line, then the value and the share.
function composeLabel(doc: ChartDocument, s: number, c: number, absolute: string, share: string | null): string | null {
  const parts = doc.dataLabels.parts.length ? doc.dataLabels.parts : ['absolute'];
  const custom = doc.dataLabels.texts.find((x) => x.seriesIndex === s && x.categoryIndex === c)?.text ?? '';
  const metrics: string[] = [];
  let head = '';
  for (const part of parts) {
    if (part === 'text' && custom) head = custom;
    else if (part === 'absolute') metrics.push(absolute);
    else if (part === 'percentage' && share) metrics.push(share);
  }
  const body = metrics.join(' · ');
  return head && body ? `${head}\n${body}` : head || body || null;
}

function scene(ctx: RenderContext) {
  return ctx.scene;
}

function niceTicks2(s: ValueScale): number[] {
  return s.ticks.filter((t) => t >= s.domain[0] - 1e-9 && t <= s.domain[1] + 1e-9);
}

function columnWeights(doc: ChartDocument, t: string, n: number, catTotals: number[]): number[] {
  if (t === 'mekko') return catTotals.map((v) => Math.max(0, v));
  if (t === 'barMekko') return new Array(n).fill(0).map((_, c) => Math.max(0, val(doc, 0, c) ?? 0));
  return new Array(n).fill(1);
}

function labelFont(ctx: RenderContext): FontSpec {
  return ctx.fonts.dataLabel;
}

function barLabels(g: Geometry, t: string, percent: boolean): void {
  const { ctx, horizontal } = g;
  const font = labelFont(ctx);
  const pad = ctx.px(4);
  const extremes = new Set<string>();
  if (!g.bars.length) return;
  const maxBar = g.bars.reduce((a, b) => (b.value > a.value ? b : a));
  const minBar = g.bars.reduce((a, b) => (b.value < a.value ? b : a));
  extremes.add(`${maxBar.c}:${maxBar.s}`);
  extremes.add(`${minBar.c}:${minBar.s}`);
  const texts = g.ctx.doc.dataLabels.texts;
  for (const b of g.bars) {
    let text = b.label;
    // 100 % charts label shares; a custom text still leads when asked for.
    const custom = texts.find((x) => x.seriesIndex === b.s && x.categoryIndex === b.c);
    if (percent && custom?.text && g.ctx.doc.dataLabels.parts.includes('text')) text = `${custom.text}\n${text}`;
    if (!text) continue;
    const id = b.s === -1 ? `label:${b.c}:total` : `label:${b.c}:${b.s}`;
    const a = g.v(b.v0);
    const z = g.v(b.v1);
    const rect = horizontal ? box(Math.min(a, z), b.u0, Math.abs(z - a), b.u1 - b.u0) : box(b.u0, Math.min(a, z), b.u1 - b.u0, Math.abs(z - a));
    const inner = box(rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2);
    const onFill = ctx.colours.dataLabel ?? textOn(b.fill);
    const uc = (b.u0 + b.u1) / 2;
    const neg = b.v1 < b.v0;
    const centre: Candidate = horizontal
      ? { name: 'inside', x: (a + z) / 2, y: uc, align: 'middle', valign: 'middle', within: inner, color: onFill, halo: null }
      : { name: 'inside', x: uc, y: (a + z) / 2, align: 'middle', valign: 'middle', within: inner, color: onFill, halo: null };
    const outside: Candidate = horizontal
      ? { name: neg ? 'left' : 'right', x: neg ? z - pad : z + pad, y: uc, align: neg ? 'end' : 'start', valign: 'middle' }
      : { name: neg ? 'below' : 'above', x: uc, y: neg ? z + pad : z - pad, align: 'middle', valign: neg ? 'top' : 'bottom' };
    const endInside: Candidate = horizontal
      ? { name: 'inside-end', x: neg ? z + pad : z - pad, y: uc, align: neg ? 'start' : 'end', valign: 'middle', within: inner, color: onFill, halo: null }
      : { name: 'inside-end', x: uc, y: neg ? z - pad : z + pad, align: 'middle', valign: neg ? 'bottom' : 'top', within: inner, color: onFill, halo: null };
    const candidates = b.stacked || t === 'mekko' || t === 'barMekko' || percent ? [centre] : [outside, endInside, centre];
    ctx.placer.request({
      id, role: 'dataLabel', text, font: b.total ? ctx.fonts.total : font, color: ctx.colours.dataLabel ?? '#1A1A1A',
      priority: b.total ? 100 : extremes.has(`${b.c}:${b.s}`) ? 60 : 50, candidates, halo: '#FFFFFF',
      data: { category: b.c, series: b.s === -1 ? undefined : b.s, value: b.value },
    });
  }
}

function totalLabels(g: Geometry, percent: boolean, catTotals: number[]): void {
  const { ctx, horizontal } = g;
  const pad = ctx.px(4);
  const cols = new Map<number, { u0: number; u1: number }>();
  for (const b of g.bars) {
    const c = cols.get(b.c);
    cols.set(b.c, { u0: Math.min(c?.u0 ?? Infinity, b.u0), u1: Math.max(c?.u1 ?? -Infinity, b.u1) });
  }
  for (const [c, u] of cols) {
    const sum = percent ? catTotals[c] : g.bars.filter((b) => b.c === c).reduce((s, b) => s + b.value, 0);
    const neg = sum < 0 && !percent;
    const end = g.v(neg ? g.stackBottom[c] : g.stackTop[c]);
    const uc = (u.u0 + u.u1) / 2;
    const cand: Candidate = horizontal
      ? { name: neg ? 'left' : 'right', x: neg ? end - pad : end + pad, y: uc, align: neg ? 'end' : 'start', valign: 'middle' }
      : { name: neg ? 'below' : 'above', x: uc, y: neg ? end + pad : end - pad, align: 'middle', valign: neg ? 'top' : 'bottom' };
    ctx.placer.request({ id: `total:${c}`, role: 'total', text: formatNumber(sum, g.format), font: ctx.fonts.total, color: ctx.colours.total, priority: 100, candidates: [cand], halo: '#FFFFFF', data: { category: c, value: sum } });
  }
}

function mekkoHeaders(g: Geometry, catTotals: number[]): void {
  const { ctx } = g;
  const grand = catTotals.reduce((a, b) => a + b, 0) || 1;
  const shares = largestRemainder(catTotals);
  g.uBand.forEach(([u0, u1], c) => {
    const text = `${formatNumber(catTotals[c], g.format)} · ${shares[c]}%`;
    const short = `${shares[c]}%`;
    const y = g.v(1) - ctx.px(4);
    const cands: Candidate[] = [
      { name: 'above', x: (u0 + u1) / 2, y, align: 'middle', valign: 'bottom', within: box(u0, 0, u1 - u0, y + 1) },
    ];
    ctx.placer.request({ id: `total:${c}`, role: 'total', text, font: ctx.fonts.total, color: ctx.colours.total, priority: 100, candidates: cands, data: { category: c, value: catTotals[c] } });
    void short;
    void grand;
  });
}

function lineLabels(g: Geometry, doc: ChartDocument): void {
  const { ctx } = g;
  const font = labelFont(ctx);
  const pad = ctx.px(6);
  for (const { plan, pts } of g.lines) {
    const values = pts.map((_, c) => val(doc, plan.index, c));
    const finite = values.filter((x): x is number => x !== null);
    const fmt = plan.secondary ? doc.axes.secondaryRange.numberFormat : g.format;
    const dec = decimalsFor(finite, fmt);
    const max = Math.max(...finite);
    const min = Math.min(...finite);
    pts.forEach((q, c) => {
      const value = values[c];
      if (!q || value === null) return;
      const text = formatNumber(value, { ...fmt, decimals: dec });
      const extreme = value === max || value === min || c === pts.length - 1;
      ctx.placer.request({
        id: `label:${c}:${plan.index}`, role: 'dataLabel', text, font, color: plan.colour === '#FFFFFF' ? '#1A1A1A' : '#1A1A1A', priority: extreme ? 60 : 40,
        halo: '#FFFFFF',
        candidates: [
          { name: 'above', x: q[0], y: q[1] - pad, align: 'middle', valign: 'bottom' },
          { name: 'below', x: q[0], y: q[1] + pad, align: 'middle', valign: 'top' },
        ],
        data: { category: c, series: plan.index, value },
      });
    });
  }
}

function areaLabels(g: Geometry, stacks: { plan: SeriesPlan; lo: number[]; hi: number[] }[], percent: boolean): void {
  const { ctx, doc } = { ctx: g.ctx, doc: g.ctx.doc };
  const font = labelFont(ctx);
  for (const a of stacks) {
    a.hi.forEach((h, c) => {
      const value = val(doc, a.plan.index, c);
      if (value === null) return;
      const y0 = g.v(a.lo[c]);
      const y1 = g.v(h);
      const x = g.uCentre[c];
      const n = a.hi.length;
      const half = n > 1 ? (g.uCentre[1] - g.uCentre[0]) / 2 : g.plot.w / 2;
      // The first and last labels hang inwards from the plot edge.
      const align = c === 0 && n > 1 ? 'start' : c === n - 1 && n > 1 ? 'end' : 'middle';
      const ax = align === 'start' ? x + ctx.px(6) : align === 'end' ? x - ctx.px(6) : x;
      const wx0 = align === 'start' ? x : x - half;
      const wx1 = align === 'end' ? x : x + half;
      const text = percent ? formatPercent(h - a.lo[c]) : formatNumber(value, g.format);
      ctx.placer.request({
        id: `label:${c}:${a.plan.index}`, role: 'dataLabel', text, font, color: ctx.colours.dataLabel ?? textOn(a.plan.colour), priority: 50,
        candidates: [{ name: 'inside', x: ax, y: (y0 + y1) / 2, align, valign: 'middle', within: box(wx0, Math.min(y0, y1), wx1 - wx0, Math.abs(y0 - y1)) }],
        data: { category: c, series: a.plan.index, value },
      });
    });
  }
}

export { val };
