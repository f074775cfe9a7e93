// Lines, on their own or over a combo's bars: paths against their own value
// axis, points for few categories, labels above or below the points the
// label rule (label_rule.ts) picks, each tied to a marker.

import { line as d3line } from 'd3-shape';
import { PathPieces } from '../path_pieces';
import type { RenderContext } from '../../context';
import { labelFormat, type LabelPrinter } from '../../format';
import { textBlockSize, type Reprint } from '../../labels';
import { dataLabelFormat, type ChartDocument } from '../../model';
import { box, type Box } from '../../scene';
import { lineHeight, type FontSpec } from '../../measure';
import type { Candidate, ValueSpot } from '../../labels';
import { columnExtents, type BarMark, type Geometry, type ValueCut } from './geometry';
import { composeLabel, customTexts, labelFont, namedLabel, valueInEveryLabel, valueMeasure } from './label_text';
import { fitsSideBySide, seriesKeys, labelExtent, perPoint, pointsWithValues, seriesEnds } from './label_rule';
import { val, type SeriesPlan } from './plans';
import { valueAside } from './part_room';
import { BOX_PADDING, boxedOverCrowdedBars, onABox } from './line_over_crowd';
import { amongAxisText, axisBands } from './axis_bands';
import { endPlaces } from './end_places';

// A line's markers, at 1280 x 720.
export const MARKER_RADIUS = 4.5;

// Draws every line series and returns its points; each line is an obstacle
// the labels keep clear of. Over bars (`bars`, drawn against `v`) a line is
// cased in the background colour where it crosses them, so that it stands
// off a fill of its own lightness without changing colour.
export function drawLines(ctx: RenderContext, linePlans: SeriesPlan[], plot: Box, v: (value: number) => number, v2: ((value: number) => number) | null, uCentre: number[], bars: readonly BarMark[] = [], cut: ValueCut | null = null): Geometry['lines'] {
  const { doc } = ctx;
  const horizontal = doc.layout.orientation === 'horizontal';
  const n = uCentre.length;
  const lines: Geometry['lines'] = [];
  const labelSets = doc.dataLabels.visible ? lineLabelTexts(ctx, linePlans.filter((p) => p.kind === 'line'), uCentre) : null;
  let rects: BarRects | undefined;
  for (const p of linePlans) {
    if (p.kind !== 'line') continue;
    const scaleFor = p.secondary && v2 ? v2 : v;
    const pts: ([number, number] | null)[] = [];
    for (let c = 0; c < n; c++) {
      const value = val(doc, p.index, c);
      pts.push(value === null ? null : horizontal ? [scaleFor(value), uCentre[c]] : [uCentre[c], scaleFor(value)]);
    }
    const style = doc.data.series[p.index]?.line ?? {};
    const labels = labelSets?.get(p.index) ?? null;
    // Points past an axis end the caller pinned: the line is clipped at the
    // plot's edge, and they get neither marker nor label, which would stand
    // over the axes or off the canvas.
    const valueAt = horizontal ? 0 : 1;
    const past = new Set<number>();
    if (cut) pts.forEach((q, c) => q && cut.span.outside(q[valueAt]) && past.add(c));
    for (const c of past) labels?.delete(c);
    const drawPoints = style.drawPoints ?? n <= 12;
    // Without markers, a labelled point still gets one to tie its label to,
    // and a point alone between gaps (no line to draw) is a full marker.
    const lone = (c: number) => !pts[c - 1] && !pts[c + 1];
    // Markers there only for their labels, drawn only with them.
    const forLabel = new Set<number>();
    if (labels && style.drawPoints !== false && !drawPoints) for (const c of labels.keys()) if (pts[c] && !lone(c)) forLabel.add(c);
    lines.push({ plan: p, pts, labels: labels ?? undefined, forLabel });
    const width = style.width ?? ctx.px(3);
    const path = new PathPieces();
    d3line<[number, number] | null>().defined((q) => q !== null).x((q) => q![0]).y((q) => q![1]).context(path.asContext())(pts);
    const d = path.text();
    const dash = style.dashStyle === 'dashed' ? [width * 3, width * 2] : style.dashStyle === 'dotted' ? [width, width * 1.5] : undefined;
    const casing = bars.length ? casingPath(pts, (rects ??= barRects(bars, v, horizontal, n))) : '';
    const clip = past.size && cut ? cut.box(width / 2 + ctx.px(1.5)) : undefined;
    if (casing) {
      ctx.add({ kind: 'path', id: `casing:${p.index}`, role: 'casing', d: casing, fill: 'none', stroke: ctx.background, strokeWidth: width + 2 * ctx.px(1.5), lineJoin: 'round', lineCap: 'round', box: box(plot.x, plot.y, plot.w, plot.h), ...(clip ? { clip } : {}) });
    }
    ctx.add({ kind: 'path', id: `line:${p.index}`, role: 'line', d, fill: 'none', stroke: p.colour, strokeWidth: width, dash, lineJoin: 'round', lineCap: 'round', box: box(plot.x, plot.y, plot.w, plot.h), data: { series: p.index }, ...(clip ? { clip } : {}) });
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
    const marked = (c: number) => drawPoints || lone(c) || !!labels?.has(c);
    if (style.drawPoints !== false) {
      pts.forEach((q, c) => {
        if (!q || !marked(c) || past.has(c)) return;
        const r = ctx.px(MARKER_RADIUS);
        ctx.add({ kind: 'circle', id: `point:${c}:${p.index}`, role: 'point', cx: q[0], cy: q[1], r, fill: p.colour, stroke: ctx.background, strokeWidth: ctx.px(1.5), box: box(q[0] - r, q[1] - r, 2 * r, 2 * r), data: { category: c, series: p.index, value: val(doc, p.index, c) ?? undefined } });
      });
    }
  }
  return lines;
}

// A line this short offers a label at every point, each drawn where it fits.
const FEW_POINTS = 12;

// Each line's labelled points and their texts. A longer chart follows one
// rule for all its lines (label_rule.ts), so that no line shows every point
// beside another showing three: every point while every line's labels have
// room side by side, else each line's last point and extremes.
function lineLabelTexts(ctx: RenderContext, plans: SeriesPlan[], uCentre: number[]): Map<number, Map<number, string>> {
  const { doc } = ctx;
  const font = labelFont(ctx);
  const horizontal = doc.layout.orientation === 'horizontal';
  const customs = customTexts(doc);
  const series = plans.map((plan) => {
    const values = uCentre.map((_, c) => val(doc, plan.index, c));
    const finite = values.filter((x): x is number => x !== null);
    const print = labelFormat(finite, dataLabelFormat(doc, plan.secondary ? 'secondaryRange' : 'primaryRange'));
    const textOf = perPoint(values.length, (c) => {
      const value = values[c];
      return value === null ? '' : composeLabel(doc, plan.index, c, print(value), null, customs) ?? '';
    });
    const size = perPoint(values.length, (c) => labelExtent(ctx, textOf(c), font, horizontal));
    const labelled = valueInEveryLabel(doc) ? values : values.map((v, c) => (v !== null && textOf(c) ? v : null));
    return { plan, textOf, size, labelled };
  });
  const every = uCentre.length <= FEW_POINTS || series.every((x) => fitsSideBySide(x.labelled, uCentre, x.size, ctx.px(4)));
  return new Map(series.map(({ plan, textOf, labelled }) => {
    const keep = every ? pointsWithValues(labelled) : seriesKeys(labelled);
    return [plan.index, new Map([...keep].map((c) => [c, textOf(c)]))];
  }));
}

// Labels above or below their points (right or left when the categories run
// down the chart), in their line's colour, haloed in the background's. Over
// bars, a line's labels give way: they are placed after the bars' values,
// the totals and the annotations' figures and levels, which the slide is
// about, and where no place beside the point is clear of the bars, stand
// over a bar's fill, never more than a line from the marker. On a line or
// area chart without bars they rank with the annotations' texts as values
// do. A line's label never takes a place
// where a bar's value is read: just past its end or just inside it (where
// the bar's label moves when a line's takes the place past its end), a
// stacked part's centre, the place of a stack's total; past and inside an
// end only where its own marker stands at that end.
export function lineLabels(g: Geometry, doc: ChartDocument): void {
  const { ctx } = g;
  const font = labelFont(ctx);
  const pad = ctx.px(6);
  // The bars' value spots are filed only when a line has labels to keep
  // off them: a stack of 200,000 parts and no line needs none.
  const overBars = g.bars.length > 0;
  const labelled = overBars && g.lines.some((line) => line.labels);
  const spots = labelled ? valueSpots(g, font) : null;
  const onFill = labelled ? fillsNear(g) : null;
  const customs = customTexts(doc);
  // No value stands among the axes' numbers or names, where it reads as one.
  const among = g.lines.some((line) => line.labels?.size) ? amongAxisText(axisBands(g)) : undefined;
  for (const { plan, pts, labels, forLabel } of g.lines) {
    if (!labels) continue;
    // A short line's labels are each drawn where they fit; a long one's
    // beyond its key points all or none, with every other line's.
    const few = pts.length <= FEW_POINTS;
    const role = plan.secondary ? 'secondaryRange' : 'primaryRange';
    const measure = valueMeasure(ctx, role, dataLabelFormat(doc, role));
    const values = pts.map((_, c) => val(doc, plan.index, c));
    const keys = seriesKeys(values.map((v, c) => (labels.has(c) ? v : null)));
    // Its first and last values are placed before its highest and lowest,
    // which give way to them: the values nearest its ends are read as them.
    // The two are drawn both or neither: a series showing its last value
    // without its first is read as starting at the nearest value shown.
    const ends = seriesEnds(values.map((v, c) => (labels.has(c) ? v : null)));
    const firstEnd = Math.min(...ends);
    const colour = ctx.colours.dataLabel ?? ctx.ink(plan.colour, 4.5);
    pts.forEach((q, c) => {
      const value = values[c];
      const text = labels.get(c);
      if (!q || value === null || !text) return;
      const extreme = keys.has(c);
      const beside = pointCandidates(q, pad, g.horizontal);
      const reach = lineHeight(font) + ctx.px(MARKER_RADIUS) - pad;
      const near = nearCandidates(q, pad, reach, g.horizontal);
      // An end value's last places: on the plot's side of its marker, over
      // its own line.
      const end = ends.has(c) ? endPlaces(q, pad, reach, g.horizontal, c === firstEnd ? 1 : -1, `line:${plan.index}`) : [];
      ctx.placer.request({
        id: `label:${c}:${plan.index}`, role: 'dataLabel', text, font, color: colour,
        priority: (overBars ? (extreme ? OVER_BARS_EXTREME : OVER_BARS_OTHER) : extreme ? 60 : 40) + (ends.has(c) ? 1 : 0),
        optionalIn: ends.has(c) ? `ends:line:${plan.index}` : extreme || few ? undefined : 'lines',
        pairedEnds: ends.has(c) || undefined,
        halo: ctx.background,
        named: namedLabel(doc, plan.index, c, customs),
        marker: forLabel?.has(c) ? `point:${c}:${plan.index}` : undefined,
        notIn: spots?.(c, q, textBlockSize(ctx, text.split('\n'), font)),
        // Clear of the bars where it can be; else a little farther out
        // where that is clear of their fills (a haloed label on a bar reads
        // as a patch on it), else over them, haloed, beside the point
        // first. None stands more than a line from its marker: farther
        // out, past a stack's total or another part's value, a reader
        // takes it for theirs.
        candidates: overBars
          ? [...beside, ...overFillsInOrder(ctx, text, font, c, [
            ...beside.map((k) => ({ ...k, overFills: true })),
            ...near,
          ], onFill!, among), ...end]
          // Where a reference line takes every place beside the point (runs
          // through the value's middle there), a little farther out, within
          // a line of the marker, as over bars.
          : [...beside, ...near.map((k) => ({ ...k, overFills: undefined, overLines: true, offMiddle: true })), ...end],
        further: overBars && extreme ? boxedOverCrowdedBars(ctx, [...beside, ...near]) : undefined,
        data: { category: c, series: plan.index, value },
        refuse: among,
        // Printed again by its axis' measure once the labels drawn are known.
        reprint: { measure, value, text: (print: LabelPrinter) => composeLabel(doc, plan.index, c, print(value), null, customs) ?? '' } as Reprint,
      });
    });
  }
}

// Over bars a line's values rank after every bar's value (50, its
// extremes 60): its extremes still before its other points.
const OVER_BARS_EXTREME = 45;
const OVER_BARS_OTHER = 35;

// How a box lies over the bars' fills, asked of the bars of a category and
// its neighbours: a label beside a point reaches no farther. Every bar
// counts, an empty one too (a label across a zero bar's edge touches it).
type OnFills = 'clear' | 'within' | 'across';
function fillsNear(g: Geometry): (c: number, b: Box) => OnFills {
  const { start, edges } = barRects(g.bars, g.v, g.horizontal, g.uCentre.length, true);
  return (c, b) => {
    const from = start[Math.max(0, c - 1)];
    const to = start[Math.min(start.length - 1, c + 2)];
    let touched = 0;
    let inside = false;
    for (let k = from; k < to; k++) {
      const x0 = edges[4 * k];
      const y0 = edges[4 * k + 1];
      const x1 = edges[4 * k + 2];
      const y1 = edges[4 * k + 3];
      if (!(x0 < b.x + b.w && b.x < x1 && y0 < b.y + b.h && b.y < y1)) continue;
      touched++;
      inside = x0 <= b.x && b.x + b.w <= x1 && y0 <= b.y && b.y + b.h <= y1;
    }
    return touched === 0 ? 'clear' : touched === 1 && inside ? 'within' : 'across';
  };
}

// The places a line's label may take over the bars: those clear of every
// fill first, then those wholly on one fill (on a box, else its halo keeps
// it legible there), each group in its given order. None stands across a bar's edge,
// half on the fill and half off it, where neither colour backs the text,
// nor (`among`) among the axes' numbers or names, which the placer does
// not ask of a place over the bars.
function overFillsInOrder(ctx: RenderContext, text: string, font: FontSpec, c: number, places: Candidate[], onFill: (c: number, b: Box) => OnFills, among?: (b: Box) => string | null): Candidate[] {
  const { w, h } = textBlockSize(ctx, text.split('\n'), font);
  // The box a place gives the text with `pad` round it, hung off the
  // place's anchor as the placer hangs it.
  const boxOf = (k: Candidate, pad = 0) => {
    const W = w + 2 * pad;
    const H = h + 2 * pad;
    return box(k.align === 'start' ? k.x : k.align === 'middle' ? k.x - W / 2 : k.x - W, k.valign === 'top' ? k.y : k.valign === 'middle' ? k.y - H / 2 : k.y - H, W, H);
  };
  // On a fill the value stands on its box, which must lie wholly on it;
  // where no such box is free (a turned stack's part too thin across for
  // it), on its halo at any of those places.
  const pad = ctx.px(BOX_PADDING);
  const clear: Candidate[] = [];
  const boxed: Candidate[] = [];
  const haloed: Candidate[] = [];
  for (const k of places) {
    const b = boxOf(k);
    if (among?.(b)) continue;
    const where = onFill(c, b);
    if (where === 'clear') clear.push(k);
    else if (where === 'within') {
      if (onFill(c, boxOf(k, pad)) === 'within' && !among?.(boxOf(k, pad))) boxed.push(onABox(ctx, k));
      haloed.push(k);
    }
  }
  return [...clear, ...boxed, ...haloed];
}

// Beside a point, on either side of the line; then off a corner of the
// marker, where a line rising or falling through it leaves room. A value
// beside its marker stands over a reference line there, as a bar's value
// at its end does, the line broken under it: moved off for the line, or
// hidden, it would leave its point bare.
function pointCandidates(q: [number, number], pad: number, horizontal: boolean): Candidate[] {
  return besidePoint(q, pad, horizontal).map((c) => ({ ...c, overLines: true, offMiddle: true }));
}

function besidePoint(q: [number, number], pad: number, horizontal: boolean): Candidate[] {
  const [x, y] = q;
  const side = pad / 2;
  return horizontal
    ? [
      { name: 'right', x: x + pad, y, align: 'start', valign: 'middle' },
      { name: 'left', x: x - pad, y, align: 'end', valign: 'middle' },
      { name: 'right-above', x: x + pad, y: y - side, align: 'start', valign: 'bottom' },
      { name: 'right-below', x: x + pad, y: y + side, align: 'start', valign: 'top' },
      { name: 'left-above', x: x - pad, y: y - side, align: 'end', valign: 'bottom' },
      { name: 'left-below', x: x - pad, y: y + side, align: 'end', valign: 'top' },
    ]
    : [
      { name: 'above', x, y: y - pad, align: 'middle', valign: 'bottom' },
      { name: 'below', x, y: y + pad, align: 'middle', valign: 'top' },
      { name: 'above-left', x: x - side, y: y - pad, align: 'end', valign: 'bottom' },
      { name: 'above-right', x: x + side, y: y - pad, align: 'start', valign: 'bottom' },
      { name: 'below-left', x: x - side, y: y + pad, align: 'end', valign: 'top' },
      { name: 'below-right', x: x + side, y: y + pad, align: 'start', valign: 'top' },
    ];
}

// Out from the places beside a point, in steps to a line's height from its
// marker (`reach` past the nearest place), over the bars' fills: where a
// stacked part's value or its edge stands right beside the point, on
// either side.
function nearCandidates(q: [number, number], pad: number, reach: number, horizontal: boolean): Candidate[] {
  const [x, y] = q;
  const out: Candidate[] = [];
  for (const k of [1, 2, 3]) {
    const d = pad + (reach * k) / 3;
    out.push(...(horizontal
      ? [
        { name: `right-${k}`, x: x + d, y, align: 'start', valign: 'middle', overFills: true },
        { name: `left-${k}`, x: x - d, y, align: 'end', valign: 'middle', overFills: true },
      ] as Candidate[]
      : [
        { name: `above-${k}`, x, y: y - d, align: 'middle', valign: 'bottom', overFills: true },
        { name: `below-${k}`, x, y: y + d, align: 'middle', valign: 'top', overFills: true },
      ] as Candidate[]));
  }
  return out;
}

// The places where a bar's value is read, that a line's label at point `q`
// of category `c` keeps out of: just past each bar's end and as far inside
// it, as deep as its label (a stack's, where its total would stand), but
// for a bar whose end the point itself stands at, within that depth either
// side; and each stacked part's centre, where its label stands, unless the
// part is long enough to hold its value at either end with the line's
// label between (`size`): its value then moves to the end left free
// (barLabels). Only the bars within a label's reach are looked at.
function valueSpots(g: Geometry, font: FontSpec): (c: number, q: [number, number], size: { w: number; h: number }) => ValueSpot[] | undefined {
  const { ctx, horizontal } = g;
  const pad = ctx.px(4);
  // Bars by category, their places made (and their labels measured) only
  // for the categories a line's label comes near.
  const barsOf = new Map<number, BarMark[]>();
  for (const b of g.bars) {
    if (!b.label) continue;
    const list = barsOf.get(b.c);
    if (list) list.push(b);
    else barsOf.set(b.c, [b]);
  }
  // A stack's total stands past its end, read as the column's sum.
  const stacks = ctx.doc.totals.visible ? columnExtents(g.bars.filter((b) => b.stacked)) : new Map<number, { u0: number; u1: number }>();
  // `end`: the reach of the bar's end a point stands at to take these
  // places itself; none for places no point takes. `room`: how much of a
  // stacked part's length its value leaves over, twice over, so it can
  // stand at either end.
  type Places = { spots: ValueSpot[]; end: Box | null; room?: number };
  const made = new Map<number, Places[]>();
  const place = (mark: string, u0: number, u1: number, end: number, neg: boolean, depth: number, inside: boolean): Places => {
    const out = horizontal ? box(neg ? end - depth : end, u0, depth, u1 - u0) : box(u0, neg ? end : end - depth, u1 - u0, depth);
    const into = horizontal ? box(neg ? end : end - depth, u0, depth, u1 - u0) : box(u0, neg ? end - depth : end, u1 - u0, depth);
    const reach = horizontal ? box(end - depth, u0, 2 * depth, u1 - u0) : box(u0, end - depth, u1 - u0, 2 * depth);
    return { spots: inside ? [{ box: out, mark }, { box: into, mark }] : [{ box: out, mark }], end: reach };
  };
  const depth = (text: string, f: FontSpec) => (horizontal ? textBlockSize(ctx, text.split('\n'), f).w : lineHeight(f) * text.split('\n').length) + pad;
  const centre = (b: BarMark): Places | null => {
    // A value moved aside for a marker in its part is read there alone.
    const moved = valueAside(b);
    if (moved) return { spots: [{ box: moved, mark: `seg:${b.c}:${b.s}` }], end: null };
    const a = g.v(b.v0);
    const z = g.v(b.v1);
    const { w, h } = textBlockSize(ctx, b.label!.split('\n'), font);
    const along = Math.abs(z - a);
    const across = b.u1 - b.u0;
    // A part too small for its label shows none: nothing to keep clear of.
    if ((horizontal ? w : h) > along || (horizontal ? h : w) > across) return null;
    const m = (a + z) / 2;
    const u = (b.u0 + b.u1) / 2;
    const spot = horizontal ? box(m - w / 2, u - h / 2, w, h) : box(u - w / 2, m - h / 2, w, h);
    return { spots: [{ box: spot, mark: `seg:${b.c}:${b.s}` }], end: null, room: along - ctx.px(4) - 2 * (horizontal ? w : h) };
  };
  const placesOf = (c: number) => {
    let list = made.get(c);
    if (!list) {
      list = [];
      for (const b of barsOf.get(c) ?? []) {
        const p = b.stacked ? centre(b) : place(`seg:${b.c}:${b.s}`, b.u0, b.u1, g.v(b.v1), b.v1 < b.v0, depth(b.label!, font), true);
        if (p) list.push(p);
      }
      const u = stacks.get(c);
      if (u) {
        const neg = g.stackTop[c] <= 0 && g.stackBottom[c] < 0;
        list.push(place(`stack:${c}`, u.u0, u.u1, g.v(neg ? g.stackBottom[c] : g.stackTop[c]), neg, depth('0000', ctx.fonts.total), false));
      }
      made.set(c, list);
    }
    return list;
  };
  const reach = 2 * (horizontal ? lineHeight(font) : ctx.width('00000000', font));
  const n = g.uBand.length;
  return (c, q, size) => {
    const out: ValueSpot[] = [];
    const need = (horizontal ? size.w : size.h) + pad;
    const take = (k: number) => {
      for (const { spots, end, room } of placesOf(k)) {
        const atEnd = end !== null && q[0] >= end.x && q[0] <= end.x + end.w && q[1] >= end.y && q[1] <= end.y + end.h;
        if (!atEnd && !(room !== undefined && room >= need)) out.push(...spots);
      }
    };
    for (let k = c; k >= 0 && g.uCentre[c] - g.uBand[k][1] < reach; k--) take(k);
    for (let k = c + 1; k < n && g.uBand[k][0] - g.uCentre[c] < reach; k++) take(k);
    return out.length ? out : undefined;
  };
}

// Each category's bars as drawn, four edges a bar (left, top, right,
// bottom) in the order the bars come; category c's are `start[c]` up to
// `start[c + 1]`, so a category's and its neighbour's lie side by side.
// Filed once for every line over the bars, in flat arrays: a combo of
// thousands of categories would otherwise make a box and a list a bar.
interface BarRects { start: Int32Array; edges: Float64Array }

// `empty` keeps the bars with no area as well.
function barRects(bars: readonly BarMark[], v: (value: number) => number, horizontal: boolean, n: number, empty = false): BarRects {
  const start = new Int32Array(n + 2);
  const kept = new Float64Array(bars.length * 4);
  const cats = new Int32Array(bars.length);
  let count = 0;
  for (const b of bars) {
    if (!(b.c >= 0 && b.c < n)) continue;
    const a = v(b.v0);
    const z = v(b.v1);
    const r = horizontal ? box(Math.min(a, z), b.u0, Math.abs(z - a), b.u1 - b.u0) : box(b.u0, Math.min(a, z), b.u1 - b.u0, Math.abs(z - a));
    if (!empty && !(r.w > 0 && r.h > 0)) continue;
    kept[4 * count] = r.x;
    kept[4 * count + 1] = r.y;
    kept[4 * count + 2] = r.x + r.w;
    kept[4 * count + 3] = r.y + r.h;
    cats[count++] = b.c;
    start[b.c + 2]++;
  }
  for (let c = 2; c < n + 2; c++) start[c] += start[c - 1];
  // Placed by category, each keeping its bars' order.
  const edges = new Float64Array(count * 4);
  for (let k = 0; k < count; k++) {
    const at = start[cats[k] + 1]++;
    for (let j = 0; j < 4; j++) edges[4 * at + j] = kept[4 * k + j];
  }
  return { start, edges };
}

// The pieces of a line that cross bars, as one path: each step between two
// points clipped to the bars of its two categories, so that the casing
// stands only on fills and leaves gridlines and the background untouched.
// Clipped in place (the parametric clip of `clipSegment`, worked out the
// same way), with nothing made for a bar the step misses.
// The pieces are joined once at the end: a string grown piece by piece
// keeps every piece and a link for each until it is read, which for a line
// over thousands of bars is most of what the chart's scene holds.
function casingPath(pts: readonly ([number, number] | null)[], rects: BarRects): string {
  const { start, edges } = rects;
  const pieces: string[] = [];
  const round = (x: number) => Math.round(x * 100) / 100;
  const t = new Float64Array(2);
  // One side of the box: whether the step keeps some part within it.
  const side = (p: number, q: number) => {
    if (Math.abs(p) <= 0) return !(q < 0);
    const r = q / p;
    if (p < 0) t[0] = Math.max(t[0], r);
    else t[1] = Math.min(t[1], r);
    return !(t[0] > t[1]);
  };
  for (let c = 0; c + 1 < pts.length; c++) {
    const p = pts[c];
    const q = pts[c + 1];
    if (!p || !q) continue;
    const dx = q[0] - p[0];
    const dy = q[1] - p[1];
    for (let k = start[c], end = start[c + 2]; k < end; k++) {
      t[0] = 0;
      t[1] = 1;
      if (!side(-dx, p[0] - edges[4 * k]) || !side(dx, edges[4 * k + 2] - p[0]) || !side(-dy, p[1] - edges[4 * k + 1]) || !side(dy, edges[4 * k + 3] - p[1])) continue;
      if (!(t[1] - t[0] > 0)) continue;
      pieces.push(`M${round(p[0] + t[0] * dx)},${round(p[1] + t[0] * dy)}L${round(p[0] + t[1] * dx)},${round(p[1] + t[1] * dy)}`);
    }
  }
  return pieces.join('');
}

// A line chart keeps room past its last category for the widest of its end
// labels and 6 px, so that no end value is left out for the canvas edge or
// the ticks beyond the plot. With a fixed `edge` where labels stop (the
// frame's margin), the plot narrows until its last point stands that far
// from it; else (ticks that move with the plot) the categories leave a
// strip that wide free at the plot's end. Either takes at most half the
// plot, whatever the labels' width.
export function keepEndRoom(ctx: RenderContext, linePlans: SeriesPlan[], plot: Box, n: number, edge: number | null): { plot: Box; strip: number } {
  const { doc } = ctx;
  if (doc.chartType !== 'line' || !doc.dataLabels.visible || n < 1) return { plot, strip: 0 };
  const horizontal = doc.layout.orientation === 'horizontal';
  const font = labelFont(ctx);
  const customs = customTexts(doc);
  let widest = 0;
  for (const p of linePlans) {
    if (p.kind !== 'line') continue;
    const values: number[] = [];
    let last = -1;
    for (let c = 0; c < n; c++) {
      const value = val(doc, p.index, c);
      if (value === null) continue;
      values.push(value);
      last = c;
    }
    if (last < 0) continue;
    const fmt = dataLabelFormat(doc, p.secondary ? 'secondaryRange' : 'primaryRange');
    const text = composeLabel(doc, p.index, last, labelFormat(values, fmt)(values[values.length - 1]), null, customs) ?? '';
    if (text) widest = Math.max(widest, labelExtent(ctx, text, font, horizontal));
  }
  if (!widest) return { plot, strip: 0 };
  const need = widest + ctx.px(6);
  // The last point stands half a category short of where the categories end.
  const k = 1 - 1 / (2 * n);
  const start = horizontal ? plot.y : plot.x;
  const length = horizontal ? plot.h : plot.w;
  if (edge === null) {
    const strip = Math.min(length / 2, Math.max(0, (need - length / (2 * n)) / k));
    return { plot, strip };
  }
  if (edge - (start + length * k) >= need) return { plot, strip: 0 };
  const fitted = Math.max(length / 2, Math.min(length, (edge - need - start) / k));
  return { plot: horizontal ? box(plot.x, plot.y, plot.w, fitted) : box(plot.x, plot.y, fitted, plot.h), strip: 0 };
}
