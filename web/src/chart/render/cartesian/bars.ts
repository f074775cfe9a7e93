// Bar families: clustered, stacked and 100 % stacked bars, and the bars of
// a combo. Also the drawing of every family's bars (waterfall and mekko
// columns included) and their value labels and totals.

import { textOn, type RenderContext } from '../../context';
import { formatShare, labelFormat, type LabelPrinter } from '../../format';
import { dataLabelFormat, labelsSayAmounts, normaliseColour, sameNumberFormat, seriesColour, totalsFormat, type ChartDocument } from '../../model';
import { box, contains, type Box, type RectNode } from '../../scene';
import { FONT_ASCENT, FONT_DESCENT, lineHeight, type FontSpec } from '../../measure';
import { TALLER_THAN_ROW, textBlockSize, type Candidate, type LabelRequest, type Reprint } from '../../labels';
import type { BarMark, Geometry, Raw } from './geometry';
import { composeLabel, customTexts, labelFont, namedLabel, shareMeasure, valueMeasure, type SharePart } from './label_text';
import { planOf, planSlot, val, type SeriesPlan } from './plans';
import { columnShares, stackEnds } from './stack';
import { netSteps, stepLabel, waterfallFill, type NetStep } from './waterfall';
import { colourSingledCategories } from '../../singled_out';
import { barRowRemedy, barRowRule } from './row_rule';
import { inStair, raisedPlaces, type RaisedRow } from './raised_value';
import { MARKER_RADIUS } from './lines';
import { awayFromMarkers, lineValueDepth } from './part_room';
import { insideEnd, totalSides } from './total_sides';
import { besideEnd, glyphLeading, glyphPlaces, tightInside } from './total_room';

// Each column's bars in value space: side by side from zero, or stacked
// with negatives on their own side; 100 % stacks as shares of the column.
export function barValues(doc: ChartDocument, n: number, barPlans: SeriesPlan[], percent: boolean, stacked: boolean): { raws: Raw[]; stackTop: number[]; stackBottom: number[] } {
  const raws: Raw[] = [];
  const stackTop = new Array(n).fill(0);
  const stackBottom = new Array(n).fill(0);
  // One column's values and its parts' ends, used again for every column.
  const column: (number | null)[] = barPlans.map(() => null);
  const from: number[] = barPlans.map(() => 0);
  const to: number[] = barPlans.map(() => 0);
  for (let c = 0; c < n; c++) {
    for (let k = 0; k < barPlans.length; k++) column[k] = val(doc, barPlans[k].index, c);
    const { top, bottom } = stackEnds(percent ? columnShares(column) : column, stacked ? 'diverging' : 'fromZero', from, to);
    for (let k = 0; k < barPlans.length; k++) {
      const value = column[k];
      if (value !== null) raws.push({ c, s: barPlans[k].index, v0: from[k], v1: to[k], value });
    }
    stackTop[c] = top;
    stackBottom[c] = bottom;
  }
  return { raws, stackTop, stackBottom };
}

interface BarSpan {
  u0: number;
  u1: number;
}

// Where a bar lies across its category band. A series' own padding (the
// share of the category it leaves empty) wins over the house widths.
// Clustered: the group is as wide as the least padded series allows, and
// each bar narrows in its own slot. Mekko columns fill their band.
// Written into `span`, which the caller uses again for every bar: a pair
// made for each of 200,000 bars would be garbage as soon as it was read.
function barSpan(span: BarSpan, ctx: RenderContext, r: Raw, band: [number, number], barPlans: SeriesPlan[], n: number, clustered: boolean, groupPadding = clusterPadding(ctx.doc, barPlans)): void {
  const { doc } = ctx;
  const t = doc.chartType;
  const [b0, b1] = band;
  const bw = b1 - b0;
  if (t === 'mekko' || t === 'barMekko') {
    span.u0 = b0;
    span.u1 = b1;
    return;
  }
  const barCount = barPlans.length;
  const own = doc.data.series[r.s]?.bar?.padding;
  // A waterfall keeps its bars at two thirds however many steps it has: each
  // step's value stands past its end, beside its neighbours, within its own
  // category.
  const barShare = own !== undefined ? 1 - own : n > 20 && t !== 'waterfall' ? 0.9 : 2 / 3;
  if (clustered && barCount > 1) {
    const group = bw * (1 - groupPadding);
    // Bars of a cluster stand a seam apart while each stays wider than
    // one; thousands of categories leave less than the seams themselves,
    // and the bars would have no width at all: they then touch.
    const seamed = Math.max(1, ctx.s);
    const seam = (group - seamed * (barCount - 1)) / barCount >= seamed ? seamed : 0;
    const each = (group - seam * (barCount - 1)) / barCount;
    const k = planSlot(barPlans, r.s);
    const w = own !== undefined ? each * Math.max(0.05, (1 - own) / (1 - groupPadding)) : each;
    span.u0 = b0 + (bw - group) / 2 + k * (each + seam) + (each - w) / 2;
    span.u1 = span.u0 + w;
    return;
  }
  const w = bw * barShare;
  span.u0 = b0 + (bw - w) / 2;
  span.u1 = span.u0 + w;
}

// A cluster's padding, the least of its series' own, worked out once for
// all of its bars.
function clusterPadding(doc: ChartDocument, barPlans: SeriesPlan[]): number {
  let groupPadding = Infinity;
  for (const p of barPlans) {
    const padding = doc.data.series[p.index]?.bar?.padding;
    if (padding !== undefined) groupPadding = Math.min(groupPadding, padding);
  }
  return groupPadding === Infinity ? 0.25 : groupPadding;
}

// The bars of every bar-drawing family, placed on the category axis with
// their fill and label text.
export function barMarks(ctx: RenderContext, raws: Raw[], uBand: [number, number][], plans: SeriesPlan[], barPlans: SeriesPlan[], percent: boolean, stacked: boolean): BarMark[] {
  const { doc } = ctx;
  const t = doc.chartType;
  const n = uBand.length;
  // Bars read against the primary axis (a combo's right-axis bars stay on
  // it); a bridge's total columns are totals.
  const fmt = dataLabelFormat(doc);
  const totalFmt = totalsFormat(doc);
  const bars: BarMark[] = [];
  const clustered = !stacked && t !== 'waterfall';
  const groupPadding = clusterPadding(doc, barPlans);
  // Each column's sum of its parts, added in the order of the bars as one
  // pass over the column would.
  const colSums = new Map<number, number>();
  for (let i = 0; i < raws.length; i++) {
    const x = raws[i];
    if (!x.total) colSums.set(x.c, (colSums.get(x.c) ?? 0) + Math.abs(x.value));
  }
  const printers = new Map<number, LabelPrinter>();
  let totalsPrint: LabelPrinter | undefined;
  const customs = customTexts(doc);
  // A share is worked out only for labels that say it.
  const sharesShown = doc.dataLabels.parts.includes('percentage');
  // A 100 % stack's parts say their shares, unless the labels' own format
  // is one of amounts.
  const shares100 = percent && t !== 'mekko' && !labelsSayAmounts(doc);
  // Indexed loops over the bars: an iterator may make an object for every
  // one of 200,000 parts before the loop is compiled.
  const span: BarSpan = { u0: 0, u1: 0 };
  for (let i = 0; i < raws.length; i++) {
    const r = raws[i];
    barSpan(span, ctx, r, uBand[r.c], barPlans, n, clustered, groupPadding);
    const { u0, u1 } = span;
    const series = doc.data.series[r.s];
    let fill: string;
    if (t === 'waterfall') fill = waterfallFill(doc, r, barPlans, plans, ctx.background);
    else {
      const planColour = planOf(plans, r.s)?.colour ?? seriesColour(doc, r.s, ctx.background);
      fill = normaliseColour(series?.categoryColors?.[String(r.c)]) ?? planColour;
    }
    // Equal decimals along a series (and along the computed totals); the
    // share is of the column's total.
    const print = r.s === -1 ? totalsPrinter() : seriesPrinter(r.s);
    const colSum = colSums.get(r.c) ?? 0;
    let label: string | null = null;
    let shareText: string | null = null;
    const step = t === 'waterfall' && !r.total && !r.start;
    if (shares100) label = null;
    else if (step) label = stepLabel(r, print);
    else {
      shareText = sharesShown && colSum ? formatShare(Math.abs(r.value) / colSum, fmt) : null;
      label = composeLabel(doc, r.s, r.c, print(r.value), shareText, customs);
    }
    const bar: BarMark = { c: r.c, s: r.s, u0, u1, v0: r.v0, v1: r.v1, value: r.value, fill, label, stacked: stacked || (t === 'waterfall' && barPlans.length > 1), total: r.total || r.start };
    if (step) bar.step = true;
    if (shareText) bar.shareText = shareText;
    bars.push(bar);
  }
  // 100 % labels: shares rounded so each column adds up to 100, on the
  // parts' sizes (a negative part keeps its sign), at one count of decimals.
  if (shares100) {
    const byColumn = barsByColumn(bars, n);
    const parts: SharePart[] = [];
    for (let c = 0; c < n; c++) {
      const inCol = byColumn[c];
      const column = inCol.map((b) => Math.abs(b.v1 - b.v0));
      inCol.forEach((b, i) => parts.push((b.share = { column, i, negative: b.value < 0 })));
    }
    const printShare = shareMeasure(ctx, fmt).decide(parts);
    for (const b of bars) if (b.share) b.label = printShare(b.share);
  }

  function seriesPrinter(s: number): LabelPrinter {
    let print = printers.get(s);
    if (!print) {
      const vals = (doc.data.series[s]?.values ?? []).filter((x): x is number => typeof x === 'number');
      printers.set(s, (print = labelFormat(vals, fmt)));
    }
    return print;
  }
  function totalsPrinter(): LabelPrinter {
    return (totalsPrint ??= labelFormat(raws.filter((x) => x.s === -1).map((x) => x.value), totalFmt));
  }
  return bars;
}

// The bars of each column, in their order; columns past `n` are left out.
function barsByColumn(bars: BarMark[], n: number): BarMark[][] {
  const out: BarMark[][] = Array.from({ length: n }, () => []);
  for (const b of bars) if (b.c >= 0 && b.c < n) out[b.c].push(b);
  return out;
}

// A part's label id from its number, column * stride + series + 1 (0 for
// a column's total). Made out here, so that what it keeps alive is the
// stride alone and not the render that asked for it.
function partLabelIds(stride: number): (key: number) => string {
  return (key) => {
    const c = Math.floor(key / stride);
    const s = (key % stride) - 1;
    return s === -1 ? `label:${c}:total` : `label:${c}:${s}`;
  };
}

// A bar's rectangle on the canvas, whichever way its value runs.
function barRect(b: { u0: number; u1: number; v0: number; v1: number }, v: (value: number) => number, horizontal: boolean): Box {
  const a = v(b.v0);
  const z = v(b.v1);
  return horizontal ? box(Math.min(a, z), b.u0, Math.abs(z - a), b.u1 - b.u0) : box(b.u0, Math.min(a, z), b.u1 - b.u0, Math.abs(z - a));
}

// A bar's rectangle between two pixels along the value axis.
function rectBetween(b: { u0: number; u1: number }, a: number, z: number, horizontal: boolean): Box {
  return horizontal ? box(Math.min(a, z), b.u0, Math.abs(z - a), b.u1 - b.u0) : box(b.u0, Math.min(a, z), b.u1 - b.u0, Math.abs(z - a));
}

export function drawBars(ctx: RenderContext, bars: BarMark[], v: (value: number) => number, stacked: boolean, stubs?: (b: BarMark) => readonly [number, number] | undefined): void {
  const { doc } = ctx;
  const t = doc.chartType;
  const horizontal = doc.layout.orientation === 'horizontal';
  // A bar wholly past a pinned end is drawn as its stub at the edge.
  const rectOf = stubs === undefined
    ? (b: BarMark) => barRect(b, v, horizontal)
    : (b: BarMark) => {
      const ends = stubs(b);
      return ends ? rectBetween(b, ends[0], ends[1], horizontal) : barRect(b, v, horizontal);
    };
  // Segments of one stack are parted by seams in the background's colour,
  // the stacks of a waterfall of several series too: a caller's colour may
  // give two neighbouring parts one colour, where nothing else tells them
  // apart.
  // A seam is stroked along the bar's outline, half of it inside: on a bar
  // under three seams across (a stack of thousands of columns) the seams
  // would cover its colour and the chart would show the background, so such
  // bars are parted by their colours alone.
  const seam = Math.max(1, ctx.s);
  const seamed = (b: BarMark) => (b.stacked || (stacked && (t === 'mekko' || t === 'barMekko'))) && b.u1 - b.u0 >= 3 * seam;
  // Only the fields a bar has are set: a long stack keeps 200,000 of them.
  // The bars of a column come together, and their ids share its prefix
  // rather than each keep a copy of the column's number.
  let prefixOf = -1;
  let prefix = '';
  for (let i = 0; i < bars.length; i++) {
    const b = bars[i];
    const rb = rectOf(b);
    const rx = doc.data.series[b.s]?.bar?.cornerRadius;
    if (b.c !== prefixOf) {
      prefixOf = b.c;
      prefix = `seg:${b.c}:`;
    }
    const node: RectNode = {
      kind: 'rect', id: b.s === -1 ? `${prefix}total` : prefix + b.s, role: 'segment', fill: b.fill, box: rb,
      data: b.s === -1 ? { category: b.c, value: b.value } : { category: b.c, series: b.s, value: b.value },
    };
    if (seamed(b)) {
      node.stroke = ctx.background;
      node.strokeWidth = seam;
    }
    if (rx) node.rx = Math.min(rx, rb.w / 2);
    ctx.add(node);
  }
}

export function barLabels(g: Geometry, t: string, percent: boolean, totalsAbove = false): void {
  const { ctx, horizontal } = g;
  const font = labelFont(ctx);
  const pad = ctx.px(4);
  if (!g.bars.length) return;
  const maxBar = g.bars.reduce((a, b) => (b.value > a.value ? b : a));
  const minBar = g.bars.reduce((a, b) => (b.value < a.value ? b : a));
  const extreme = (b: BarMark) => (b.c === maxBar.c && b.s === maxBar.s) || (b.c === minBar.c && b.s === minBar.s);
  const customs = customTexts(g.ctx.doc);
  const shares100 = percent && t !== 'mekko' && !labelsSayAmounts(g.ctx.doc);
  // A bar the caller singled out (a colour of its own, an annotation's end)
  // keeps its value before the others, as one given a text of its own does.
  const annotated = new Set(g.ctx.doc.annotations.flatMap((a) => [a.startCategory, a.endCategory]));
  // Colours on many of a series' bars group them and single none out.
  const coloured = g.ctx.doc.data.series.map((_, s) => colourSingledCategories(g.ctx.doc, s));
  const singled = (b: BarMark) => b.s >= 0 && (coloured[b.s]?.has(b.c) || annotated.has(b.c));
  const withText = shares100 && g.ctx.doc.dataLabels.parts.includes('text');
  // A part's label prints again once the labels drawn are known: one count
  // of decimals along the values of the axis, or along the shares.
  const values = valueMeasure(ctx, 'primaryRange', g.labelFormat);
  const shares = shareMeasure(ctx, g.labelFormat);
  // A bridge's total columns print as its steps do unless the totals have a
  // format of their own.
  const totals = sameNumberFormat(g.totalFormat, g.labelFormat) ? values : valueMeasure(ctx, 'totals', g.totalFormat);
  const reprintOf = (b: BarMark, custom: string | undefined): Reprint | undefined => {
    // A waterfall's solid total is a level of the bridge its steps walk:
    // printed as they are, so that the steps add up to it on the chart
    // (512.4 and +23.2 land on 535.6, not on 536).
    if (b.s === -1) return t === 'waterfall' ? ({ measure: totals, value: b.value, text: (print: LabelPrinter) => print(b.value) } as Reprint) : undefined;
    const share = b.share;
    if (share) return { measure: shares, value: share, text: (printShare: (p: SharePart) => string) => (custom ? `${custom}\n${printShare(share)}` : printShare(share)) } as Reprint;
    if (shares100) return undefined;
    const text = b.step
      ? (print: LabelPrinter) => stepLabel(b, print)
      : (print: LabelPrinter) => composeLabel(g.ctx.doc, b.s, b.c, print(b.value), b.shareText ?? null, customs) ?? '';
    return { measure: values, value: b.value, text } as Reprint;
  };
  // Inside a cut bar, up to its cut mark; a chart with no cut bar keeps the
  // plain rectangle (no look-up for each of 200,000 parts).
  const keptEnds = g.keptEnds;
  const rectOf = keptEnds === undefined
    ? (b: BarMark) => barRect(b, g.v, horizontal)
    : (b: BarMark) => {
      const kept = keptEnds(b);
      return kept ? rectBetween(b, kept[0], kept[1], horizontal) : barRect(b, g.v, horizontal);
    };
  const narrowest = horizontal ? lineHeight(font) : ctx.width('0', font);
  // A centred label needs breathing room: 4 px each side across the text
  // and 2 px above and below its line, else it is left out, not squeezed.
  const roomyOf = (rect: Box) => box(rect.x + ctx.px(4), rect.y + ctx.px(2), rect.w - ctx.px(8), rect.h - ctx.px(4));
  // Whether some text `h` high centred on (cx, cy) could stay inside a bar's
  // roomy part by the placer's own test (contains, half a pixel's
  // tolerance), before its width is measured: a part too low for the
  // lines, or narrower than nothing, holds none. Worked in numbers: a long
  // stack asks it of hundreds of thousands of parts.
  const centreMayHold = (b: BarMark, a: number, z: number, cx: number, cy: number, h: number): boolean => {
    const rx = (horizontal ? Math.min(a, z) : b.u0) + ctx.px(4);
    const ry = (horizontal ? b.u0 : Math.min(a, z)) + ctx.px(2);
    const rw = (horizontal ? Math.abs(z - a) : b.u1 - b.u0) - ctx.px(8);
    const rh = (horizontal ? b.u1 - b.u0 : Math.abs(z - a)) - ctx.px(4);
    const top = cy - h / 2;
    return cx >= rx - 0.5 && top >= ry - 0.5 && cx <= rx + rw + 0.5 && top + h <= ry + rh + 0.5;
  };
  // A label is named by its part's number: thin parts' labels are recorded
  // hidden by it, the id made only when the labels are read.
  const stride = g.ctx.doc.data.series.length + 1;
  // A stacked part a labelled line or a reference line crosses keeps its
  // value: where the line or its label takes the centre, the value stands
  // at the part's far or near end inside it, still on its own fill.
  const crossed = g.lines.some((line) => line.labels?.size) || g.ctx.doc.annotations.some((a) => a.kind === 'horizontalLine');
  const offCentre = (roomy: Box, color: string): Candidate[] => horizontal
    ? [
      { name: 'inside-far', x: roomy.x + roomy.w, y: roomy.y + roomy.h / 2, align: 'end', valign: 'middle', within: roomy, color, halo: null },
      { name: 'inside-near', x: roomy.x, y: roomy.y + roomy.h / 2, align: 'start', valign: 'middle', within: roomy, color, halo: null },
    ]
    : [
      { name: 'inside-far', x: roomy.x + roomy.w / 2, y: roomy.y, align: 'middle', valign: 'top', within: roomy, color, halo: null },
      { name: 'inside-near', x: roomy.x + roomy.w / 2, y: roomy.y + roomy.h, align: 'middle', valign: 'bottom', within: roomy, color, halo: null },
    ];
  // The end part of an upright stack whose total stands inside it by its
  // glyphs, the part too short for the two lines (total_room.ts): the
  // part's value keeps its own place at the part's other end, by its
  // glyphs too.
  const totalInside = (b: BarMark) => b.stacked && ctx.doc.totals.visible && (b.v1 === g.stackTop[b.c] || b.v1 === g.stackBottom[b.c]) && tightInside(g, b);
  const valueInset = glyphLeading(font);
  const glyphEnds = (rect: Box, color: string): Candidate[] => {
    const inner = box(rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2);
    const row = { top: -1e6, bottom: 1e6, inset: valueInset, band: [-1e6, 1e6] as const };
    return [
      { name: 'inside-far', x: inner.x + inner.w / 2, y: inner.y - valueInset, align: 'middle', valign: 'top', within: inner, color, halo: null, row },
      { name: 'inside-near', x: inner.x + inner.w / 2, y: inner.y + inner.h + valueInset, align: 'middle', valign: 'bottom', within: inner, color, halo: null, row },
    ];
  };
  const partId = partLabelIds(stride);
  const awayFromMarker = crossed ? awayFromMarkers(g, lineValueDepth(ctx.px(MARKER_RADIUS), pad)) : undefined;
  // Each bar's row on horizontal bars: its category's band, shared between
  // the bars of a cluster at the midpoints of the seams between them.
  const byCategory = new Map<number, BarMark[]>();
  if (horizontal) {
    for (const b of g.bars) {
      if (b.stacked || b.s === -1) continue;
      const list = byCategory.get(b.c);
      if (list) list.push(b);
      else byCategory.set(b.c, [b]);
    }
  }
  for (const list of byCategory.values()) list.sort((a, b) => a.u0 - b.u0);
  const rowOf = (b: BarMark, f: FontSpec, lines: number) => {
    const list = byCategory.get(b.c) ?? [b];
    const k = list.indexOf(b);
    const [band0, band1] = g.uBand[b.c];
    const top = k > 0 ? (list[k - 1].u1 + b.u0) / 2 : Math.min(band0, b.u0);
    const bottom = k >= 0 && k < list.length - 1 ? (b.u1 + list[k + 1].u0) / 2 : Math.max(band1, b.u1);
    return { top, bottom, inset: (lineHeight(f) * lines - inkHeight(f, lines)) / 2, band: [Math.min(band0, top), Math.max(band1, bottom)] as const };
  };
  // Steps of several series too thin for their segments' labels say their
  // net change once, outside, instead of some of their parts.
  // A series' row of values keeps a rule where most of it is hidden
  // (row_rule.ts). Stacked parts keep their own (a value where it fits its
  // part), and a bridge's totals are not of a row.
  const rowKeys = g.ctx.doc.data.series.map((_, s) => `bars:${s}`);
  const inRow = (b: BarMark) => b.s >= 0 && !b.total && !b.stacked && t !== 'mekko' && t !== 'barMekko' && !percent;
  const crowdRowOf = (b: BarMark) => (inRow(b) ? rowKeys[b.s] : undefined);
  const rule = barRowRule(g.bars, inRow, singled);
  const raisedRow: RaisedRow = {
    byCategory: null, kept: (m) => inRow(m) && rule.kept(m), endOf: (m) => g.v(m.v1), across: [g.plot.x, g.plot.x + g.plot.w],
    sizeOf: (m) => textBlockSize(ctx, (m.label ?? '').split('\n'), font),
  };
  for (const s of rule.series) ctx.placer.crowds.row(rowKeys[s], () => barRowRemedy(g, font, inRow), 'bars');
  const nets = t === 'waterfall' ? netSteps(g.bars, (b) => fitsCentred(ctx, b.label ?? '', font, roomyOf(rectOf(b)))) : new Map<number, NetStep>();
  for (let i = 0; i < g.bars.length; i++) {
    const b = g.bars[i];
    let text = b.label;
    // 100 % charts label shares; a custom text still leads when asked for.
    const custom = withText ? customs(b.s, b.c) : undefined;
    if (custom) text = `${custom}\n${text}`;
    // A solid total column says its sum in the total above it.
    if (!text || (totalsAbove && b.s === -1) || (nets.has(b.c) && !b.total)) continue;
    const ownFont = b.total ? ctx.fonts.total : font;
    // A cut bar's value stands past the axis' end, its other places
    // within the bar up to its cut mark.
    const kept = g.keptEnds?.(b);
    const a = kept ? kept[0] : g.v(b.v0);
    const z = kept ? kept[1] : g.v(b.v1);
    const stub = g.drawnEnds?.(b);
    const drawnEnd = stub ? stub[1] : kept ? g.v(b.v1) : z;
    // Stacked parts only ever take the centre: the others are not built.
    const centreOnly = b.stacked || t === 'mekko' || t === 'barMekko' || percent;
    const uc = (b.u0 + b.u1) / 2;
    const cx = horizontal ? (a + z) / 2 : uc;
    const cy = horizontal ? uc : (a + z) / 2;
    const key = b.c * stride + b.s + 1;
    if (centreOnly && !centreMayHold(b, a, z, cx, cy, lineHeight(ownFont) * lineCount(text))) {
      ctx.placer.hiddenByKey(partId, key, text, ownFont.size, 'inside', 'does not fit inside its mark', crowdRowOf(b));
      continue;
    }
    // Beside its bar, a label narrower than its category names that bar
    // alone; in a category too narrow for one digit (a thousand days side
    // by side) every label would stand over other bars. On horizontal bars
    // a value reads in its bar's row, as the rows' names do: its glyphs
    // (not the spacing of its line) must fit the row's height.
    const row = horizontal && !centreOnly ? rowOf(b, ownFont, lineCount(text)) : undefined;
    if (row && row.bottom - row.top < inkHeight(ownFont, lineCount(text)) - 1e-9) {
      ctx.placer.hiddenByKey(partId, key, text, ownFont.size, candidateName(horizontal, b.v1 < b.v0), TALLER_THAN_ROW, crowdRowOf(b));
      continue;
    }
    if (!centreOnly && !horizontal && g.uBand[b.c][1] - g.uBand[b.c][0] < narrowest) {
      ctx.placer.hiddenByKey(partId, key, text, ownFont.size, candidateName(horizontal, b.v1 < b.v0), 'wider than its category', crowdRowOf(b));
      continue;
    }
    const id = partId(key);
    const rect = rectOf(b);
    const roomy = roomyOf(rect);
    const onFill = ctx.colours.dataLabel ?? textOn(b.fill);
    const neg = b.v1 < b.v0;
    const centre: Candidate = { name: 'inside', x: cx, y: cy, align: 'middle', valign: 'middle', within: roomy, color: onFill, halo: null };
    const endInside = (): Candidate => {
      const inner = box(rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2);
      return horizontal
        ? { name: 'inside-end', x: neg ? z + pad : z - pad, y: uc, align: neg ? 'start' : 'end', valign: 'middle', within: inner, color: onFill, halo: null }
        : { name: 'inside-end', x: uc, y: neg ? z - pad : z + pad, align: 'middle', valign: neg ? 'bottom' : 'top', within: inner, color: onFill, halo: null };
    };
    const ends = b.stacked && crossed ? offCentre(roomy, onFill) : [];
    // A line's marker inside the part: where the part holds its value at the
    // end away from the marker and a line's value between, the value stands
    // there first and leaves the line's value its place by the marker.
    const away = awayFromMarker?.(b, a, z, ends, text, ownFont);
    const candidates = centreOnly ? (away ? [away, centre, ...ends.filter((c) => c !== away)] : [centre, ...ends, ...overReferenceLine(ends)]) : [outsideEnd(horizontal, uc, drawnEnd, neg, pad), endInside(), centre];
    if (centreOnly && totalInside(b)) candidates.push(...glyphEnds(rect, onFill));
    if (row) for (const c of candidates) c.row = row;
    const request: LabelRequest = {
      id, role: 'dataLabel', text, font: ownFont, color: ctx.colours.dataLabel ?? ctx.colours.text,
      priority: b.total ? 100 : extreme(b) ? 60 : 50, candidates, halo: ctx.background, named: namedLabel(g.ctx.doc, b.s, b.c, customs) || singled(b),
      // A series' values stand in one place along it (past the ends, inside
      // them or centred), moving off it only where that place is taken: a
      // line's labels over the bars take many places past their ends.
      sameIn: b.total ? undefined : `bars:${b.s}`,
      data: { category: b.c, series: b.s === -1 ? undefined : b.s, value: b.value },
      reprint: reprintOf(b, custom),
    };
    // Set only on a row's values: a stack's parts carry no field for it.
    const crowdRow = crowdRowOf(b);
    if (crowdRow !== undefined) {
      request.crowdRow = crowdRow;
      request.crowdKept = rule.kept(b);
      if (!horizontal && request.crowdKept) {
        request.crowdPlaces = (w) => raisedPlaces(b, drawnEnd, neg, w, pad, ctx.px(8), g.bars, g.uBand, rectOf, raisedRow);
        if (inStair(b, g.bars, g.uBand, raisedRow)) request.crowdFirst = true;
      }
    }
    ctx.placer.request(request);
  }
  if (!nets.size) return;
  // The net changes as a row of their own, with one decimals count along it.
  const print = labelFormat([...nets.values()].map((step) => step.net), g.labelFormat);
  for (const [c, { net, low, high, u0, u1 }] of nets) {
    const neg = net < 0;
    const end = g.v(neg ? low : high);
    // Read as a single series' step is: above a rise, below a fall.
    ctx.placer.request({
      id: `label:${c}:net`, role: 'dataLabel', text: print(net, { signed: true }), font, color: ctx.colours.dataLabel ?? ctx.colours.text,
      priority: 60, candidates: [outsideEnd(horizontal, (u0 + u1) / 2, end, neg, pad)], halo: ctx.background,
      data: { category: c, value: net },
    });
  }
}

// A part too short to hold its value clear of a reference line through it
// (a mekko's or a 100 % stack's thin share under a 50 % line) keeps its
// value at either end inside it, over the line, which is broken under the
// glyphs as past a bar's end: never with the line through their middle,
// where it would frame the value as the line's own level. Hidden, the part
// would be the one unlabelled share of its column.
function overReferenceLine(ends: Candidate[]): Candidate[] {
  return ends.map((c) => ({ ...c, name: `${c.name}-over-line`, overLines: true, offMiddle: true }));
}

// Past a bar's end, in the direction it runs: above or right of a rise,
// below or left of a fall. Another series' line passing there does not
// move it off its bar: it stands over the line's path (not its markers) on
// its halo, as over a reference line.
function outsideEnd(horizontal: boolean, uc: number, end: number, neg: boolean, pad: number): Candidate {
  return horizontal
    ? { name: candidateName(horizontal, neg), x: neg ? end - pad : end + pad, y: uc, align: neg ? 'end' : 'start', valign: 'middle', overLines: true, overPaths: true }
    : { name: candidateName(horizontal, neg), x: uc, y: neg ? end + pad : end - pad, align: 'middle', valign: neg ? 'top' : 'bottom', overLines: true, overPaths: true };
}

function candidateName(horizontal: boolean, neg: boolean): string {
  return horizontal ? (neg ? 'left' : 'right') : neg ? 'below' : 'above';
}

// The height of the glyphs of `lines` lines: the last line's spacing
// below and the first's above are blank.
function inkHeight(font: FontSpec, lines: number): number {
  return lineHeight(font) * lines - (lineHeight(font) - font.size * (FONT_ASCENT + FONT_DESCENT));
}

function lineCount(text: string): number {
  let lines = 1;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) lines++;
  return lines;
}

// Whether a text centred in a box stays inside it, as the placer measures it.
function fitsCentred(ctx: RenderContext, text: string, font: FontSpec, within: Box): boolean {
  const { w, h } = textBlockSize(ctx, text.split('\n'), font);
  const cx = within.x + within.w / 2;
  const cy = within.y + within.h / 2;
  return contains(within, box(cx - w / 2, cy - h / 2, w, h));
}

export function totalLabels(g: Geometry, percent: boolean, catTotals: number[]): void {
  const { ctx, horizontal } = g;
  const pad = ctx.px(4);
  const cols = new Map<number, { u0: number; u1: number }>();
  for (const b of g.bars) {
    const c = cols.get(b.c);
    cols.set(b.c, { u0: Math.min(c?.u0 ?? Infinity, b.u0), u1: Math.max(c?.u1 ?? -Infinity, b.u1) });
  }
  const sums = new Map<number, number>();
  for (const b of g.bars) sums.set(b.c, (sums.get(b.c) ?? 0) + b.value);
  // One decimals count along the row of totals.
  const print = labelFormat([...cols.keys()].map((c) => sums.get(c) ?? 0), g.totalFormat);
  // The columns where a line has a point.
  const lined = new Set<number>();
  for (const line of g.lines) line.pts.forEach((q, c) => q && lined.add(c));
  // A total keeps to the side of each line on its axis that its number is
  // on, never on the line (total_sides.ts): short of a line just past its
  // stack's end, or else inside the stack at that end.
  const sides = totalSides(g);
  for (const [c, u] of cols) {
    const sum = sums.get(c) ?? 0;
    void catTotals;
    const neg = sum < 0 && !percent;
    const end = g.v(neg ? g.stackBottom[c] : g.stackTop[c]);
    const uc = (u.u0 + u.u1) / 2;
    // Over a line's path (not its markers) the total keeps its place on
    // its halo: a leader off its stack would carry it past the line.
    const cand: Candidate = horizontal
      ? { name: neg ? 'left' : 'right', x: neg ? end - pad : end + pad, y: uc, align: neg ? 'end' : 'start', valign: 'middle', overLines: true, overPaths: true }
      : { name: neg ? 'below' : 'above', x: uc, y: neg ? end + pad : end - pad, align: 'middle', valign: neg ? 'top' : 'bottom', overLines: true, overPaths: true };
    // A line's marker at the stack's end takes its centre: the total then
    // stands past the same end toward either edge of its stack, still read
    // as the stack's, with the marker and its own label beside it.
    // Across a bar a line's height leaves the marker little room: there the
    // total hugs the stack's end, so that it stands nearer its stack than
    // the marker.
    const hug = neg ? end - ctx.px(1) : end + ctx.px(1);
    // Upright, the box's own leading keeps its glyphs off the stack.
    const hugUp = neg ? end + ctx.px(0.5) : end - ctx.px(0.5);
    const aside: Candidate[] = !lined.has(c) ? [] : horizontal
      ? [{ ...cand, name: `${cand.name}-top`, x: hug, y: u.u0, valign: 'top' }, { ...cand, name: `${cand.name}-bottom`, x: hug, y: u.u1, valign: 'bottom' }]
      : [{ ...cand, name: `${cand.name}-left`, x: u.u0, y: hugUp, align: 'start' }, { ...cand, name: `${cand.name}-right`, x: u.u1, y: hugUp, align: 'end' }];
    const out = neg === !horizontal ? 1 : -1; // which way the stack runs on the canvas
    const refuse = sides.refusal(c, end);
    const text = print(sum);
    const inside = sides.linePast(c, end, out) ? insideEnd(g, c, end, out, pad, textBlockSize(ctx, [text], ctx.fonts.total)) : null;
    if (inside) aside.push(inside.candidate);
    // Where no line box fits short of the line or inside beside the top
    // part's value: by the glyphs alone, else beside the stack's end.
    if (refuse && sides.linePast(c, end, out)) aside.push(...glyphPlaces(g, c, uc, end, out, text), ...besideEnd(g, c, u, end, neg));
    ctx.placer.request({
      id: `total:${c}`, role: 'total', text, font: ctx.fonts.total, color: ctx.colours.total, priority: 100, candidates: [cand, ...aside], halo: ctx.background,
      data: { category: c, value: sum }, refuse, notIn: inside?.spot ? [inside.spot] : undefined,
    });
  }
}
