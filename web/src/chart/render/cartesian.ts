// Every chart with a category axis and a value axis: clustered, stacked and
// 100 % bars, waterfall, line, stacked areas, combo and the variable-width
// mekko and bar-mekko. The families differ in how they turn values into
// marks; axes, labels and annotations are shared.

import { area as d3area, line as d3line } from 'd3-shape';
import { NEUTRAL_DARK, GRID_COLOUR, textOn, type RenderContext } from '../context';
import { niceScale, linear, stepDecimals, type ValueScale } from '../axes';
import { formatDate, formatNumber, formatPercent, largestRemainder, decimalsFor } from '../format';
import { lineHeight, type FontSpec } from '../measure';
import { normaliseColour, seriesColour, type ChartDocument, type NumberFormat } from '../model';
import { box, type Box } from '../scene';
import type { LegendEntry } from '../frame';
import type { Candidate } from '../labels';
import { drawAnnotations, annotationHeadroom, levelLabelRoom, sideArrowRoom } from './annotations';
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
  valueAxisFar: boolean; // the value axis is moved to the right (vertical) or the top (horizontal)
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
      // Only lines move to the right axis: a bar there would share its
      // column with the left axis' bars and be read against the wrong scale.
      secondary = kind === 'line' && rightRefs.some((r) => r === i || r === s.name);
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
  // Dates in the categories drawn in the axis' date format.
  const dateFormat = doc.axes.domain.dateFormat;
  const cats = dateFormat ? doc.data.categories.map((c) => formatDate(c, dateFormat)) : doc.data.categories;
  const n = cats.length;
  const plans = seriesPlans(doc);
  const barPlans = plans.filter((p) => p.kind === 'bar');
  const linePlans = plans.filter((p) => p.kind !== 'bar');
  const hasSecondary = plans.some((p) => p.secondary);
  // Every family turns: categories down the left, values along the bottom
  // (a second axis along the top).
  const horizontal = doc.layout.orientation === 'horizontal';
  if (t === 'combo')
    for (const p of barPlans)
      if (doc.setup.combo.rightAxisSeries.some((r) => r === p.index || r === p.name)) ctx.note(`bar series ${p.name} is drawn on the left axis; only lines move to the right axis`);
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
          // The total as its per-series stack: each series' own running sum
          // since the sequence began (the last start bar, else the first column).
          let from = 0;
          for (let k = c; k >= 0; k--) if (totals.find((e) => e.columnIndex === k && e.startBar)) { from = k; break; }
          let pos = 0;
          let neg = 0;
          for (const p of barPlans) {
            let own = 0;
            for (let k = from; k < c; k++) if (!totals.find((e) => e.columnIndex === k && e.isTotal)) own += val(doc, p.index, k) ?? 0;
            // Negative parts hang below zero on their own side, as in any stack.
            if (own >= 0) { raws.push({ c, s: p.index, v0: pos, v1: pos + own, value: own, total: true }); pos += own; }
            else { raws.push({ c, s: p.index, v0: neg, v1: neg + own, value: own, total: true }); neg += own; }
          }
        } else raws.push({ c, s: -1, v0: 0, v1: run, value: run, total: true });
        const ends = raws.filter((r) => r.c === c).flatMap((r) => [r.v0, r.v1]);
        stackTop[c] = Math.max(0, run, ...ends);
        stackBottom[c] = Math.min(0, run, ...ends);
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
    // Diverging stacks: at each category a positive value piles up from
    // zero and a negative one hangs down from it, so no value is lost and
    // each band is as thick as its value; 100 % shares are of the sum of
    // absolute values.
    const pos = new Array(n).fill(0);
    const neg = new Array(n).fill(0);
    const sums = new Array(n).fill(0).map((_, c) => linePlans.reduce((s, p) => s + Math.abs(val(doc, p.index, c) ?? 0), 0) || 1);
    for (const p of linePlans) {
      const lo: number[] = [];
      const hi: number[] = [];
      for (let c = 0; c < n; c++) {
        const v = (val(doc, p.index, c) ?? 0) / (percent ? sums[c] : 1);
        if (v >= 0) {
          lo.push(pos[c]);
          pos[c] += v;
          hi.push(pos[c]);
        } else {
          lo.push(neg[c]);
          neg[c] += v;
          hi.push(neg[c]);
        }
      }
      areaStack.push({ plan: p, lo, hi });
    }
    for (let c = 0; c < n; c++) {
      stackTop[c] = pos[c];
      stackBottom[c] = neg[c];
    }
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
  // A 100 % chart with negative parts: shares are of the sum of absolute
  // values, negatives stack downwards, and the axis is signed (-25 % … 100 %),
  // so every part keeps its true length and no share is dropped.
  const signedPercent = percent && t !== 'mekko' && (stackBottom.some((x) => x < -1e-12) || raws.some((r) => Math.min(r.v0, r.v1) < -1e-12));
  if (percent) {
    lo = signedPercent ? Math.floor(Math.min(0, ...stackBottom) * 4 - 1e-9) / 4 : 0;
    hi = signedPercent ? Math.max(0.25, Math.ceil(Math.max(0, ...stackTop) * 4 - 1e-9) / 4) : 1;
  }
  const breaks = breakMapper(doc, t);
  const primaryAxis = { ...doc.axes.primaryRange };
  let scale: ValueScale = niceScale(lo, breaks ? breaks.compress(hi) : hi, primaryAxis);
  if (percent && primaryAxis.min === null && primaryAxis.max === null) {
    const ticks: number[] = [];
    for (let k = Math.round(lo * 4); k <= Math.round(hi * 4); k++) ticks.push(k / 4);
    scale = { domain: [lo, hi], ticks, step: 0.25 };
  }
  if (breaks) {
    scale = { ...scale, ticks: breaks.ticks(scale, hi) };
    // The nice top in compressed units is rarely a round true value: end
    // the axis at its last tick when that still holds every mark, rather
    // than run it on past the last label.
    const last = scale.ticks[scale.ticks.length - 1];
    if (primaryAxis.max === null && last !== undefined && last >= breaks.compress(hi) - 1e-9 && last < scale.domain[1]) scale = { ...scale, domain: [scale.domain[0], last] };
  }
  let scale2: ValueScale | null = null;
  if (hasSecondary && secondaryVals.length) {
    scale2 = niceScale(Math.min(0, ...secondaryVals), Math.max(0, ...secondaryVals), doc.axes.secondaryRange);
    // Zeros aligned: both axes get the larger of their shares below zero,
    // each stretched downwards on its own step, so a zero on one axis is the
    // zero of the other whichever side has the negatives.
    const below = (d: [number, number]) => (d[0] < 0 && d[1] > 0 ? -d[0] / (d[1] - d[0]) : d[0] < 0 ? 1 : 0);
    const f = Math.max(below(scale.domain), below(scale2.domain));
    const stretch = (sc: ValueScale, explicit: boolean): ValueScale => {
      if (explicit || f <= 0 || f >= 1 || sc.domain[1] <= 0 || below(sc.domain) >= f - 1e-9) return sc;
      const d0 = (-f / (1 - f)) * sc.domain[1];
      const ticks = [...sc.ticks];
      for (let tk = (ticks[0] ?? 0) - sc.step; tk >= d0 - 1e-9; tk -= sc.step) ticks.unshift(Math.round(tk / sc.step) * sc.step);
      return { ...sc, domain: [d0, sc.domain[1]], ticks };
    };
    if (!breaks && !percent) scale = stretch(scale, primaryAxis.min !== null);
    scale2 = stretch(scale2, doc.axes.secondaryRange.min !== null);
  }

  // ---- what is shown ---------------------------------------------------
  const barLike = lineOnly === false && linePlans.length === 0 && t !== 'mekko';
  const axisP = doc.axes.primaryRange;
  const labelsOnBars = showLabels && barLike && t !== 'barMekko';
  const showValueAxis = axisP.visible && !(labelsOnBars && !breaks) || t === 'mekko';
  const showGrid = showValueAxis && axisP.gridlines;
  // Without a value axis the bars fill the height: no empty nice-number top.
  if (!showValueAxis && axisP.min === null && axisP.max === null && !breaks && !percent && !scale2) scale = { ...scale, domain: [lo, hi > lo ? hi : lo + 1] };
  // Each axis' own label font and colour win over the chart's axis style.
  const axisFont = ctx.axisFont(doc.axes.primaryRange);
  const catFont = ctx.axisFont(doc.axes.domain);
  const secFont = ctx.axisFont(doc.axes.secondaryRange);
  const axisColour = ctx.axisColour(doc.axes.primaryRange);
  const catColour = ctx.axisColour(doc.axes.domain);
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

  // An axis moved to the other side swaps with the one there: the value
  // axis on the right (on top when horizontal) puts a second axis on the
  // left (at the bottom).
  const swapSides = horizontal
    ? axisP.side === 'top' || doc.axes.secondaryRange.side === 'bottom'
    : axisP.side === 'right' || doc.axes.secondaryRange.side === 'left';
  // The category axis of a horizontal chart moved to the right.
  const catRight = horizontal && domainAxis.side === 'right';
  // Axis titles are horizontal, never rotated: a vertical value axis is
  // named above its top end, the category axis below its labels at the
  // right; on horizontal bars the category axis is named above its labels
  // and the value axis below its ticks at the right.
  const titleP = axisP.title && axisP.titleVisible ? axisP.title : '';
  const sec = doc.axes.secondaryRange;
  const titleS = scale2 && sec.visible && sec.titleVisible ? sec.title || '' : '';
  const titleD = domainAxis.title && domainAxis.titleVisible && domainAxis.visible ? domainAxis.title : '';
  const secColour = normaliseColour(sec.labelFont.fontColor) ?? plans.find((p) => p.secondary)?.colour ?? ctx.colours.axis;
  // Horizontal charts name their value axes at the right end of each tick
  // row: the primary one below the plot, the second one above it, swapped
  // when the axes are.
  const primaryTitle = { id: 'axis:primaryRange:title', text: showValueAxis ? titleP : '', font: axisFont, colour: axisColour };
  const secondaryTitle = { id: 'axis:secondaryRange:title', text: titleS, font: secFont, colour: secColour };
  const bottomTitle = horizontal ? (swapSides ? secondaryTitle : primaryTitle) : { id: 'axis:domain:title', text: titleD, font: catFont, colour: catColour };
  const topTitle = swapSides ? primaryTitle : secondaryTitle;
  if (bottomTitle.text) plot = box(plot.x, plot.y, plot.w, plot.h - lineHeight(bottomTitle.font) - ctx.px(4));
  if (horizontal && titleD) {
    const node = ctx.add(ctx.textNode('axis:domain:title', 'axisTitle', [ctx.wrap(titleD, catFont, plot.w * 0.45, 1).lines[0]], catRight ? plot.x + plot.w : plot.x, plot.y, catFont, catColour, catRight ? 'end' : 'start'));
    ctx.placer.obstacle(node.id, node.box);
    plot = box(plot.x, plot.y + lineHeight(catFont) * 1.5, plot.w, plot.h - lineHeight(catFont) * 1.5);
  }
  if ((titleP || titleS) && !horizontal) {
    const y = plot.y;
    if (titleP) {
      const node = ctx.add(ctx.textNode('axis:primaryRange:title', 'axisTitle', [ctx.wrap(titleP, axisFont, plot.w * 0.45, 1).lines[0]], swapSides ? plot.x + plot.w : plot.x, y, axisFont, axisColour, swapSides ? 'end' : 'start'));
      ctx.placer.obstacle(node.id, node.box);
    }
    if (titleS) {
      const node = ctx.add(ctx.textNode('axis:secondaryRange:title', 'axisTitle', [ctx.wrap(titleS, secFont, plot.w * 0.45, 1).lines[0]], swapSides ? plot.x : plot.x + plot.w, y, secFont, secColour, swapSides ? 'start' : 'end'));
      ctx.placer.obstacle(node.id, node.box);
    }
    plot = box(plot.x, plot.y + lhAxis * 1.5 + ctx.px(6), plot.w, plot.h - lhAxis * 1.5 - ctx.px(6));
  }

  // Room for value tick labels.
  const tickWidth = showValueAxis && axisP.labelsVisible ? Math.max(...scale.ticks.map((v) => ctx.width(tickText(v), axisFont))) : 0;
  // A series on the right axis shows that axis: without it the line would be
  // read against the left one.
  const secShown = !!scale2 && sec.visible;
  const tickWidth2 = scale2 && secShown && sec.labelsVisible ? Math.max(...niceTicks2(scale2).map((v) => ctx.width(tickText2(v), secFont))) : 0;
  const pm = doc.layout.plotMargins;

  // Category labels.
  const catLabels: { lines: string[]; w: number; truncated: boolean }[] = [];
  let rotated = false;
  let catRowH = 0;
  let catRightOffset = 0;
  const catTop = !horizontal && (domainAxis.labelPosition === 'chart-top' || domainAxis.side === 'top');
  const uWeights = columnWeights(doc, t, n, catTotals);
  if (!horizontal) {
    const leftW = swapSides ? tickWidth2 : tickWidth;
    const rightW = swapSides ? tickWidth : tickWidth2;
    if (leftW) plot = box(plot.x + leftW + gap, plot.y, plot.w - leftW - gap, plot.h);
    if (rightW) plot = box(plot.x, plot.y, plot.w - rightW - gap, plot.h);
    else {
      const room = Math.max(levelLabelRoom(ctx, (x) => formatNumber(x, fmt)), sideArrowRoom(ctx, t, fmt));
      if (room) plot = box(plot.x, plot.y, plot.w - room, plot.h);
    }
    const wsum = uWeights.reduce((a, b) => a + b, 0) || 1;
    let maxLines = 0;
    // Text is never rotated: "rotation" wraps like "wrap"; "alternating"
    // puts every other label on a second row when one line does not fit;
    // "none" keeps one line and ends it in "…".
    const overflow = domainAxis.overflowStrategy;
    const bandOf = (c: number) => (plot.w * uWeights[c]) / wsum;
    const oneLineFits = cats.every((name, c) => ctx.width(name ?? '', catFont) <= bandOf(c) - ctx.px(6));
    const alternate = overflow === 'alternating' && !oneLineFits && n > 1;
    for (let c = 0; c < n; c++) {
      const bandW = bandOf(c);
      const room = Math.max((alternate ? 2 * bandW : bandW) - ctx.px(6), ctx.px(10));
      const wrapped = ctx.wrap(cats[c] ?? '', catFont, room, overflow === 'none' || alternate ? 1 : 2);
      const lines = alternate && c % 2 === 1 ? ['', ...wrapped.lines] : wrapped.lines;
      catLabels.push({ lines, w: wrapped.width, truncated: wrapped.truncated });
    }
    // Many categories (52 weeks) do not fit even wrapped: show every k-th
    // label on one line, the first and the last always, rather than a row
    // of "…". Variable widths (mekko) keep their own labels.
    const equal = uWeights.every((w) => w === uWeights[0]);
    if (equal && n > 2 && !alternate && catLabels.some((l) => l.truncated || l.lines.every((x) => x.replace(/\u2026/g, '').trim() === ''))) {
      const spacing = plot.w / n;
      const widest = Math.max(...cats.map((name) => ctx.width(name ?? '', catFont)));
      const k = Math.max(1, Math.ceil((widest + ctx.px(12)) / spacing));
      const shown = new Set<number>();
      for (let c = 0; c < n; c += k) shown.add(c);
      const lastStep = Math.floor((n - 1) / k) * k;
      if (lastStep !== 0 && n - 1 - lastStep < k && n - 1 !== lastStep) shown.delete(lastStep);
      shown.add(n - 1);
      for (let c = 0; c < n; c++) {
        const one = ctx.wrap(cats[c] ?? '', catFont, Math.max(spacing * k - ctx.px(6), ctx.px(10)), 1);
        catLabels[c] = { lines: shown.has(c) ? one.lines : [], w: shown.has(c) ? one.width : 0, truncated: one.truncated };
      }
    }
    // "rotation": labels that do not fit on one line turn 45 degrees, each
    // on one line; the row is as deep as the longest turned label.
    rotated = overflow === 'rotation' && !oneLineFits;
    if (rotated) {
      for (let c = 0; c < n; c++) {
        const one = ctx.wrap(cats[c] ?? '', catFont, region.h * 0.35 / Math.SQRT1_2, 1);
        catLabels[c] = { lines: one.lines, w: one.width, truncated: one.truncated };
      }
      // The first turned label reaches left of its category: keep it on the canvas.
      const spill = Math.max(0, (catLabels[0]?.w ?? 0) * Math.SQRT1_2 - plot.w / n / 2 - (plot.x - region.x));
      if (spill) plot = box(plot.x + spill, plot.y, plot.w - spill, plot.h);
    }
    // A label that would be only "…" says nothing: it is left out.
    for (const l of catLabels) if (l.lines.every((x) => x.replace(/\u2026/g, '').trim() === '')) l.lines = [];
    for (const l of catLabels) maxLines = Math.max(maxLines, l.lines.length);
    const rotatedH = rotated ? Math.max(0, ...catLabels.map((l) => l.w)) * Math.SQRT1_2 + lineHeight(catFont) : 0;
    const catH = domainAxis.visible && domainAxis.labelsVisible ? (rotated ? rotatedH : maxLines * lineHeight(catFont)) + gap : 0;
    // On top ("chart-top", or the axis moved to the top) the row is taken
    // from the top of the plot; "top" puts it just above the zero line.
    if (catTop) plot = box(plot.x, plot.y + catH, plot.w, plot.h - catH);
    else if (domainAxis.labelPosition !== 'top') plot = box(plot.x, plot.y, plot.w, plot.h - catH);
    catRowH = catH;
  } else {
    let maxW = 0;
    for (let c = 0; c < n; c++) {
      const wrapped = ctx.wrap(cats[c] ?? '', catFont, region.w * 0.25, 3);
      catLabels.push({ lines: wrapped.lines, w: wrapped.width, truncated: wrapped.truncated });
      maxW = Math.max(maxW, wrapped.width);
    }
    if (domainAxis.visible && domainAxis.labelsVisible) plot = catRight ? box(plot.x, plot.y, plot.w - maxW - gap, plot.h) : box(plot.x + maxW + gap, plot.y, plot.w - maxW - gap, plot.h);
    // The value axis' tick row below the plot, the second axis' above it.
    const bottomRow = swapSides ? (tickWidth2 ? lineHeight(secFont) : 0) : tickWidth ? lhAxis : 0;
    const topRow = swapSides ? (tickWidth ? lhAxis : 0) : tickWidth2 ? lineHeight(secFont) : 0;
    if (bottomRow) plot = box(plot.x, plot.y, plot.w, plot.h - bottomRow - gap);
    if (topRow) plot = box(plot.x, plot.y + topRow + gap, plot.w, plot.h - topRow - gap);
    // The top axis' title above its ticks.
    if (topTitle.text) {
      const lh = lineHeight(topTitle.font);
      const node = ctx.add(ctx.textNode(topTitle.id, 'axisTitle', [ctx.wrap(topTitle.text, topTitle.font, plot.w * 0.45, 1).lines[0]], plot.x + plot.w, plot.y - (topRow ? lh + gap : 0) - lh * 1.2, topTitle.font, topTitle.colour, 'end'));
      ctx.placer.obstacle(node.id, node.box);
      plot = box(plot.x, plot.y + lh * 1.2, plot.w, plot.h - lh * 1.2);
    }
    // Mekko column headers sit right of the columns, before category
    // labels moved to the right.
    if (t === 'mekko') {
      const widest = Math.max(0, ...catTotals.map((v) => ctx.width(`${formatNumber(v, fmt)} · 100%`, ctx.fonts.total)));
      plot = box(plot.x, plot.y, plot.w - widest - ctx.px(8), plot.h);
      catRightOffset = widest + ctx.px(8);
    }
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
    // A CAGR bracket stands right of the bars, its label centred on it.
    if (doc.annotations.some((a) => a.kind === 'cagr')) headTop += ctx.width('CAGR +00.0%', { ...ctx.fonts.dataLabel, weight: 700 }) / 2 + ctx.px(24);
    headBottom = hasNeg && (outsideLabels || totalsShown) ? widest + ctx.px(6) : 0;
  }
  if (primaryAxis.max !== null) headTop = Math.min(headTop, lhLabel + ctx.px(4));

  const vLin = horizontal
    ? linear(scale.domain, [plot.x + headBottom, plot.x + plot.w - headTop])
    : linear(scale.domain, [plot.y + plot.h - headBottom, plot.y + headTop]);
  const v = (x: number) => vLin(breaks ? breaks.compress(x) : x);
  const v2 = scale2
    ? horizontal ? linear(scale2.domain, [plot.x + headBottom, plot.x + plot.w - headTop]) : linear(scale2.domain, [plot.y + plot.h - headBottom, plot.y + headTop])
    : null;
  const plotted = [
    ...raws.flatMap((r) => [r.v0, r.v1]), ...areaStack.flatMap((a) => [...a.lo, ...a.hi]),
    ...linePlans.filter((p) => p.kind === 'line' && !p.secondary).flatMap((p) => cats.map((_, c) => val(doc, p.index, c) ?? NaN)),
  ];
  ctx.scene.axes = [
    categoryAxis(horizontal ? 'y' : 'x', domainAxis.visible && domainAxis.labelsVisible, n),
    valueAxis({
      role: 'primaryRange', direction: horizontal ? 'x' : 'y', drawn: showValueAxis && axisP.labelsVisible, values: plotted, scale, toPixel: vLin,
      expand: breaks?.expand, markEnds: plotted, breaks: (breaks?.spans ?? []).map((b) => ({ id: b.id, start: b.start, end: b.end })),
    }),
    ...(scale2 && v2 ? [valueAxis({ role: 'secondaryRange', direction: horizontal ? 'x' : 'y', drawn: secShown && sec.labelsVisible, values: secondaryVals, scale: scale2, toPixel: v2 })] : []),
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
        if (horizontal) ctx.add({ kind: 'line', id: `grid:${i}`, role: 'gridline', x1: p, y1: plot.y, x2: p, y2: plot.y + plot.h, stroke: ctx.gridColour, strokeWidth: 1, box: box(p, plot.y, 0, plot.h) });
        else ctx.add({ kind: 'line', id: `grid:${i}`, role: 'gridline', x1: plot.x, y1: p, x2: plot.x + plot.w, y2: p, stroke: ctx.gridColour, strokeWidth: 1, box: box(plot.x, p, plot.w, 0) });
      }
      if (showValueAxis && axisP.labelsVisible) {
        const text = tickText(tick);
        const node = horizontal
          ? ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [text], p, swapSides ? plot.y - gap - lhAxis : plot.y + plot.h + gap, axisFont, axisColour, 'middle')
          : ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [text], swapSides ? plot.x + plot.w + gap : plot.x - gap, p - lhAxis / 2, axisFont, axisColour, swapSides ? 'start' : 'end');
        ctx.add(node);
        ctx.placer.obstacle(node.id, node.box);
      }
    });
  }
  // A value axis' own line and tick marks, when it asks for them (the
  // chart's default is gridlines alone).
  const rangeAxisLine = (role: 'primaryRange' | 'secondaryRange', ticks: number[], at: (x: number) => number, farSide: boolean) => {
    const ax = doc.axes[role];
    if (!(ax.tickMarks || ax.axisLineColor !== null || ax.axisLineWidth !== null)) return;
    const stroke = normaliseColour(ax.axisLineColor) ?? ctx.zeroColour;
    const width = ax.axisLineWidth ?? 1;
    const len = ctx.px(5);
    if (horizontal) {
      const y = farSide ? plot.y : plot.y + plot.h;
      if (width > 0) ctx.add({ kind: 'line', id: `axis:${role}:line`, role: 'axisLine', x1: plot.x, y1: y, x2: plot.x + plot.w, y2: y, stroke, strokeWidth: width, box: box(plot.x, y, plot.w, 0) });
      if (ax.tickMarks) ticks.forEach((tk, i) => ctx.add({ kind: 'line', id: `axis:${role}:tick:${i}`, role: 'tick', x1: at(tk), y1: y, x2: at(tk), y2: farSide ? y - len : y + len, stroke, strokeWidth: Math.max(1, width), box: box(at(tk), Math.min(y, farSide ? y - len : y + len), 0, len) }));
    } else {
      const x = farSide ? plot.x + plot.w : plot.x;
      if (width > 0) ctx.add({ kind: 'line', id: `axis:${role}:line`, role: 'axisLine', x1: x, y1: plot.y, x2: x, y2: plot.y + plot.h, stroke, strokeWidth: width, box: box(x, plot.y, 0, plot.h) });
      if (ax.tickMarks) ticks.forEach((tk, i) => ctx.add({ kind: 'line', id: `axis:${role}:tick:${i}`, role: 'tick', x1: x, y1: at(tk), x2: farSide ? x + len : x - len, y2: at(tk), stroke, strokeWidth: Math.max(1, width), box: box(Math.min(x, farSide ? x + len : x - len), at(tk), len, 0) }));
    }
  };
  if (showValueAxis) rangeAxisLine('primaryRange', scale.ticks, vLin, swapSides);
  if (scale2 && v2 && secShown) rangeAxisLine('secondaryRange', niceTicks2(scale2), v2, !swapSides);
  // Category gridlines between the categories.
  if (domainAxis.gridlines && domainAxis.visible && n > 1) {
    for (let c = 1; c < n; c++) {
      const u = areaStack.length ? uCentre[c] : uBand[c][0];
      if (horizontal) ctx.add({ kind: 'line', id: `grid:domain:${c}`, role: 'gridline', x1: plot.x, y1: u, x2: plot.x + plot.w, y2: u, stroke: ctx.gridColour, strokeWidth: 1, box: box(plot.x, u, plot.w, 0) });
      else ctx.add({ kind: 'line', id: `grid:domain:${c}`, role: 'gridline', x1: u, y1: plot.y, x2: u, y2: plot.y + plot.h, stroke: ctx.gridColour, strokeWidth: 1, box: box(u, plot.y, 0, plot.h) });
    }
  }
  if (scale2 && v2 && secShown) {
    const colour = secColour;
    niceTicks2(scale2).forEach((tick, i) => {
      const p = v2(tick);
      if (sec.gridlines && Math.abs(tick) > 1e-12) {
        if (horizontal) ctx.add({ kind: 'line', id: `grid:secondaryRange:${i}`, role: 'gridline', x1: p, y1: plot.y, x2: p, y2: plot.y + plot.h, stroke: ctx.gridColour, strokeWidth: 1, dash: [ctx.px(4), ctx.px(3)], box: box(p, plot.y, 0, plot.h) });
        else ctx.add({ kind: 'line', id: `grid:secondaryRange:${i}`, role: 'gridline', x1: plot.x, y1: p, x2: plot.x + plot.w, y2: p, stroke: ctx.gridColour, strokeWidth: 1, dash: [ctx.px(4), ctx.px(3)], box: box(plot.x, p, plot.w, 0) });
      }
      if (!sec.labelsVisible) return;
      const node = horizontal
        ? ctx.textNode(`axis:secondaryRange:label:${i}`, 'axisLabel', [tickText2(tick)], p, swapSides ? plot.y + plot.h + gap : plot.y - gap - lineHeight(secFont), secFont, colour, 'middle')
        : ctx.textNode(`axis:secondaryRange:label:${i}`, 'axisLabel', [tickText2(tick)], swapSides ? plot.x - gap : plot.x + plot.w + gap, p - lineHeight(secFont) / 2, secFont, colour, swapSides ? 'end' : 'start');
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
      // A series' own padding (the share of the category it leaves empty)
      // wins over the house widths. Clustered: the group is as wide as the
      // least padded series allows, and each bar narrows in its own slot.
      const own = doc.data.series[r.s]?.bar?.padding;
      const barShare = own !== undefined ? 1 - own : n > 20 ? 0.9 : 2 / 3;
      if (clustered && barCount > 1) {
        const paddings = barPlans.map((p) => doc.data.series[p.index]?.bar?.padding).filter((x): x is number => x !== undefined);
        const groupPadding = paddings.length ? Math.min(...paddings) : 0.25;
        const group = bw * (1 - groupPadding);
        const seam = Math.max(1, ctx.s);
        const each = (group - seam * (barCount - 1)) / barCount;
        const k = barPlans.findIndex((p) => p.index === r.s);
        const w = own !== undefined ? each * Math.max(0.05, (1 - own) / (1 - groupPadding)) : each;
        u0 = b0 + (bw - group) / 2 + k * (each + seam) + (each - w) / 2;
        u1 = u0 + w;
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
      else if (t === 'waterfall') {
        // "increase" and "decrease" are the colours of series slots 0 and 1,
        // not of movements: a single series takes "increase" whatever the
        // sign; one bar's own colour comes from its category colour.
        const slot = barPlans.findIndex((p) => p.index === r.s);
        const own = slot === 0 ? normaliseColour(waterfallColours.increase) : slot === 1 ? normaliseColour(waterfallColours.decrease) : null;
        fill = normaliseColour(series?.categoryColors?.[String(r.c)]) ?? own ?? planColour;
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
      // Rounded on the absolute shares so the parts' sizes add up to 100;
      // a negative part keeps its sign.
      const shares = largestRemainder(inCol.map((b) => Math.abs(b.v1 - b.v0)));
      inCol.forEach((b, i) => (b.label = `${b.value < 0 && shares[i] !== 0 ? '\u2212' : ''}${shares[i]}%`));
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
      stroke: seam && (t === 'mekko' || t === 'barMekko' || b.stacked) ? ctx.background : undefined,
      strokeWidth: seam || undefined, rx: rx ? Math.min(rx, rb.w / 2) : undefined,
      data: { category: b.c, series: b.s === -1 ? undefined : b.s, value: b.value },
    });
  }

  // Areas.
  for (const a of areaStack) {
    const pts = a.hi.map((h, c) => ({ u: uCentre[c], lo: v(a.lo[c]), hi: v(h) }));
    const d = (horizontal
      ? d3area<{ u: number; lo: number; hi: number }>().y((p) => p.u).x0((p) => p.lo).x1((p) => p.hi)(pts)
      : d3area<{ u: number; lo: number; hi: number }>().x((p) => p.u).y0((p) => p.lo).y1((p) => p.hi)(pts)) ?? '';
    const opacity = doc.data.series[a.plan.index]?.area?.fillOpacity;
    ctx.add({ kind: 'path', id: `area:${a.plan.index}`, role: 'area', d, fill: a.plan.colour, opacity, stroke: ctx.background, strokeWidth: 1, box: box(plot.x, plot.y, plot.w, plot.h), data: { series: a.plan.index } });
  }
  // Points on an area's upper edge when its series asks for them.
  for (const a of areaStack) {
    if (!doc.data.series[a.plan.index]?.area?.drawPoints) continue;
    a.hi.forEach((h, c) => {
      if (val(doc, a.plan.index, c) === null) return;
      const x = horizontal ? v(h) : uCentre[c];
      const y = horizontal ? uCentre[c] : v(h);
      const r = ctx.px(4.5);
      ctx.add({ kind: 'circle', id: `point:${c}:${a.plan.index}`, role: 'point', cx: x, cy: y, r, fill: a.plan.colour, stroke: ctx.background, strokeWidth: ctx.px(1.5), box: box(x - r, y - r, 2 * r, 2 * r), data: { category: c, series: a.plan.index, value: val(doc, a.plan.index, c) ?? undefined } });
    });
  }

  // Zero line above the marks.
  if (scale.domain[0] <= 0 && scale.domain[1] >= 0 && !lineOnly) {
    const z = v(0);
    if (horizontal) ctx.add({ kind: 'line', id: 'axis:zero', role: 'axisLine', x1: z, y1: plot.y, x2: z, y2: plot.y + plot.h, stroke: ctx.zeroColour, strokeWidth: 1, box: box(z, plot.y, 0, plot.h) });
    else ctx.add({ kind: 'line', id: 'axis:zero', role: 'axisLine', x1: plot.x, y1: z, x2: plot.x + plot.w, y2: z, stroke: ctx.zeroColour, strokeWidth: 1, box: box(plot.x, z, plot.w, 0) });
  } else if (!horizontal) {
    const yb = plot.y + plot.h;
    ctx.add({ kind: 'line', id: 'axis:domain:line', role: 'axisLine', x1: plot.x, y1: yb, x2: plot.x + plot.w, y2: yb, stroke: ctx.zeroColour, strokeWidth: 1, box: box(plot.x, yb, plot.w, 0) });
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
    uBand.forEach(([a], c) => ctx.add({ kind: 'line', id: `axis:domain:tick:${c}`, role: 'tick', x1: a, y1: yb, x2: a, y2: yb + ctx.px(5), stroke: ctx.zeroColour, strokeWidth: 1, box: box(a, yb, 0, ctx.px(5)) }));
    const end = uBand[n - 1][1];
    ctx.add({ kind: 'line', id: `axis:domain:tick:${n}`, role: 'tick', x1: end, y1: yb, x2: end, y2: yb + ctx.px(5), stroke: ctx.zeroColour, strokeWidth: 1, box: box(end, yb, 0, ctx.px(5)) });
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
      pts.push(value === null ? null : horizontal ? [scaleFor(value), uCentre[c]] : [uCentre[c], scaleFor(value)]);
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
        ctx.add({ kind: 'circle', id: `point:${c}:${p.index}`, role: 'point', cx: q[0], cy: q[1], r: ctx.px(4.5), fill: p.colour, stroke: ctx.background, strokeWidth: ctx.px(1.5), box: box(q[0] - ctx.px(4.5), q[1] - ctx.px(4.5), ctx.px(9), ctx.px(9)), data: { category: c, series: p.index, value: val(doc, p.index, c) ?? undefined } });
      });
    }
  }

  // ---- category labels ------------------------------------------------
  if (domainAxis.visible && domainAxis.labelsVisible) {
    const lhCat = lineHeight(catFont);
    // Areas run edge to edge: the first and last names hang inwards from the
    // plot's corners, clear of the value axis' labels and of the canvas edge.
    const edgeToEdge = areaStack.length > 0 && n > 1;
    for (let c = 0; c < n; c++) {
      const lines = catLabels[c].lines;
      if (!lines.length) continue;
      const anchor = rotated ? 'end' : edgeToEdge && c === 0 ? 'start' : edgeToEdge && c === n - 1 ? 'end' : 'middle';
      // Where the row sits: under the plot, over it, or just above the zero line.
      const zeroY = scale.domain[0] <= 0 && scale.domain[1] >= 0 && !lineOnly ? v(0) : plot.y + plot.h;
      const rowTop = catTop ? plot.y - catRowH + gap * 0.25 : domainAxis.labelPosition === 'top' ? zeroY - catRowH + gap * 0.25 : plot.y + plot.h + gap * 0.75;
      const node = horizontal
        ? ctx.textNode(`axis:domain:label:${c}`, 'axisLabel', lines, catRight ? plot.x + plot.w + catRightOffset + gap : plot.x - gap, uCentre[c] - (lines.length * lhCat) / 2, catFont, catColour, catRight ? 'start' : 'end')
        : ctx.textNode(`axis:domain:label:${c}`, 'axisLabel', lines, uCentre[c], rowTop, catFont, catColour, anchor);
      if (rotated && !horizontal) {
        // Turned about the end of the text, which stays under its category.
        node.rotate = -45;
        const w = catLabels[c].w * Math.SQRT1_2;
        node.box = box(uCentre[c] - w - lhCat * 0.5, rowTop, w + lhCat * 0.7, w + lhCat);
      }
      node.data = { category: c };
      ctx.add(node);
      ctx.placer.obstacle(node.id, node.box);
    }
  }

  if (bottomTitle.text) {
    const lh = lineHeight(bottomTitle.font);
    const node = ctx.add(ctx.textNode(bottomTitle.id, 'axisTitle', [ctx.wrap(bottomTitle.text, bottomTitle.font, plot.w * 0.6, 1).lines[0]], plot.x + plot.w, region.y + region.h - lh, bottomTitle.font, bottomTitle.colour, 'end'));
    ctx.placer.obstacle(node.id, node.box);
  }

  const geo: Geometry = { ctx, plot, horizontal, valueAxisFar: swapSides, v, v2, uCentre, uBand, bars, lines, stackTop, stackBottom, plans, breaks, format: fmt };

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
    // A centred label needs breathing room: 4 px each side across the text
    // and 2 px above and below its line, else it is left out, not squeezed.
    const roomy = box(rect.x + ctx.px(4), rect.y + ctx.px(2), rect.w - ctx.px(8), rect.h - ctx.px(4));
    const onFill = ctx.colours.dataLabel ?? textOn(b.fill);
    const uc = (b.u0 + b.u1) / 2;
    const neg = b.v1 < b.v0;
    const centre: Candidate = horizontal
      ? { name: 'inside', x: (a + z) / 2, y: uc, align: 'middle', valign: 'middle', within: roomy, color: onFill, halo: null }
      : { name: 'inside', x: uc, y: (a + z) / 2, align: 'middle', valign: 'middle', within: roomy, color: onFill, halo: null };
    const outside: Candidate = horizontal
      ? { name: neg ? 'left' : 'right', x: neg ? z - pad : z + pad, y: uc, align: neg ? 'end' : 'start', valign: 'middle' }
      : { name: neg ? 'below' : 'above', x: uc, y: neg ? z + pad : z - pad, align: 'middle', valign: neg ? 'top' : 'bottom' };
    const endInside: Candidate = horizontal
      ? { name: 'inside-end', x: neg ? z + pad : z - pad, y: uc, align: neg ? 'start' : 'end', valign: 'middle', within: inner, color: onFill, halo: null }
      : { name: 'inside-end', x: uc, y: neg ? z - pad : z + pad, align: 'middle', valign: neg ? 'bottom' : 'top', within: inner, color: onFill, halo: null };
    const candidates = b.stacked || t === 'mekko' || t === 'barMekko' || percent ? [centre] : [outside, endInside, centre];
    ctx.placer.request({
      id, role: 'dataLabel', text, font: b.total ? ctx.fonts.total : font, color: ctx.colours.dataLabel ?? ctx.colours.text,
      priority: b.total ? 100 : extremes.has(`${b.c}:${b.s}`) ? 60 : 50, candidates, halo: ctx.background,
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
    const sum = g.bars.filter((b) => b.c === c).reduce((s, b) => s + b.value, 0);
    void catTotals;
    const neg = sum < 0 && !percent;
    const end = g.v(neg ? g.stackBottom[c] : g.stackTop[c]);
    const uc = (u.u0 + u.u1) / 2;
    const cand: Candidate = horizontal
      ? { name: neg ? 'left' : 'right', x: neg ? end - pad : end + pad, y: uc, align: neg ? 'end' : 'start', valign: 'middle' }
      : { name: neg ? 'below' : 'above', x: uc, y: neg ? end + pad : end - pad, align: 'middle', valign: neg ? 'top' : 'bottom' };
    ctx.placer.request({ id: `total:${c}`, role: 'total', text: formatNumber(sum, g.format), font: ctx.fonts.total, color: ctx.colours.total, priority: 100, candidates: [cand], halo: ctx.background, data: { category: c, value: sum } });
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
    const cands: Candidate[] = g.horizontal
      ? [{ name: 'right', x: g.v(1) + ctx.px(6), y: (u0 + u1) / 2, align: 'start', valign: 'middle' }]
      : [{ name: 'above', x: (u0 + u1) / 2, y, align: 'middle', valign: 'bottom', within: box(u0, 0, u1 - u0, y + 1) }];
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
      const text = composeLabel(doc, plan.index, c, formatNumber(value, { ...fmt, decimals: dec }), null) ?? '';
      if (!text) return;
      const extreme = value === max || value === min || c === pts.length - 1;
      ctx.placer.request({
        id: `label:${c}:${plan.index}`, role: 'dataLabel', text, font, color: ctx.colours.dataLabel ?? ctx.colours.text, priority: extreme ? 60 : 40,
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
      const share = formatPercent(h - a.lo[c]);
      const text = percent ? composeLabel(doc, a.plan.index, c, share, null) ?? share : composeLabel(doc, a.plan.index, c, formatNumber(value, g.format), null) ?? '';
      if (!text) return;
      // Turned: the band runs down the chart, the label sits across it.
      const candidate: Candidate = g.horizontal
        ? { name: 'inside', x: (y0 + y1) / 2, y: x, align: 'middle', valign: c === 0 && n > 1 ? 'top' : c === n - 1 && n > 1 ? 'bottom' : 'middle', within: box(Math.min(y0, y1), wx0, Math.abs(y0 - y1), wx1 - wx0) }
        : { name: 'inside', x: ax, y: (y0 + y1) / 2, align, valign: 'middle', within: box(wx0, Math.min(y0, y1), wx1 - wx0, Math.abs(y0 - y1)) };
      ctx.placer.request({
        id: `label:${c}:${a.plan.index}`, role: 'dataLabel', text, font, color: ctx.colours.dataLabel ?? textOn(a.plan.colour), priority: 50,
        candidates: [candidate],
        data: { category: c, series: a.plan.index, value },
      });
    });
  }
}

export { val };
