// The canvas on which every category name has a row of its own: what the
// notes and check_chart name when names are left out for want of room. The
// canvas keeps its width and grows taller; past a square its text stops
// growing (text scales by the shorter side), so each pixel added is a pixel
// more for the rows. Worked out from the layout as drawn, not by drawing the
// chart again: the room taken by everything else (frame, tick rows) scales
// with the text.

import { MIN_TEXT_PX, textScale, type RenderContext } from '../../context';
import { lineHeight, type FontSpec } from '../../measure';
import { MAX_CANVAS } from '../../model';
import { fitName } from '../../name_fit';

export interface CanvasSize {
  width: number;
  height: number;
}

// The least canvas as wide as this one whose `n` equal rows are each at
// least a line of text tall, so that every name is drawn (shortened after
// a whole word where it needs more lines than its row has), `overhead`
// being the height that is not rows on the canvas as drawn; null when no
// canvas up to the largest allowed has such rows. Rows whose bars carry
// their values are as tall again as a value needs beside a bar that takes
// nine tenths of its row (the guide's bars of many categories), so that
// the values are drawn there too.
export function rowsCanvas(ctx: RenderContext, n: number, overhead: number, values: boolean): CanvasSize | null {
  const { doc } = ctx;
  const { width } = doc.canvas;
  const sizes = textSizes(ctx);
  const scaleAt = (height: number) => textScale({ width, height });
  const row = (s: number) => Math.max(lineHeight({ ...ctx.fonts.axis, size: sizes.name(s) }), values ? valueRow(ctx, sizes, s) : 0);
  const needs = (height: number) => {
    const s = scaleAt(height);
    return (overhead * s) / ctx.s + n * row(s);
  };
  // A little over what the rows need: the frame's text is not all scaled
  // alike (least sizes, the caller's own).
  const fits = (height: number) => needs(height) * 1.02 + 1 <= height;
  if (!fits(MAX_CANVAS)) return null;
  if (fits(doc.canvas.height)) return { width, height: doc.canvas.height };
  return { width, height: leastPassing(doc.canvas.height, fits) };
}

// The sizes the engine gives names and values on a canvas of text scale
// `s`: the caller's own, or the guide's 19 px scaled, never under the least.
function textSizes(ctx: RenderContext) {
  const { doc } = ctx;
  const sizeAt = (s: number, own: number | undefined) => (own && own > 0 ? own : Math.max(19 * s, MIN_TEXT_PX));
  return {
    name: (s: number) => sizeAt(s, doc.axes.domain.labelFont.fontSize || doc.style.axisLabels.fontSize),
    value: (s: number) => sizeAt(s, doc.style.dataLabels.fontSize),
  };
}

// A row as tall as a value needs beside a bar that takes nine tenths of it.
function valueRow(ctx: RenderContext, sizes: ReturnType<typeof textSizes>, s: number): number {
  return (lineHeight({ ...ctx.fonts.dataLabel, size: sizes.value(s) }) + 1) / 0.9;
}

// The least size from `from` up to the largest allowed at which `fits`
// holds (which it does at the largest), rounded up to ten pixels.
function leastPassing(from: number, fits: (size: number) => boolean): number {
  let [lo, hi] = [from, MAX_CANVAS];
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (fits(mid)) hi = mid;
    else lo = mid;
  }
  return Math.min(MAX_CANVAS, Math.ceil(hi / 10) * 10);
}

// Names beside rows of bars: each gets `share` of the frame's inner width
// (`inner` wide on the canvas as drawn) and as many lines, up to three, as
// its row is tall, its row being an nth of the height the rows share
// (`overhead` being the rest). The least canvas on which every name reads
// whole, no narrower and no shorter than this one: wider, where the text
// keeps its size while the canvas stays wider than tall, so each pixel
// added is room for the names; taller, past a square, so rows hold more
// lines. Null when no canvas up to the largest allowed holds them. Names
// that fit a line at their measured width are not fitted again: the cost
// is the names wider than their room, times the sizes tried.
export function wholeNamesCanvas(ctx: RenderContext, names: string[], font: FontSpec, inner: number, share: number, overhead: number, values: boolean): CanvasSize | null {
  const { doc } = ctx;
  const sizes = textSizes(ctx);
  const n = names.length;
  const frame = doc.canvas.width - inner;
  const widths = names.map((name) => Math.max(0, ...name.split('\n').map((line) => ctx.width(line.trim(), font))));
  const fits = (width: number, height: number) => {
    const s = textScale({ width, height });
    const sized = { ...font, size: sizes.name(s) };
    const grow = sized.size / font.size;
    const room = (width - (frame * s) / ctx.s) * share;
    const band = (height - (overhead * s) / ctx.s) / Math.max(1, n);
    // As the layout rounds: a little over, for text not scaled alike.
    const lines = Math.min(3, Math.floor(band / (lineHeight(sized) * 1.02) + 1e-9));
    if (lines < 1 || (values && band < valueRow(ctx, sizes, s) * 1.02)) return false;
    return names.every((name, c) => (!name.includes('\n') && widths[c] * grow * 1.02 <= room) || fitsWhole(name, sized, room / 1.02, lines, ctx));
  };
  const { width, height } = doc.canvas;
  if (fits(width, height)) return { width, height };
  // Wider at this height; taller at this width; or, where neither holds
  // them, taller until rows hold a line and then as wide as the names ask.
  // The least of them in area.
  const found: CanvasSize[] = [];
  if (fits(MAX_CANVAS, height)) found.push({ width: leastPassing(width, (w) => fits(w, height)), height });
  if (fits(width, MAX_CANVAS)) found.push({ width, height: leastPassing(height, (h) => fits(width, h)) });
  if (!found.length && fits(MAX_CANVAS, MAX_CANVAS)) {
    const tall = leastPassing(height, (h) => fits(MAX_CANVAS, h));
    found.push({ width: leastPassing(width, (w) => fits(w, tall)), height: tall });
  }
  if (!found.length) return null;
  return found.reduce((a, b) => (b.width * b.height < a.width * a.height ? b : a));
}

function fitsWhole(name: string, font: FontSpec, room: number, lines: number, ctx: RenderContext): boolean {
  const fitted = fitName(name, font, room, lines, ctx.m);
  return !!fitted && !fitted.truncated;
}

// How the notes name it.
export function canvasPhrase(ctx: RenderContext, size: CanvasSize | null): string {
  const { width, height } = ctx.doc.canvas;
  if (!size) return `no canvas up to ${MAX_CANVAS} px tall has a row for every name`;
  if (size.width === width && size.height === height) return `this ${width} x ${height} canvas has a row for every name`;
  return `a ${size.width} x ${size.height} canvas has a row for every name`;
}

// How the notes name the canvas that holds every name whole beside its row.
export function wholeNamesPhrase(size: CanvasSize | null): string {
  if (!size) return `no canvas up to ${MAX_CANVAS} px holds every name whole`;
  return `a ${size.width} x ${size.height} canvas holds every name whole`;
}
