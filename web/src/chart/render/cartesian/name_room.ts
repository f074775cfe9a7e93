// The canvas on which every category name has a row of its own: what the
// notes and check_chart name when names are left out for want of room. The
// canvas keeps its width and grows taller; past a square its text stops
// growing (text scales by the shorter side), so each pixel added is a pixel
// more for the rows. Worked out from the layout as drawn, not by drawing the
// chart again: the room taken by everything else (frame, tick rows) scales
// with the text.

import { MIN_TEXT_PX, textScale, type RenderContext } from '../../context';
import { lineHeight } from '../../measure';
import { MAX_CANVAS } from '../../model';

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
  const sizeAt = (s: number, own: number | undefined) => (own && own > 0 ? own : Math.max(19 * s, MIN_TEXT_PX));
  const nameSize = (s: number) => sizeAt(s, doc.axes.domain.labelFont.fontSize || doc.style.axisLabels.fontSize);
  const valueSize = (s: number) => sizeAt(s, doc.style.dataLabels.fontSize);
  const scaleAt = (height: number) => textScale({ width, height });
  const row = (s: number) => Math.max(lineHeight({ ...ctx.fonts.axis, size: nameSize(s) }), values ? (lineHeight({ ...ctx.fonts.dataLabel, size: valueSize(s) }) + 1) / 0.9 : 0);
  const needs = (height: number) => {
    const s = scaleAt(height);
    return (overhead * s) / ctx.s + n * row(s);
  };
  // A little over what the rows need: the frame's text is not all scaled
  // alike (least sizes, the caller's own).
  const fits = (height: number) => needs(height) * 1.02 + 1 <= height;
  if (!fits(MAX_CANVAS)) return null;
  if (fits(doc.canvas.height)) return { width, height: doc.canvas.height };
  let [lo, hi] = [doc.canvas.height, MAX_CANVAS];
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (fits(mid)) hi = mid;
    else lo = mid;
  }
  return { width, height: Math.min(MAX_CANVAS, Math.ceil(hi / 10) * 10) };
}

// How the notes name it.
export function canvasPhrase(ctx: RenderContext, size: CanvasSize | null): string {
  const { width, height } = ctx.doc.canvas;
  if (!size) return `no canvas up to ${MAX_CANVAS} px tall has a row for every name`;
  if (size.width === width && size.height === height) return `this ${width} x ${height} canvas has a row for every name`;
  return `a ${size.width} x ${size.height} canvas has a row for every name`;
}
