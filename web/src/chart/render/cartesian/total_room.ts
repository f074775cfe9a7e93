// Where a stack's total goes when a line on its axis stands so near past the
// stack's end that a total's whole line box fits neither short of the line
// nor inside the top part beside that part's value. A total reads by its
// glyphs, not by the blank spacing of its line: taking the box of its
// glyphs, it fits in a gap a line box does not; and where the top part is
// too short for two lines at all, it stands beside its stack at the end,
// in the gap between columns, still short of the line.
import { normaliseColour } from '../../model';
import { textOn } from '../../context';
import { FONT_ASCENT, FONT_DESCENT, lineHeight, type FontSpec } from '../../measure';
import { textBlockSize, type Candidate } from '../../labels';
import { box } from '../../scene';
import type { BarMark, Geometry } from './geometry';
import { labelFont } from './label_text';

// The blank spacing above and below a line's glyphs in `font`.
export function glyphLeading(font: FontSpec): number {
  return (lineHeight(font) - font.size * (FONT_ASCENT + FONT_DESCENT)) / 2;
}

// A candidate that takes the box of its glyphs: the row it must keep to is
// the whole canvas, so only the glyphs are measured against other marks.
function glyphsOnly(c: Candidate, inset: number): Candidate {
  return { ...c, row: { top: -1e6, bottom: 1e6, inset, band: [-1e6, 1e6] } };
}

// The part at the stack's end in column `c`.
export function endPart(g: Geometry, c: number, end: number): BarMark | null {
  let part: BarMark | null = null;
  for (const b of g.bars) {
    if (b.c !== c || b.v0 === b.v1) continue;
    if (Math.abs(g.v(b.v1) - end) < 0.5 || Math.abs(g.v(b.v0) - end) < 0.5) part = b;
  }
  return part;
}

// Upright, past the stack's end at its centre and inside the top part at
// its end, each by the glyphs' box; inside only where the part holds the
// total's glyphs and its own value's line box (at its other end) apart.
// Turned, the glyphs run along the row and their spacing is across it: a
// line box there is no taller than the glyphs would need.
export function glyphPlaces(g: Geometry, c: number, uc: number, end: number, out: number, text: string): Candidate[] {
  const { ctx, horizontal } = g;
  if (horizontal) return [];
  const font = ctx.fonts.total;
  const inset = glyphLeading(font);
  const places = [glyphsOnly({ name: 'past-end', x: uc, y: end + out * ctx.px(1) - out * inset, align: 'middle', valign: out < 0 ? 'bottom' : 'top', overLines: true, overPaths: true }, inset)];
  const part = endPart(g, c, end);
  if (!part) return places;
  const a = g.v(part.v0);
  const z = g.v(part.v1);
  const rect = box(part.u0, Math.min(a, z), part.u1 - part.u0, Math.abs(z - a));
  const value = partValueHeight(g, part);
  const glyphs = textBlockSize(ctx, [text], font).h - 2 * inset;
  const color = normaliseColour(ctx.doc.style.totals.fontColor) ?? textOn(part.fill);
  const inner = box(rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2);
  const inside = (near: number): Candidate => glyphsOnly({ name: 'inside-end', x: uc, y: end - out * near + out * inset, align: 'middle', valign: out < 0 ? 'top' : 'bottom', within: inner, color, halo: null }, inset);
  // The glyphs a small pad into the part, a gap, then the value's line box
  // within its part's breathing room at the other end.
  if (rect.h >= ctx.px(2) + glyphs + ctx.px(1) + value + ctx.px(2)) return [...places, inside(ctx.px(2))];
  if (tightInside(g, part)) places.push(inside(ctx.px(1)));
  return places;
}

// The height of the value's line in part `part`; none where values are off.
function partValueHeight(g: Geometry, part: BarMark): number {
  const { ctx } = g;
  return ctx.doc.dataLabels.visible && part.label ? textBlockSize(ctx, part.label.split('\n'), labelFont(ctx)).h : 0;
}

// Whether the end part `part` of an upright stack, too short to hold its
// total's glyphs and its value's line apart, holds the two stacked by
// their glyphs a pixel apart: the blank spacing of each line then keeps
// the figures apart, as in a two-line label. The total stands there rather
// than beside its stack, where it would stand level with a neighbour's end
// and read as that column's; the value takes its place at the part's other
// end by its glyphs too (bars.ts).
export function tightInside(g: Geometry, part: BarMark): boolean {
  const { ctx } = g;
  if (g.horizontal) return false;
  const value = partValueHeight(g, part);
  if (!value) return false;
  // A total is one line: its glyphs' height is its font's.
  const font = ctx.fonts.total;
  const glyphs = lineHeight(font) - 2 * glyphLeading(font);
  const valueGlyphs = value - 2 * glyphLeading(labelFont(ctx));
  const h = Math.abs(g.v(part.v1) - g.v(part.v0));
  return h < ctx.px(2) + glyphs + ctx.px(1) + value + ctx.px(2) && h >= 3 * ctx.px(1) + glyphs + valueGlyphs;
}

// Beside the stack at its end, on either side across the categories, in
// the gap between columns: centred on the end, so that it reads as the
// stack's end and stands no farther past it than half a line. First on the
// side whose neighbouring stack ends shorter: a total beside a neighbour's
// part of the same height would read as that column's.
export function besideEnd(g: Geometry, c: number, u: { u0: number; u1: number }, end: number, neg: boolean): Candidate[] {
  const { ctx, horizontal } = g;
  const gap = ctx.px(1);
  const inset = glyphLeading(ctx.fonts.total);
  const [before, after]: Candidate[] = horizontal
    ? [
      { name: 'beside-above', x: end, y: u.u0 - gap, align: 'middle', valign: 'bottom', overLines: true, overPaths: true },
      { name: 'beside-below', x: end, y: u.u1 + gap, align: 'middle', valign: 'top', overLines: true, overPaths: true },
    ]
    : [
      glyphsOnly({ name: 'beside-left', x: u.u0 - gap, y: end, align: 'end', valign: 'middle', overLines: true, overPaths: true }, inset),
      glyphsOnly({ name: 'beside-right', x: u.u1 + gap, y: end, align: 'start', valign: 'middle', overLines: true, overPaths: true }, inset),
    ];
  // How far a neighbour's stack reaches the way this one runs (none: not at all).
  const reach = (k: number) => (k < 0 || k >= g.stackTop.length ? -Infinity : neg ? -g.stackBottom[k] : g.stackTop[k]);
  const [lower, higher] = [reach(c - 1), reach(c + 1)];
  return higher < lower ? [after, before] : [before, after];
}
