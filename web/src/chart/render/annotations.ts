// Story annotations over a cartesian chart: CAGR arrows above the bars,
// difference and level arrows beside the later bar or point, and level
// lines across the plot. Their labels go through the label placer with a
// high priority; an arrow's label still tries its other places before it
// takes the one where a value would stand.

import { BRACKET_TYPES, LEVEL_TYPES } from '../annotation_families';
import type { RenderContext } from '../context';
import { formatLevelShare, formatNumber, formatPercent, labelFormat, sharedDecimals } from '../format';
import { levelFormat } from '../tick_text';
import { lineHeight } from '../measure';
import { contrastRatio, dataLabelFormat, normaliseColour, plotsShares, totalsFormat, type Annotation, type ChartDocument, type NumberFormat } from '../model';
import { box, type Box, type SceneNode } from '../scene';
import type { Candidate, ValueSpot } from '../labels';
import { endColumnValueHomes } from './cartesian/value_homes';
import { distance, type MarkIndex } from '../mark_index';
import type { AreaBand, BarMark, Geometry, TickSteps } from './cartesian/geometry';
import { seriesPlans, val, type SeriesPlan } from './cartesian/plans';
import { columnShares } from './cartesian/stack';
import { waterfallValues } from './cartesian/waterfall';
import { shareLineEnds } from './cartesian/share_levels';
import { maxOf } from '../extent';

const UP = '#009E73';
const DOWN = '#D55E00';
const FLAT = '#595959';

// A reference line's label: its level in its axis' format, which on a
// 100 % chart reads in percent, at the decimals of the axis' ticks when the
// steps its axes are ticked on are known.
export function levelText(ctx: RenderContext, a: Annotation, primary: NumberFormat, steps?: TickSteps): string {
  const secondary = a.rangeAxis === 'secondaryRange';
  const fmt = secondary ? ctx.doc.axes.secondaryRange.numberFormat : primary;
  if (!secondary && plotsShares(ctx.doc)) return formatLevelShare(a.value!, fmt);
  const step = steps ? (secondary ? steps.secondary ?? steps.primary : steps.primary) : null;
  return formatNumber(a.value!, step ? levelFormat(fmt, step, a.value!) : fmt);
}

// Room right of the plot for the values of level lines, each printed by
// `text` as its chart labels it. A line past an end of its axis' `domain`
// (one the caller pinned) is not drawn, and takes no room; one within a
// hundredth of the domain of its end is kept room for, as it may be drawn
// on the edge.
export function levelLabelRoom(ctx: RenderContext, text: (a: Annotation & { value: number }) => string, domain: (a: Annotation) => readonly [number, number] | null): number {
  const onAxis = (a: Annotation) => {
    const d = domain(a);
    if (!d || a.value === undefined) return true;
    const [lo, hi] = [Math.min(d[0], d[1]), Math.max(d[0], d[1])];
    const near = (hi - lo) / 100;
    return a.value >= lo - near && a.value <= hi + near;
  };
  const lines = ctx.doc.annotations.filter((a): a is Annotation & { value: number } => a.kind === 'horizontalLine' && a.value !== undefined && Number.isFinite(a.value) && onAxis(a));
  if (!lines.length) return 0;
  return Math.max(...lines.map((a) => ctx.width(text(a), ctx.fonts.dataLabel))) + ctx.px(8);
}

// What a bracket's ends measure, besides plain values: the shares of one
// series on a 100 % stack (its change is in points), or the columns'
// totals there, which the bars' heights do not show and the label names.
type Measure = 'values' | 'shares' | 'totals';

// The values a bracket joins, as their labels print them: the format
// those labels print with, and the decimals they print with when one
// count holds for all of them (null: two significant digits each), worked
// out only for a figure printed as an amount.
interface Joined {
  format: NumberFormat;
  decimals: () => number | null;
}

// What a bracket's ends are read as: a series' own values in its labels'
// format (a line on the right axis in that axis's); a column's total (a
// stack's, a bridge's running total, a 100 % stack's) in the totals'; a
// column of side-by-side bars by its first series, a chart of lines by its
// first line. The same ends endpoint() stands on.
function joinedValues(doc: ChartDocument, type: string, plans: SeriesPlan[], s: number | undefined, measure: Measure, levels: () => number[]): Joined {
  const n = doc.data.categories.length;
  const seriesValues = (index: number) => {
    const out: number[] = [];
    for (let c = 0; c < n; c++) {
      const v = val(doc, index, c);
      if (v !== null) out.push(v);
    }
    return out;
  };
  const bars = plans.filter((p) => p.kind === 'bar');
  const columnSums = () => {
    const out: number[] = [];
    for (let c = 0; c < n; c++) out.push(bars.reduce((t, p) => t + (val(doc, p.index, c) ?? 0), 0));
    return out;
  };
  const joined = (format: NumberFormat, values: () => number[]): Joined => ({ format, decimals: () => format.decimals ?? sharedDecimals(values(), format) });
  const ofSeries = (index: number) => {
    const plan = plans.find((p) => p.index === index);
    return joined(dataLabelFormat(doc, plan?.secondary ? 'secondaryRange' : 'primaryRange'), () => seriesValues(index));
  };
  if (measure === 'totals') return joined(totalsFormat(doc), columnSums);
  // A change of share is printed in points, by the shares' own decimals.
  if (measure === 'shares') return { format: dataLabelFormat(doc), decimals: () => null };
  if (s !== undefined) return ofSeries(s);
  if (bars.length) {
    if (type === 'waterfall') return joined(totalsFormat(doc), levels);
    if (stacksParts(doc, type) || type === 'mekko') return joined(totalsFormat(doc), columnSums);
    return ofSeries(bars[0].index);
  }
  return plans.length ? ofSeries(plans[0].index) : { format: doc.axes.primaryRange.numberFormat, decimals: () => null };
}

// A difference or level arrow's text: its own label, else the change,
// signed, said with what it measures. A difference is a share of where it
// starts, unless its ends differ in sign (or it starts at zero), where a
// percentage means nothing: then the change itself, in the format of the
// values it joins, with at least the decimals their labels print with; a
// change of share is in points. Every figure takes the separators of the
// values it joins.
function sideArrowText(a: Annotation, from: number, to: number, joined: Joined, measure: Measure, name: string | null): string {
  if (a.label) return a.label;
  const delta = to - from;
  const { format } = joined;
  let figure: string;
  if (measure === 'shares') figure = `${formatPercent(delta, format.decimals ?? 1, true, format.decimalSeparator).slice(0, -1)} pp`;
  else if (a.kind === 'differenceArrow' && from !== 0 && Math.sign(from) * Math.sign(to) >= 0) figure = formatPercent(delta / Math.abs(from), measure === 'totals' ? 1 : undefined, true, format.decimalSeparator);
  else figure = absoluteFigure(delta, from, to, joined);
  const named = measure === 'totals' ? 'Total' : name;
  return named ? `${named} ${figure}` : figure;
}

// A change in the joined values' format: the caller's decimals as set;
// else what its two ends need, and never fewer than their labels show, so
// a level arrow between labels "112.4" and "138.7" says "+26.3".
function absoluteFigure(delta: number, from: number, to: number, joined: Joined): string {
  const { format } = joined;
  const ends = sharedDecimals([from, to], format);
  if (format.decimals !== null || ends === null) return labelFormat([from, to], format)(delta, { signed: true });
  return labelFormat([from, to], { ...format, decimals: Math.max(ends, joined.decimals() ?? 0) })(delta, { signed: true });
}

function cagrText(a: Annotation, rate: number, joined: Joined, measure: Measure, name: string | null): string {
  if (a.label) return a.label;
  const named = measure === 'totals' ? 'Total' : name;
  return `${named ? `${named} ` : ''}CAGR ${Number.isFinite(rate) ? formatPercent(rate, 1, true, joined.format.decimalSeparator) : 'n/a'}`;
}

// The series a bracket's ends stand on: on a 100 % stack one end naming a
// series names it for both, as a share is compared with a share only.
// A level arrow on a stacked area naming none stands on the first band, as
// one on lines stands on the first line.
function bracketSeries(type: string, a: Annotation): [number | undefined, number | undefined] {
  const s0 = a.startSeriesIndex ?? a.seriesIndex;
  const s1 = a.endSeriesIndex ?? a.seriesIndex;
  if (a.kind === 'levelArrow' && (type === 'stackedArea' || type === 'stackedArea100')) return [s0 ?? 0, s1 ?? 0];
  return type === 'stackedBar100' && a.kind !== 'levelArrow' ? [s0 ?? s1, s1 ?? s0] : [s0, s1];
}

// A level arrow on one series' parts of a 100 % chart measures its share,
// as a reader reads it there: in points.
function measureOf(type: string, a: Annotation, s0: number | undefined): Measure {
  if (a.kind === 'levelArrow') return type === 'stackedArea100' || (type === 'stackedBar100' && s0 !== undefined) ? 'shares' : 'values';
  if (type !== 'stackedBar100') return 'values';
  if (s0 === undefined) return 'totals';
  return a.kind === 'differenceArrow' ? 'shares' : 'values';
}

// The name a bracket's label gives: the one series both its ends stand on,
// on a chart that draws several.
function seriesName(doc: ChartDocument, plans: SeriesPlan[], s0: number | undefined, s1: number | undefined): string | null {
  if (s0 === undefined || s0 !== s1 || plans.length < 2) return null;
  return doc.data.series[s0]?.name ?? null;
}

// Whether a bracket stands over the columns (a CAGR; a difference of the
// totals of a 100 % stack, whose columns all end at 100 %) rather than
// beside the later one.
function overColumns(type: string, a: Annotation): boolean {
  if (!BRACKET_TYPES.has(type)) return false;
  if (a.kind === 'cagr') return true;
  return a.kind === 'differenceArrow' && type === 'stackedBar100' && bracketSeries(type, a)[0] === undefined;
}

// Room right of the plot for the label of a difference or level arrow that
// stands beside the last column: the arrow is at the plot's edge, and
// without this its label has nowhere to go but over the bar it measures.
export function sideArrowRoom(ctx: RenderContext, type: string): number {
  const doc = ctx.doc;
  const n = doc.data.categories.length;
  const stacked = type === 'waterfall' || stacksParts(doc, type);
  // The figures endpoint() reads, from the values (the marks are not drawn
  // yet). The bar series are planned only for an arrow that reads a whole
  // column: most draws have no arrow at all.
  let plans: SeriesPlan[] | undefined;
  const allPlans = () => (plans ??= seriesPlans(doc, ctx.background));
  const bars = () => allPlans().filter((p) => p.kind === 'bar');
  let levels: number[] | undefined;
  // The parts a column's shares are of: its bars, or a stacked area's bands.
  const parts = () => (type === 'stackedArea100' ? allPlans().filter((p) => p.kind === 'area') : bars());
  const column = (c: number, s: number | undefined, measure: Measure) => {
    if (measure === 'shares' && s !== undefined) {
      const shares = columnShares(parts().map((p) => val(doc, p.index, c)));
      return shares[parts().findIndex((p) => p.index === s)] ?? 0;
    }
    if (s !== undefined) return val(doc, s, c) ?? 0;
    if (type === 'waterfall') return (levels ??= waterfallValues(doc, n, bars()).levels)[c];
    const values = bars().map((p) => val(doc, p.index, c) ?? 0);
    return stacked ? values.reduce((t, v) => t + v, 0) : values[0] ?? 0;
  };
  const font = { ...ctx.fonts.dataLabel, weight: 700 as const };
  let room = 0;
  for (const a of doc.annotations) {
    const drawn = a.kind === 'differenceArrow' ? BRACKET_TYPES.has(type) && !overColumns(type, a) : a.kind === 'levelArrow' && LEVEL_TYPES.has(type);
    const c0 = a.startCategory ?? 0;
    const c1 = a.endCategory ?? n - 1;
    if (!drawn || Math.max(c0, c1) !== n - 1) continue;
    const [s0, s1] = bracketSeries(type, a);
    const measure = measureOf(type, a, s0);
    const name = a.kind === 'differenceArrow' ? seriesName(doc, allPlans(), s0, s1) : null;
    const joined = joinedValues(doc, type, allPlans(), s0, measure, () => (levels ??= waterfallValues(doc, n, bars()).levels));
    const text = sideArrowText(a, column(c0, s0, measure), column(c1, s1, measure), joined, measure, name);
    // The arrow stands 10 px past the bar, its label 6 px past the arrow
    // in a 2 px box; the estimate never takes less than a "+00%".
    room = Math.max(room, ctx.px(18) + Math.max(ctx.width(text, font), ctx.width('+00%', font)));
  }
  return room;
}

// The widest label of a bracket over the columns, estimated before the
// bars are laid out: its own text, else the figure with what it measures.
function overColumnsLabelWidth(ctx: RenderContext, type: string): number {
  const doc = ctx.doc;
  const plans = seriesPlans(doc, ctx.background);
  const font = { ...ctx.fonts.dataLabel, weight: 700 as const };
  let widest = 0;
  for (const a of doc.annotations) {
    if (!overColumns(type, a)) continue;
    const [s0, s1] = bracketSeries(type, a);
    const measure = measureOf(type, a, s0);
    const name = seriesName(doc, plans, s0, s1);
    // The figure's own separator: a figure of "+99.9%" with it.
    const joined: Joined = { format: { ...format0, decimalSeparator: joinedValues(doc, type, plans, s0, measure, () => []).format.decimalSeparator }, decimals: () => null };
    const text = a.kind === 'cagr' ? cagrText(a, 0.999, joined, measure, name) : sideArrowText(a, 1, 1.999, joined, measure, name);
    widest = Math.max(widest, ctx.width(text, font));
  }
  return widest;
}

const format0: NumberFormat = { prefix: '', postfix: '', decimals: null, scale: 'none', thousandSeparator: '', decimalSeparator: '.' };

// How many brackets stand over the columns, each on its own tier.
function overColumnsCount(doc: ChartDocument, type: string): number {
  let count = 0;
  for (const a of doc.annotations) if (overColumns(type, a)) count++;
  return count;
}

// Room right of turned bars for the brackets over them, each tier a label
// wide, the first centred on its bracket.
export function overColumnsRoom(ctx: RenderContext, type: string): number {
  const count = overColumnsCount(ctx.doc, type);
  if (!count) return 0;
  const widest = overColumnsLabelWidth(ctx, type);
  return widest / 2 + ctx.px(24) + (count - 1) * (widest + ctx.px(12));
}

// Whether a chart of this type stacks its series' parts in each column.
function stacksParts(doc: ChartDocument, type: string): boolean {
  return type.startsWith('stacked') || type === 'barMekko' || (type === 'combo' && doc.setup.combo.barLayout === 'stacked');
}

export function annotationHeadroom(ctx: RenderContext, type: string): number {
  const count = overColumnsCount(ctx.doc, type);
  const lh = lineHeight(ctx.fonts.dataLabel);
  return count ? lh + ctx.px(20) + (count - 1) * tierStep(ctx) : 0;
}

// The distance between two brackets over the columns: a label's box and a gap.
function tierStep(ctx: RenderContext): number {
  return lineHeight(ctx.fonts.dataLabel) + ctx.px(12);
}

interface End {
  x: number; // centre along the category axis
  edge: number; // the bar's far edge along the category axis
  start: number; // and its near edge
  level: number; // pixel of the value end
  value: number;
  share?: number; // a 100 % part's share of its column
  base?: number; // where a stacked segment starts, in value space
  marks: Box[]; // the marks it stands on, in pixels
  series: number[]; // the series of those marks
}

// A bar's box in pixels.
function barBox(g: Geometry, b: BarMark): Box {
  const a = g.v(b.v0);
  const z = g.v(b.v1);
  return g.horizontal ? box(Math.min(a, z), b.u0, Math.abs(z - a), b.u1 - b.u0) : box(b.u0, Math.min(a, z), b.u1 - b.u0, Math.abs(z - a));
}

// What a bracket's end stands at and measures in column c. A named series:
// its bar (its segment, in a stack) or its line's point. None named: the
// column as drawn: a stack's total (the sum of its values, as its total
// label prints it), a bridge's running total where the column ends, else
// the first bar series' bar; on a chart of lines alone, the first line.
function endpoint(g: Geometry, c: number, s: number | undefined): End | null {
  const end = endpointAt(g, c, s);
  // A line's point past an end of an axis the caller pinned is cut at the
  // plot's edge, as its line is: the bracket ends there too, not across the
  // titles to the canvas edge; its figure keeps the point's value.
  if (end && g.span) end.level = Math.min(Math.max(end.level, Math.min(...g.span)), Math.max(...g.span));
  return end;
}

function endpointAt(g: Geometry, c: number, s: number | undefined): End | null {
  const doc = g.ctx.doc;
  if (c < 0 || c >= doc.data.categories.length) return null;
  const bars = barsByColumn(g)[c] ?? [];
  const barSeries = g.plans.filter((p) => p.kind === 'bar');
  const one = (bar: BarMark, series: number): End => {
    const end: End = { x: (bar.u0 + bar.u1) / 2, edge: bar.u1, start: bar.u0, level: g.v(bar.v1), value: bar.value, marks: [barBox(g, bar)], series: [series] };
    if (bar.stacked) end.base = bar.v0;
    if (doc.chartType === 'stackedBar100') end.share = bar.v1 - bar.v0;
    return end;
  };
  if (s !== undefined) {
    // A bridge of one series totals it in one solid bar: that is its value there.
    const bar = bars.find((b) => b.s === s) ?? (barSeries.length === 1 && barSeries[0].index === s ? bars.find((b) => b.s === -1) : undefined);
    if (bar) return one(bar, s);
    const line = g.lines.find((l) => l.plan.index === s);
    const pt = line?.pts[c];
    if (pt) return pointEnd(g, pt, val(doc, s, c) ?? 0, s);
    const band = g.areas?.find((a) => a.plan.index === s);
    return band ? bandEnd(g, band, c) : null;
  }
  if (bars.length) {
    const u0 = Math.min(...bars.map((b) => b.u0));
    const u1 = Math.max(...bars.map((b) => b.u1));
    const whole = { marks: bars.map((b) => barBox(g, b)), series: barSeries.map((p) => p.index) };
    if (doc.chartType === 'waterfall' && g.levels) return { x: (u0 + u1) / 2, edge: u1, start: u0, level: g.v(g.levels[c]), value: g.levels[c], ...whole };
    if (bars.some((b) => b.stacked)) {
      const total = bars.reduce((t, b) => t + b.value, 0);
      const top = Math.max(...bars.map((b) => Math.max(b.v0, b.v1)));
      return { x: (u0 + u1) / 2, edge: u1, start: u0, level: g.v(top), value: total, ...whole };
    }
    const first = bars.find((b) => b.s === barSeries[0]?.index);
    return first ? one(first, first.s) : null;
  }
  const line = g.lines[0];
  const pt = line?.pts[c];
  if (pt) return pointEnd(g, pt, val(doc, line.plan.index, c) ?? 0, line.plan.index);
  // A stacked area's band: the named one, else the first.
  const band = s === undefined ? g.areas?.[0] : undefined;
  return band ? bandEnd(g, band, c) : null;
}

// A band of a stacked area as an end: its upper edge at the category, its
// lower edge the base it stands on, its thickness its share on a 100 % area.
function bandEnd(g: Geometry, band: AreaBand, c: number): End | null {
  const value = val(g.ctx.doc, band.plan.index, c);
  const u = g.uCentre[c];
  if (value === null || u === undefined) return null;
  const level = g.v(band.hi[c]);
  const end: End = { x: u, edge: u, start: u, level, value, base: band.lo[c], marks: [g.horizontal ? box(level, u, 0, 0) : box(u, level, 0, 0)], series: [band.plan.index] };
  if (g.ctx.doc.chartType === 'stackedArea100') end.share = band.hi[c] - band.lo[c];
  return end;
}

// Each column's bars, gathered once a chart when a bracket first asks: a
// search of every bar for each of a bracket's ends made 200 brackets read
// 200,000 bars 400 times.
const columnsOf = new WeakMap<Geometry, BarMark[][]>();
function barsByColumn(g: Geometry): BarMark[][] {
  let columns = columnsOf.get(g);
  if (!columns) {
    columns = [];
    for (const b of g.bars) (columns[b.c] ??= []).push(b);
    columnsOf.set(g, columns);
  }
  return columns;
}

// A line's point as an end: its points are (value, category) when turned.
function pointEnd(g: Geometry, pt: [number, number], value: number, s: number): End {
  const [u, level] = g.horizontal ? [pt[1], pt[0]] : pt;
  return { x: u, edge: u, start: u, level, value, marks: [box(pt[0], pt[1], 0, 0)], series: [s] };
}

// The arrow's colour by impact (3:1 as a mark, 4.5:1 as its label's text);
// the annotation's own colour wins as it is.
function impactColour(ctx: RenderContext, a: Annotation, delta: number, ratio: 3 | 4.5): string {
  return normaliseColour(a.color) ?? ctx.ink(Math.abs(delta) < 1e-12 ? FLAT : delta > 0 ? UP : DOWN, ratio);
}

function dashOf(a: Annotation, width: number, fallback?: number[]): number[] | undefined {
  if (a.dashStyle === 'solid') return undefined;
  if (a.dashStyle === 'dotted') return [width, width * 2];
  if (a.dashStyle === 'dashed') return [width * 4, width * 3];
  return fallback;
}

function arrowHead(x: number, y: number, dx: number, dy: number, size: number): string {
  const len = Math.hypot(dx, dy) || 1;
  const ux = dx / len;
  const uy = dy / len;
  const bx = x - ux * size;
  const by = y - uy * size;
  const px = -uy * size * 0.5;
  const py = ux * size * 0.5;
  return `M${x},${y}L${bx + px},${by + py}L${bx - px},${by - py}Z`;
}

// A bracket's label keeps nearer its own bars than any bar of another
// series: beside a neighbour's bar it would be read as that bar's. Each
// place is asked of the marks as filed for the labels, which read only
// the bars near it: a copy of every other bar for each bracket made 200
// brackets on 200,000 bars cost gigabytes.
function keepNearOwn(g: Geometry, ends: End[]): ((b: Box, marks: () => MarkIndex) => string | null) | undefined {
  const own = new Set(ends.flatMap((e) => e.series));
  if (!g.plans.some((p) => p.kind === 'bar' && !own.has(p.index))) return undefined;
  const marks = ends.flatMap((e) => e.marks);
  return (b, index) => {
    let mine = Infinity;
    for (const m of marks) mine = Math.min(mine, distance(b, { id: '', box: m, barrier: false }));
    const near = index().nearerBar(b, mine, own);
    return near ? `would stand nearer ${near.id} than its own bars` : null;
  };
}

export function drawAnnotations(g: Geometry): void {
  const { ctx } = g;
  const t = ctx.doc.chartType;
  let tier = 0;
  const shared = {};
  for (const a of ctx.doc.annotations) {
    if (a.kind === 'horizontalLine') drawLevelLine(g, a, shared);
    else if ((a.kind === 'cagr' || a.kind === 'differenceArrow') && !BRACKET_TYPES.has(t)) ctx.note(`${a.kind} ${a.id} is not drawn on ${t}`);
    else if (a.kind === 'levelArrow' && !LEVEL_TYPES.has(t)) ctx.note(`levelArrow ${a.id} is not drawn on ${t}`);
    else if (overColumns(t, a)) drawOverColumns(g, a, tier++);
    else drawSideArrow(g, a);
  }
}

// A bracket from above the first column to above the last (right of them,
// turned), its head at the later one: a CAGR, or the change of a 100 %
// stack's totals. Each such bracket stands on its own tier.
function drawOverColumns(g: Geometry, a: Annotation, tier: number): void {
  const { ctx } = g;
  const doc = ctx.doc;
  const c0 = a.startCategory ?? 0;
  const c1 = a.endCategory ?? doc.data.categories.length - 1;
  const [s0, s1] = bracketSeries(doc.chartType, a);
  const p = endpoint(g, c0, s0);
  const q = endpoint(g, c1, s1);
  if (!p || !q || c1 === c0) {
    ctx.note(`${a.kind} ${a.id} has no bars to join`);
    return;
  }
  const measure = measureOf(doc.chartType, a, s0);
  const name = seriesName(doc, g.plans, s0, s1);
  const joined = joinedValues(doc, doc.chartType, g.plans, s0, measure, () => g.levels ?? []);
  let text: string;
  let change: number;
  if (a.kind === 'cagr') {
    const years = Math.abs(c1 - c0);
    const rate = p.value > 0 && q.value > 0 ? (q.value / p.value) ** (1 / years) - 1 : NaN;
    text = cagrText(a, rate, joined, measure, name);
    change = Number.isFinite(rate) ? rate : 0;
  } else {
    text = sideArrowText(a, p.value, q.value, joined, measure, name);
    change = q.value - p.value;
  }
  const colour = impactColour(ctx, a, change, 3);
  const textColour = impactColour(ctx, a, change, 4.5);
  const lh = lineHeight(ctx.fonts.dataLabel);
  const font = { ...ctx.fonts.dataLabel, weight: 700 as const };
  const pad = ctx.px(4);
  // Places on its own bracket: the middle, then nearer the later end, then
  // nearer the earlier, where another label may have left room. A reference
  // line through the bracket's height passes under the figure's background,
  // broken there, as it passes under values: the bracket is not left bare.
  // A level's label placed before it still holds its own place.
  const along = [0.5, 0.75, 0.25];
  if (g.horizontal) {
    // Bars run rightwards and time downwards: the bracket stands right of
    // the longest bar (and its label) between the ends, its head pointing
    // back at the later bar.
    let right = -Infinity;
    for (let c = Math.min(c0, c1); c <= Math.max(c0, c1); c++) right = Math.max(right, g.v(g.stackTop[c]));
    // Stacked parts carry their values inside: only totals stand past them.
    const labelled = g.bars.some((b) => b.stacked) ? doc.totals.visible : doc.dataLabels.visible || doc.totals.visible;
    // Past the bars stand their labels and totals, each in its own format.
    const past = (b: { value: number }) => Math.max(ctx.width(formatNumber(b.value, g.labelFormat), ctx.fonts.total), ctx.width(formatNumber(b.value, g.totalFormat), ctx.fonts.total));
    const widest = labelled ? maxOf(g.bars.map(past), 0) + ctx.px(4) : 0;
    const step = tier ? tier * (overColumnsLabelWidth(ctx, doc.chartType) + ctx.px(12)) : 0;
    // Its label is centred on it: the bracket stands clear of the bars by
    // half the label, as it stands over upright columns, and no nearer the
    // canvas edge than that, so that the label is not cut there.
    const half = ctx.width(text, font) / 2 + pad;
    const x = Math.min(right + widest + Math.max(ctx.px(14), half + ctx.px(2)), g.plot.x + g.plot.w + ctx.px(10), ctx.scene.width - half - ctx.px(2) - step) + step;
    const width = a.width ?? Math.max(1, ctx.px(1.5));
    const stub = ctx.px(8);
    const d = `M${x - stub},${p.x}L${x},${p.x}L${x},${q.x}L${x - stub + ctx.px(2)},${q.x}`;
    ctx.add({ kind: 'path', id: `annotation:${a.id}`, role: 'annotation', d, fill: 'none', stroke: colour, strokeWidth: width, dash: dashOf(a, width), box: box(x - stub, Math.min(p.x, q.x), stub, Math.abs(q.x - p.x)) });
    ctx.add({ kind: 'path', id: `annotation:${a.id}:head`, role: 'annotation', d: arrowHead(x - stub - ctx.px(2), q.x, -1, 0, ctx.px(7)), fill: colour, box: box(x - stub - ctx.px(9), q.x - ctx.px(4), ctx.px(7), ctx.px(8)) });
    ctx.placer.request({
      id: `annotation:${a.id}:label`, role: 'annotationLabel', text, font, color: textColour, priority: 90, background: ctx.background, padding: pad,
      candidates: along.map((f, k) => ({ name: k ? `on-arrow-${f}` : 'on-arrow', x, y: p.x + (q.x - p.x) * f, align: 'middle' as const, valign: 'middle' as const, overLines: true })),
    });
    return;
  }
  // Clear of the tallest bar (and its label) anywhere between the ends.
  let top = Infinity;
  for (let c = Math.min(c0, c1); c <= Math.max(c0, c1); c++) top = Math.min(top, g.v(g.stackTop[c]));
  // Stacked parts carry their values inside: only totals stand above them.
  // Room kept for labels that are not there would lift the bracket's label
  // out of the headroom made for it, onto the legend.
  const labelsAbove = g.bars.some((b) => b.stacked) ? doc.totals.visible : doc.dataLabels.visible || doc.totals.visible;
  // The arrow stands 8 px clear of those labels, its label's box too.
  const clear = Math.max(ctx.px(14), lh / 2 + pad + ctx.px(2));
  const y = top - (labelsAbove ? lh + ctx.px(4) : 0) - clear - tier * tierStep(ctx);
  const width = a.width ?? Math.max(1, ctx.px(1.5));
  const stub = ctx.px(8);
  const d = `M${p.x},${y + stub}L${p.x},${y}L${q.x},${y}L${q.x},${y + stub - ctx.px(2)}`;
  ctx.add({ kind: 'path', id: `annotation:${a.id}`, role: 'annotation', d, fill: 'none', stroke: colour, strokeWidth: width, dash: dashOf(a, width), box: box(Math.min(p.x, q.x), y, Math.abs(q.x - p.x), stub) });
  ctx.add({ kind: 'path', id: `annotation:${a.id}:head`, role: 'annotation', d: arrowHead(q.x, y + stub + ctx.px(2), 0, 1, ctx.px(7)), fill: colour, box: box(q.x - ctx.px(4), y + stub - ctx.px(5), ctx.px(8), ctx.px(7)) });
  ctx.placer.request({
    id: `annotation:${a.id}:label`, role: 'annotationLabel', text, font, color: textColour, priority: 90, background: ctx.background, padding: pad,
    candidates: along.map((f, k) => ({ name: k ? `on-arrow-${f}` : 'on-arrow', x: p.x + (q.x - p.x) * f, y, align: 'middle' as const, valign: 'middle' as const, overLines: true })),
  });
}

function drawSideArrow(g: Geometry, a: Annotation): void {
  const { ctx } = g;
  const doc = ctx.doc;
  const c0 = a.startCategory ?? 0;
  const c1 = a.endCategory ?? doc.data.categories.length - 1;
  const [s0, s1] = bracketSeries(doc.chartType, a);
  const measure = measureOf(doc.chartType, a, s0);
  let p = endpoint(g, c0, s0);
  let q = endpoint(g, c1, s1);
  if (!p || !q) {
    ctx.note(`${a.kind} ${a.id} has no marks to join`);
    return;
  }
  // A difference of one series' stacked segments, or a level arrow on its
  // parts of a 100 % chart (bars or a stacked area's bands), is drawn
  // beside the later segment, from its base: one end where the earlier segment would reach,
  // the other at the later one's end. So the arrow is as long as the change
  // it prints (of values, or of shares on a 100 % stack) and points its
  // way; between the segments' ends it would measure the stack below too.
  if ((a.kind === 'differenceArrow' || measure === 'shares') && s0 !== undefined && s0 === s1 && p.base !== undefined && q.base !== undefined) {
    const later = q.x >= p.x ? q : p;
    const base = later.base!;
    const at = (e: End): End => {
      const value = measure === 'shares' ? e.share ?? e.value : e.value;
      return { ...e, x: later.x, edge: later.edge, start: later.start, value, level: g.v(base + value) };
    };
    p = at(p);
    q = at(q);
  }
  const delta = q.value - p.value;
  const name = a.kind === 'differenceArrow' ? seriesName(doc, g.plans, s0, s1) : null;
  const joined = joinedValues(doc, doc.chartType, g.plans, s0, measure, () => g.levels ?? []);
  const text = sideArrowText(a, p.value, q.value, joined, measure, name);
  const colour = impactColour(ctx, a, delta, 3);
  const textColour = impactColour(ctx, a, delta, 4.5);
  const width = a.width ?? Math.max(1, ctx.px(1.5));
  const gap = ctx.px(10);
  const later = q.x >= p.x ? q : p;
  const dash = [ctx.px(4), ctx.px(3)];
  const font = { ...ctx.fonts.dataLabel, weight: 700 as const };
  const pad = ctx.px(2);
  const lo = Math.min(p.level, q.level);
  const hi = Math.max(p.level, q.level);
  const mid = (p.level + q.level) / 2;
  // The label's places, beside an arrow at `at` across the category axis,
  // its outer side `out` (1 past the bar's far edge, -1 before its near
  // one): first beside the arrow, then past either end of it.
  const places = (at: number, out: 1 | -1): Candidate[] => {
    const away = out > 0 ? 'start' : 'end';
    const toward = out > 0 ? 'end' : 'start';
    if (g.horizontal) {
      return [
        { name: out > 0 ? 'below' : 'above', x: mid, y: at + out * ctx.px(4), align: 'middle', valign: out > 0 ? 'top' : 'bottom' },
        { name: 'right', x: hi + ctx.px(6), y: at, align: 'start', valign: 'middle' },
        { name: 'left', x: lo - ctx.px(6), y: at, align: 'end', valign: 'middle' },
      ];
    }
    return [
      { name: out > 0 ? 'right' : 'left', x: at + out * ctx.px(6), y: mid, align: away, valign: 'middle' },
      { name: out > 0 ? 'left' : 'right', x: at - out * ctx.px(6), y: mid, align: toward, valign: 'middle' },
      // Past an end, the label starts by the arrow: centred on it, it
      // would lie over the bar the arrow stands beside.
      { name: 'above', x: at - out * ctx.px(4), y: lo - ctx.px(4), align: away, valign: 'bottom' },
      { name: 'below', x: at - out * ctx.px(4), y: hi + ctx.px(4), align: away, valign: 'top' },
    ];
  };
  // The arrow and its projections beside the later bar at `at`, on its
  // outer side `out`; the dashed projections pass behind the value labels,
  // which stand over them: they are no obstacle to those labels.
  const head = ctx.px(7);
  const dir = q.level < p.level ? -1 : 1;
  const arrow = (at: number, out: 1 | -1): SceneNode[] => {
    const reach = at + out * ctx.px(4);
    const ends = [[0, p], [1, q]] as const;
    const stroke = { stroke: ctx.ink(FLAT, 3), strokeWidth: 1, dash: dashOf(a, 1, dash), passesValues: true };
    if (g.horizontal) {
      // Categories run downwards: the arrow lies below the later bar (above
      // it, before it), the bar ends projected to it.
      return [
        ...ends.map(([k, e]): SceneNode => ({ kind: 'line', id: `annotation:${a.id}:projection:${k}`, role: 'annotation', x1: e.level, y1: e.x, x2: e.level, y2: reach, ...stroke, box: box(e.level, Math.min(e.x, at), 0, Math.abs(at - e.x)) })),
        { kind: 'line', id: `annotation:${a.id}`, role: 'annotation', x1: p.level, y1: at, x2: q.level - dir * head, y2: at, stroke: colour, strokeWidth: width, box: box(lo, at, hi - lo, 0) },
        { kind: 'path', id: `annotation:${a.id}:head`, role: 'annotation', d: arrowHead(q.level, at, dir, 0, head), fill: colour, box: box(Math.min(q.level, q.level - dir * head), at - head / 2, head, head) },
      ];
    }
    return [
      ...ends.map(([k, e]): SceneNode => ({ kind: 'line', id: `annotation:${a.id}:projection:${k}`, role: 'annotation', x1: e.x, y1: e.level, x2: reach, y2: e.level, ...stroke, box: box(Math.min(e.x, reach), e.level, Math.abs(reach - e.x), 0) })),
      { kind: 'line', id: `annotation:${a.id}`, role: 'annotation', x1: at, y1: p.level, x2: at, y2: q.level - dir * head, stroke: colour, strokeWidth: width, box: box(at, lo, 0, hi - lo) },
      { kind: 'path', id: `annotation:${a.id}:head`, role: 'annotation', d: arrowHead(at, q.level, 0, dir, head), fill: colour, box: box(at - head / 2, Math.min(q.level, q.level - dir * head), head, head) },
    ];
  };
  // The arrow stands past the later bar's far edge; where its label has no
  // place there (a clustered neighbour on that side), before its near edge.
  // It is drawn on the side where its label stands.
  // Turned, no room is kept below the plot: past a stacked area's last
  // category, which lies on the plot's edge, the arrow would run through
  // the value axis' names, so the side within the plot comes first there.
  const order = ([[later.edge + gap, 1], [later.start - gap, -1]] as const).filter(([at]) => !g.horizontal || !g.areas || (at >= g.plot.y && at <= g.plot.y + g.plot.h));
  const beyond = ([[later.edge + gap, 1], [later.start - gap, -1]] as const).filter((side) => !order.includes(side));
  const sides = [...order, ...beyond].map(([at, out]) => {
    const marks = arrow(at, out);
    return { marks, places: places(at, out).map((c) => ({ ...c, marks, overLines: true })) };
  });
  // Where every place beside the arrow stands over or beside another
  // series' bars (a 100 % stack fills its plot; bars thinner than a pixel
  // leave no gap), the figure stands at those places on its background
  // over them, next to its own arrow, rather than leave the arrow bare.
  const refuse = keepNearOwn(g, [p, q]);
  const clean = sides.flatMap((side) => side.places);
  const overBars = refuse ? clean.map((c) => ({ ...c, name: `${c.name} over bars`, overFills: true })) : [];
  ctx.placer.request({
    id: `annotation:${a.id}:label`, role: 'annotationLabel', text, font, color: textColour, priority: 90, background: ctx.background, padding: pad,
    yieldToValues: true, refuse, candidates: [...clean, ...overBars], marksIfHidden: sides[0].marks,
  });
}

// Places along a reference line past its ends: in the gaps between
// columns (rows, when turned) wide enough to hold its label clear of them,
// from the end its label is first looked for at. A chart of thousands of
// hair-thin columns has no such gap, and those that a wide chart has are
// few; however many there are, a label tries no more than this many.
const GAP_PLACES = 24;

// A gap between neighbouring columns, along the category axis: where it
// starts and ends. Where a column has no bars (a line's point) its centre
// bounds the gap.
interface Gap { c: number; u0: number; u1: number }

// The gaps between columns at least `least` px across, in category order,
// worked out once a chart and shared by its reference lines.
function levelGaps(g: Geometry, least: number): Gap[] {
  const n = g.uBand.length;
  const first = new Float64Array(n).fill(Infinity);
  const last = new Float64Array(n).fill(-Infinity);
  for (const b of g.bars) {
    if (!(b.c >= 0 && b.c < n)) continue;
    first[b.c] = Math.min(first[b.c], b.u0, b.u1);
    last[b.c] = Math.max(last[b.c], b.u0, b.u1);
  }
  const out: Gap[] = [];
  for (let c = 0; c + 1 < n; c++) {
    const u0 = last[c] > -Infinity ? last[c] : g.uCentre[c];
    const u1 = first[c + 1] < Infinity ? first[c + 1] : g.uCentre[c + 1];
    if (u1 - u0 >= least) out.push({ c, u0, u1 });
  }
  return out;
}

// A reference line's places in the gaps, two to a gap (either side of the
// line), from the far end of the category axis, GAP_PLACES at most:
// worked out only as the placer asks for them.
function* gapPlaces(gaps: Gap[], across: number, beside: (name: string, u: number) => Candidate[]): Generator<Candidate> {
  let given = 0;
  for (let k = gaps.length - 1; k >= 0 && given < GAP_PLACES; k--) {
    const { c: after, u0, u1 } = gaps[k];
    if (u1 - u0 < across) continue;
    for (const c of beside(`gap-${after}`, (u0 + u1) / 2)) {
      if (given++ >= GAP_PLACES) return;
      yield c;
    }
  }
}

// The colour a reference line is cased in where it crosses marks it does
// not stand out from (the default dark grey over the first series' dark
// blue): the background when the line keeps 3:1 against it, else white or
// black, whichever the line stands out from more.
export function casingColour(ctx: RenderContext, colour: string): string {
  if (contrastRatio(colour, ctx.background) >= 3) return ctx.background;
  return contrastRatio(colour, '#FFFFFF') >= contrastRatio(colour, '#000000') ? '#FFFFFF' : '#000000';
}

// Whether a mark in `fill` needs a line in `colour` cased to be told apart.
const needsCasing = (colour: string, fill: string) => contrastRatio(colour, fill) < 3;

// The casing under a reference line at `p` across the plot, from `u0` to
// `u1` along it for each run it covers: solid, a pixel wider than the line
// on either side, so the line reads against it over any mark, and only
// where it crosses such marks, so it neither cuts into text beyond the
// plot nor whites out more of the bars than the line itself.
export function casingNode(ctx: RenderContext, id: string, casing: string, width: number, p: number, runs: [number, number][], horizontal: boolean): SceneNode | null {
  if (!runs.length) return null;
  const w = width + 2 * Math.max(1, ctx.px(1));
  const d = runs.map(([u0, u1]) => (horizontal ? `M${p},${u0}V${u1}` : `M${u0},${p}H${u1}`)).join('');
  const lo = runs[0][0];
  const hi = runs[runs.length - 1][1];
  return { kind: 'path', id: `${id}:casing`, role: 'annotation', d, fill: 'none', stroke: casing, strokeWidth: w, box: horizontal ? box(p - w / 2, lo, w, hi - lo) : box(lo, p - w / 2, hi - lo, w) };
}

// The bars as a reference line meets them: each one's extent in pixels
// along the value axis and across it, and its fill; reckoned once a chart
// and shared by its lines.
interface BarSpans { lo: Float64Array; hi: Float64Array; u0: Float64Array; u1: Float64Array; fill: Int32Array; fills: string[]; ordered: boolean }

function barSpans(g: Geometry): BarSpans {
  const n = g.bars.length;
  const spans = { lo: new Float64Array(n), hi: new Float64Array(n), u0: new Float64Array(n), u1: new Float64Array(n), fill: new Int32Array(n), fills: [] as string[], ordered: true };
  const fillIndex = new Map<string, number>();
  g.bars.forEach((b, i) => {
    const [a, z] = [g.v(b.v0), g.v(b.v1)];
    spans.lo[i] = Math.min(a, z);
    spans.hi[i] = Math.max(a, z);
    spans.u0[i] = Math.min(b.u0, b.u1);
    spans.u1[i] = Math.max(b.u0, b.u1);
    let k = fillIndex.get(b.fill);
    if (k === undefined) fillIndex.set(b.fill, (k = spans.fills.push(b.fill) - 1));
    spans.fill[i] = k;
    if (i > 0 && spans.u0[i] < spans.u0[i - 1]) spans.ordered = false;
  });
  return spans;
}

// Where a reference line at pixel `p` crosses marks it needs casing over:
// the bars it passes through, run together where less than a pixel parts
// them; the whole plot when it crosses an area or a line it does not stand
// out from. None when it lies beyond the plot.
function casingRuns(g: Geometry, bars: BarSpans, colour: string, p: number): [number, number][] {
  const { plot, ctx } = g;
  const [lo, hi] = g.horizontal ? [plot.x, plot.x + plot.w] : [plot.y, plot.y + plot.h];
  if (!(p >= lo - 0.5 && p <= hi + 0.5)) return [];
  if (g.plans.some((pl) => pl.kind !== 'bar' && needsCasing(colour, pl.colour))) return [g.horizontal ? [plot.y, plot.y + plot.h] : [plot.x, plot.x + plot.w]];
  // Each fill is judged once, not at each of thousands of bars.
  const needs = bars.fills.map((fill) => needsCasing(colour, fill));
  if (!needs.some(Boolean)) return [];
  const runs: [number, number][] = [];
  const bridge = Math.max(1, ctx.px(1));
  const take = (i: number) => {
    const last = runs[runs.length - 1];
    if (last && bars.u0[i] <= last[1] + bridge) last[1] = Math.max(last[1], bars.u1[i]);
    else runs.push([bars.u0[i], bars.u1[i]]);
  };
  const crosses = (i: number) => p >= bars.lo[i] && p <= bars.hi[i] && needs[bars.fill[i]];
  // Bars in category order (one series, or stacks) are run together as
  // they are met; a chart whose series interleave them sorts those crossed.
  if (bars.ordered) {
    for (let i = 0; i < bars.fill.length; i++) if (crosses(i)) take(i);
  } else {
    const crossed: number[] = [];
    for (let i = 0; i < bars.fill.length; i++) if (crosses(i)) crossed.push(i);
    crossed.sort((x, y) => bars.u0[x] - bars.u0[y]);
    crossed.forEach(take);
  }
  return runs;
}

function drawLevelLine(g: Geometry, a: Annotation, shared: { gaps?: Gap[]; bars?: BarSpans; homes?: ValueSpot[] }): void {
  const { ctx, plot } = g;
  if (a.value === undefined) return;
  const scale = a.rangeAxis === 'secondaryRange' && g.v2Raw ? g.v2Raw : g.vRaw;
  const p = scale(a.value);
  // Past an end of an axis the caller pinned the line has no place on the
  // plot: it is kept in the chart, not drawn, and check_chart names it with
  // that axis' range. An automatic axis always reaches it.
  if (g.span && (p < g.span[0] - 0.5 || p > g.span[1] + 0.5)) return;
  // On a chart that plots shares a level past them is not drawn either,
  // wherever the axis ends.
  const shareEnds = shareLineEnds(ctx.doc, a, ctx.scene.axes);
  if (shareEnds && !(a.value >= shareEnds[0] && a.value <= shareEnds[1])) return;
  // A target line keeps the zero line's dark grey on light backgrounds and
  // turns light enough to read on dark ones; its own colour wins.
  const colour = normaliseColour(a.color) ?? ctx.zeroColour;
  const textColour = normaliseColour(a.color) ?? ctx.ink(ctx.zeroColour, 4.5);
  const width = a.width ?? 1;
  const dash = dashOf(a, width, [ctx.px(6), ctx.px(4)]);
  const text = levelText(ctx, a, g.format, g.tickSteps);
  const [x1, y1, x2, y2] = g.horizontal ? [p, plot.y, p, plot.y + plot.h] : [plot.x, p, plot.x + plot.w, p];
  const casing = casingNode(ctx, `annotation:${a.id}`, casingColour(ctx, colour), width, p, casingRuns(g, (shared.bars ??= barSpans(g)), colour, p), g.horizontal);
  if (casing) ctx.add(casing);
  ctx.add({ kind: 'line', id: `annotation:${a.id}`, role: 'annotation', x1, y1, x2, y2, stroke: colour, strokeWidth: width, dash, passesValues: true, box: box(Math.min(x1, x2), Math.min(y1, y2), x2 - x1, y2 - y1) });
  // Labels keep off the line, but a value at its bar's end stands there
  // over it, the line broken under its glyphs: moved inside its bar, or
  // hidden, for a line drawn across the plot, it would be lost to it.
  ctx.placer.obstacle(`annotation:${a.id}`, g.horizontal ? box(p - width / 2 - 1, plot.y, width + 2, plot.h) : box(plot.x, p - width / 2 - 1, plot.w, width + 2), true);
  // The label stands beside its line, clear of the band the line keeps
  // free of labels and of the marks it crosses: past the plot's far end,
  // else at either end of the line, else in a gap between columns (from
  // the far end), on either side of it. Turned, the line stands upright
  // and the same places are above the plot, at its top and bottom ends,
  // and in the gaps between rows, right or left of it.
  const pad = ctx.px(2);
  const off = width / 2 + 1 + pad + ctx.px(1);
  const font = ctx.fonts.dataLabel;
  const size = { w: ctx.width(text, font) + 2 * pad, h: lineHeight(font) + 2 * pad };
  let candidates: Candidate[];
  let beside: (name: string, u: number) => Candidate[];
  // Past the plot's far end (its right, or its top when turned) stand the
  // second axis' numbers when the chart has one: a level of the first
  // axis read there would read as one of them, so it stands by its own
  // axis instead.
  const firstAxisOfTwo = !!g.v2Raw && a.rangeAxis !== 'secondaryRange';
  if (g.horizontal) {
    beside = (name, y) => [
      { name: `right-${name}`, x: p + off, y, align: 'start', valign: name.startsWith('gap') ? 'middle' : name === 'top' ? 'top' : 'bottom' },
      { name: `left-${name}`, x: p - off, y, align: 'end', valign: name.startsWith('gap') ? 'middle' : name === 'top' ? 'top' : 'bottom' },
    ];
    candidates = [
      firstAxisOfTwo
        ? { name: 'bottom', x: p, y: plot.y + plot.h + ctx.px(4), align: 'middle', valign: 'top' }
        : { name: 'top', x: p, y: plot.y - ctx.px(4), align: 'middle', valign: 'bottom' },
      ...beside('top', plot.y),
      ...beside('bottom', plot.y + plot.h - ctx.px(4)),
    ];
  } else {
    beside = (name, x) => [
      { name: `above-${name}`, x, y: p - off, align: name === 'right' ? 'end' : name === 'left' ? 'start' : 'middle', valign: 'bottom' },
      { name: `below-${name}`, x, y: p + off, align: name === 'right' ? 'end' : name === 'left' ? 'start' : 'middle', valign: 'top' },
    ];
    candidates = [
      firstAxisOfTwo
        ? { name: 'left', x: plot.x - ctx.px(4), y: p, align: 'end', valign: 'middle' }
        : { name: 'right', x: plot.x + plot.w + ctx.px(4), y: p, align: 'start', valign: 'middle' },
      ...(firstAxisOfTwo ? [...beside('left', plot.x + ctx.px(4)), ...beside('right', plot.x + plot.w)] : [...beside('right', plot.x + plot.w), ...beside('left', plot.x + ctx.px(4))]),
    ];
  }
  // Where the line crosses marks at every place beside it, the label
  // stands at its ends over them on a box of the background's colour,
  // rather than leave a dashed line without its level.
  const onHalo = candidates.filter((k) => k.name.includes('-')).map((k): Candidate => ({ ...k, name: `${k.name} over bars`, overFills: true, background: ctx.background }));
  // Across the category axis a label takes its height when the columns
  // are rows, its width otherwise; the gaps are reckoned once a chart, for
  // the least a label of the chart's lines can take.
  const across = g.horizontal ? size.h : size.w;
  const gaps = (shared.gaps ??= levelGaps(g, g.horizontal ? size.h : Math.min(...levelLabelWidths(g).map((w) => w + 2 * pad))));
  // Turned, the far end is the top: gaps are offered from there down.
  const ordered = g.horizontal ? [...gaps].reverse() : gaps;
  ctx.placer.request({
    id: `annotation:${a.id}:label`, role: 'annotationLabel', text, font, color: textColour, priority: 90, padding: pad,
    background: g.horizontal ? ctx.background : undefined, clearOfMarks: true,
    // Never where a bar's value at the line's ends first stands.
    notIn: (shared.homes ??= endColumnValueHomes(g)),
    candidates, further: function* () {
      yield* gapPlaces(ordered, across, beside);
      yield* onHalo;
    },
  });
}

// The widths of the reference lines' labels a chart draws.
function levelLabelWidths(g: Geometry): number[] {
  const { ctx } = g;
  const widths: number[] = [];
  for (const a of ctx.doc.annotations) {
    if (a.kind !== 'horizontalLine' || a.value === undefined) continue;
    widths.push(ctx.width(levelText(ctx, a, g.format, g.tickSteps), ctx.fonts.dataLabel));
  }
  return widths.length ? widths : [0];
}
