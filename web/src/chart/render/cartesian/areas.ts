// Stacked areas, absolute and 100 %: bands that pile up from zero (and hang
// down from it for negative values), run edge to edge, and carry their
// labels inside.

import { area as d3area } from 'd3-shape';
import { PathPieces } from '../path_pieces';
import { textOn, type RenderContext } from '../../context';
import { labelFormat, type LabelPrinter } from '../../format';
import type { Reprint } from '../../labels';
import { labelsSayAmounts, type ChartDocument } from '../../model';
import { box, type Box } from '../../scene';
import type { Candidate } from '../../labels';
import type { AreaBand, Geometry, ValueCut } from './geometry';
import { composeLabel, customTexts, labelFont, namedLabel, shareMeasure, valueInEveryLabel, valueMeasure, type SharePart } from './label_text';
import { fitsSideBySide, seriesKeys, labelExtent, seriesEnds, perPoint, pointsWithValues } from './label_rule';
import { lineHeight } from '../../measure';
import { val, type SeriesPlan } from './plans';
import { columnShares, stackColumn } from './stack';

// Diverging stacks: at each category a positive value piles up from zero
// and a negative one hangs down from it, so no value is lost and each band
// is as thick as its value; 100 % shares are of the sum of absolute values.
export function areaValues(doc: ChartDocument, n: number, linePlans: SeriesPlan[], percent: boolean): { areaStack: AreaBand[]; stackTop: number[]; stackBottom: number[] } {
  const areaStack: AreaBand[] = linePlans.map((plan) => ({ plan, lo: [], hi: [] }));
  const stackTop = new Array(n).fill(0);
  const stackBottom = new Array(n).fill(0);
  for (let c = 0; c < n; c++) {
    const column = linePlans.map((p) => val(doc, p.index, c) ?? 0);
    const { parts, top, bottom } = stackColumn(percent ? columnShares(column) : column, 'diverging');
    areaStack.forEach((a, k) => {
      const [lo, hi] = parts[k] as [number, number];
      a.lo.push(lo);
      a.hi.push(hi);
    });
    stackTop[c] = top;
    stackBottom[c] = bottom;
  }
  return { areaStack, stackTop, stackBottom };
}

// The bands, then the points on a band's upper edge where its series asks
// for them.
export function drawAreas(ctx: RenderContext, areaStack: AreaBand[], plot: Box, v: (value: number) => number, uCentre: number[], cut: ValueCut | null = null): void {
  const { doc } = ctx;
  const horizontal = doc.layout.orientation === 'horizontal';
  // A band past an axis end the caller pinned is clipped at the plot's edge.
  const past = (p: number) => !!cut && cut.span.outside(p);
  for (const a of areaStack) {
    const pts = a.hi.map((h, c) => ({ u: uCentre[c], lo: v(a.lo[c]), hi: v(h) }));
    const clip = pts.some((p) => past(p.lo) || past(p.hi)) && cut ? cut.box(0) : undefined;
    const path = new PathPieces();
    (horizontal
      ? d3area<{ u: number; lo: number; hi: number }>().y((p) => p.u).x0((p) => p.lo).x1((p) => p.hi)
      : d3area<{ u: number; lo: number; hi: number }>().x((p) => p.u).y0((p) => p.lo).y1((p) => p.hi)).context(path.asContext())(pts);
    const d = path.text();
    const opacity = doc.data.series[a.plan.index]?.area?.fillOpacity;
    ctx.add({ kind: 'path', id: `area:${a.plan.index}`, role: 'area', d, fill: a.plan.colour, opacity, stroke: ctx.background, strokeWidth: 1, box: box(plot.x, plot.y, plot.w, plot.h), data: { series: a.plan.index }, ...(clip ? { clip } : {}) });
  }
  // Points on an area's upper edge when its series asks for them.
  for (const a of areaStack) {
    if (!doc.data.series[a.plan.index]?.area?.drawPoints) continue;
    a.hi.forEach((h, c) => {
      if (val(doc, a.plan.index, c) === null || past(v(h))) return;
      const x = horizontal ? v(h) : uCentre[c];
      const y = horizontal ? uCentre[c] : v(h);
      const r = ctx.px(4.5);
      ctx.add({ kind: 'circle', id: `point:${c}:${a.plan.index}`, role: 'point', cx: x, cy: y, r, fill: a.plan.colour, stroke: ctx.background, strokeWidth: ctx.px(1.5), box: box(x - r, y - r, 2 * r, 2 * r), data: { category: c, series: a.plan.index, value: val(doc, a.plan.index, c) ?? undefined } });
    });
  }
}

export function areaLabels(g: Geometry, stacks: AreaBand[], percent: boolean): void {
  const { ctx, doc } = { ctx: g.ctx, doc: g.ctx.doc };
  const font = labelFont(ctx);
  const customs = customTexts(doc);
  const measure = valueMeasure(ctx, 'primaryRange', g.labelFormat);
  // A 100 % area's layers say their shares unless the labels' own format
  // is one of amounts.
  const shares = percent && !labelsSayAmounts(doc);
  // A month's shares are rounded together, as a 100 % column's are, so
  // they add up to 100 at one count of decimals for the chart.
  const shareOf = shares ? areaShares(stacks) : null;
  const shareMeasured = shareMeasure(ctx, g.labelFormat);
  const printShare = shareOf ? shareMeasured.decide(stacks.flatMap((_, k) => shareOf[k].filter((_, c) => val(doc, stacks[k].plan.index, c) !== null))) : null;
  stacks.forEach((a, k) => {
    const print = labelFormat(a.hi.map((_, c) => val(doc, a.plan.index, c) ?? 0), g.labelFormat);
    const textOf = perPoint(a.hi.length, (c) => {
      const value = val(doc, a.plan.index, c);
      if (value === null) return '';
      if (shareOf && printShare) {
        const share = printShare(shareOf[k][c]);
        return composeLabel(doc, a.plan.index, c, share, null, customs) ?? share;
      }
      return composeLabel(doc, a.plan.index, c, print(value), null, customs) ?? '';
    });
    const size = perPoint(a.hi.length, (c) => labelExtent(ctx, textOf(c), font, g.horizontal));
    // Every point while the labels have room side by side, as on lines;
    // else each layer's end alone. A layer's highest or lowest point is
    // its thickness in one month, not a level a reader follows: one a
    // month before the end read as the end value, and its label crowded
    // the end's out.
    const everyValue = shares || valueInEveryLabel(doc);
    const labelled = a.hi.map((_, c) => {
      const value = val(doc, a.plan.index, c);
      return value !== null && (everyValue || textOf(c)) ? value : null;
    });
    const every = fitsSideBySide(labelled, g.uCentre, size, ctx.px(4));
    const keep = every ? pointsWithValues(labelled) : seriesEnds(labelled);
    const keys = every ? seriesKeys(a.hi.map((_, c) => (keep.has(c) ? val(doc, a.plan.index, c) : null))) : keep;
    const ends = seriesEnds(labelled);
    a.hi.forEach((h, c) => {
      const value = val(doc, a.plan.index, c);
      if (value === null || !keep.has(c)) return;
      const y0 = g.v(a.lo[c]);
      const y1 = g.v(h);
      const x = g.uCentre[c];
      const n = a.hi.length;
      const step = n > 1 ? (g.uCentre[1] - g.uCentre[0]) / 2 : g.plot.w / 2;
      // A label the series always keeps may spread past its own slice of
      // the band: its neighbours' labels are drawn only if all of them fit.
      const half = keys.has(c) ? Math.max(step, size(c) + ctx.px(12)) : step;
      // The first and last labels hang inwards from the plot edge.
      const align = c === 0 && n > 1 ? 'start' : c === n - 1 && n > 1 ? 'end' : 'middle';
      const ax = align === 'start' ? x + ctx.px(6) : align === 'end' ? x - ctx.px(6) : x;
      const wx0 = align === 'start' ? x : x - half;
      const wx1 = align === 'end' ? x : x + half;
      const text = textOf(c);
      if (!text) return;
      // Turned: the band runs down the chart, the label sits across it.
      const candidate: Candidate = g.horizontal
        ? { name: 'inside', x: (y0 + y1) / 2, y: x, align: 'middle', valign: c === 0 && n > 1 ? 'top' : c === n - 1 && n > 1 ? 'bottom' : 'middle', within: box(Math.min(y0, y1), wx0, Math.abs(y0 - y1), wx1 - wx0) }
        : { name: 'inside', x: ax, y: (y0 + y1) / 2, align, valign: 'middle', within: box(wx0, Math.min(y0, y1), wx1 - wx0, Math.abs(y0 - y1)) };
      ctx.placer.request({
        id: `label:${c}:${a.plan.index}`, role: 'dataLabel', text, font, color: ctx.colours.dataLabel ?? textOn(a.plan.colour), priority: ends.has(c) ? 51 : 50,
        // The layer's two ends are drawn both or neither, before its
        // highest and lowest: a value nearest an end is read as that end.
        optionalIn: ends.has(c) ? `ends:area:${a.plan.index}` : keys.has(c) ? undefined : `area:${a.plan.index}`,
        pairedEnds: ends.has(c) || undefined,
        named: namedLabel(doc, a.plan.index, c, customs),
        candidates: [candidate],
        data: { category: c, series: a.plan.index, value },
        // A value prints again by the axis' measure, a share by the
        // shares', once the labels drawn are known.
        reprint: shareOf
          ? ({ measure: shareMeasured, value: shareOf[k][c], text: (p: (part: SharePart) => string) => composeLabel(doc, a.plan.index, c, p(shareOf[k][c]), null, customs) ?? p(shareOf[k][c]) } as Reprint)
          : ({ measure, value, text: (p: LabelPrinter) => composeLabel(doc, a.plan.index, c, p(value), null, customs) ?? '' } as Reprint),
      });
    });
  });
}

// Each band's share at each category as a part of that category's column
// of bands (their thicknesses, one array for the column, as a 100 %
// column's parts are its bars' lengths): what the shares' measure rounds
// together. A negative band keeps its sign.
function areaShares(stacks: AreaBand[]): SharePart[][] {
  const n = stacks[0]?.hi.length ?? 0;
  const columns = Array.from({ length: n }, (_, c) => stacks.map((a) => Math.abs(a.hi[c] - a.lo[c])));
  return stacks.map((a, i) => a.hi.map((h, c) => ({ column: columns[c], i, negative: h - a.lo[c] < 0 })));
}
