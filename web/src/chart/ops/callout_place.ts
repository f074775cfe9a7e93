// Where a callout goes: the box the free-place hint offers (`textBox` of
// `largestFreeRect`). A callout needs at most two lines of text at the
// chart's text-box size (the data labels' size), as wide as a text box
// with no width of its own (two fifths of the canvas), not the whole free
// rectangle: a box 1,600 px wide reads as a banner, and one laid over the
// whole free space stands against the canvas edge. It keeps within the
// chart's padding and 4 px clear of every text, mark, line and area fill
// drawn, read off a grid of a few pixels a cell; inside the largest free
// rectangle where it fits there, else where it fits first in reading
// order on the plot, else around it; narrower or one line high when
// nothing larger fits.
import { MIN_TEXT_PX, textScale } from '../context';
import { LINE_HEIGHT } from '../measure';
import { markFill, markPiece, ringsOf } from '../area_fill';
import { polylineOf } from '../segments';
import { box, contains, type Box, type Scene } from '../scene';
import type { ChartDocument } from '../model';

// What the free-place hint says where it offers no box: every place left
// would cover data or read as one of the texts around the plot.
export const NO_CALLOUT_PLACE = 'No place for a callout is clear of every mark, fill and row of text (title, legend, axis names, notes): a text box set over the data covers it, and check_chart reports it, unless its text starts with the name of the area it stands on.';

// Clear of the marks around it by this much on each side.
export const TEXT_BOX_INSET = 4;

// Nodes that are the ground others stand on, not a place's obstacle.
const GROUND = new Set(['background', 'plot', 'gridline']);

export interface TextBoxPlace {
  positionRelativeTo: 'drawableChartArea' | 'fullChart';
  leftXPercentage: number;
  topYPercentage: number;
  width: number;
  height: number;
}

export function calloutPlace(doc: ChartDocument, scene: Scene, free: Box | null): { box: Box; textBox: TextBoxPlace } | null {
  const W = scene.width;
  const H = scene.height;
  const s = textScale({ width: W, height: H });
  const own = doc.style.dataLabels.fontSize;
  const lh = (own && own > 0 ? own : Math.max(19 * s, MIN_TEXT_PX)) * LINE_HEIGHT;
  // A text box's own padding round its lines (textboxes.ts).
  const pad = 6 * s;
  const padX = 32 * s;
  const padY = 24 * s;
  const cell = Math.max(2, 4 * s);
  const cols = Math.ceil(W / cell);
  const rows = Math.ceil(H / cell);
  if (!(cols > 0 && rows > 0) || cols * rows > 4_000_000) return null;
  const taken = new Uint8Array(cols * rows);
  const mark = (r: number, c: number) => {
    if (r >= 0 && r < rows && c >= 0 && c < cols) taken[r * cols + c] = 1;
  };
  const markBox = (x0: number, y0: number, x1: number, y1: number) => {
    if (![x0, y0, x1, y1].every(Number.isFinite)) return;
    const c0 = Math.max(0, Math.floor(x0 / cell));
    const c1 = Math.min(cols - 1, Math.floor(x1 / cell));
    const r0 = Math.max(0, Math.floor(y0 / cell));
    const r1 = Math.min(rows - 1, Math.floor(y1 / cell));
    for (let r = r0; r <= r1; r++) taken.fill(1, r * cols + c0, r * cols + c1 + 1);
  };
  // Past the padding: the frame's margin, never a callout's.
  markBox(0, 0, W, padY - 0.01);
  markBox(0, H - padY + 0.01, W, H);
  markBox(0, 0, padX - 0.01, H);
  markBox(W - padX + 0.01, 0, W, H);
  // A box in a row of the texts around the plot reads as one of them: one
  // level with the legend as its next entry, among the axis' names as a
  // name, beside the source as a note. Each such text takes its row across
  // the chart (above or below the plot) or its column down it (beside).
  for (const band of textBands(scene)) markBox(band.x, band.y, band.x + band.w, band.y + band.h);
  for (const n of scene.nodes) {
    const b = n.box;
    if (GROUND.has(n.role) || !(b.w + b.h > 0)) continue;
    if (n.role === 'area' && n.kind === 'path') {
      markFill(ringsOf(n.d), cols, rows, cell, cell, mark);
      continue;
    }
    if ((n.role === 'line' || n.role === 'casing') && n.kind === 'path') {
      for (const [a, z] of polylineOf(n.d)) markPiece(a, z, cell, cell, mark);
      continue;
    }
    // A box beside the title would read as part of it: its band is taken
    // across the chart.
    if (n.role === 'title' || n.role === 'subtitle') {
      markBox(0, b.y, W, b.y + b.h);
      continue;
    }
    markBox(Math.min(b.x, b.x + b.w), Math.min(b.y, b.y + b.h), Math.max(b.x, b.x + b.w), Math.max(b.y, b.y + b.h));
  }
  // Cells taken, summed from the top left: any block of cells is four reads.
  const sums = new Int32Array((cols + 1) * (rows + 1));
  for (let r = 0; r < rows; r++) {
    let run = 0;
    for (let c = 0; c < cols; c++) {
      run += taken[r * cols + c];
      sums[(r + 1) * (cols + 1) + c + 1] = sums[r * (cols + 1) + c + 1] + run;
    }
  }
  const clear = (x0: number, y0: number, x1: number, y1: number) => {
    const c0 = Math.floor(x0 / cell);
    const r0 = Math.floor(y0 / cell);
    const c1 = Math.floor(x1 / cell);
    const r1 = Math.floor(y1 / cell);
    if (c0 < 0 || r0 < 0 || c1 >= cols || r1 >= rows) return false;
    const at = (r: number, c: number) => sums[r * (cols + 1) + c];
    return at(r1 + 1, c1 + 1) - at(r0, c1 + 1) - at(r1 + 1, c0) + at(r0, c0) === 0;
  };
  const inset = TEXT_BOX_INSET;
  // The first place in reading order for a box w x h, its corners on the
  // grid's lines plus the inset, within `within`.
  const fit = (w: number, h: number, within: Box): Box | null => {
    for (let r = Math.ceil(within.y / cell); (r * cell) + inset + h + inset <= within.y + within.h + 1e-9; r++) {
      for (let c = Math.ceil(within.x / cell); (c * cell) + inset + w + inset <= within.x + within.w + 1e-9; c++) {
        const x = c * cell + inset;
        const y = r * cell + inset;
        if (clear(x - inset, y - inset, x + w + inset - 1e-6, y + h + inset - 1e-6)) return box(x, y, w, h);
      }
    }
    return null;
  };
  const need = { w: Math.min(0.4 * W, W - 2 * padX), h: 2 * lh + 2 * pad };
  const sizes: { w: number; h: number }[] = [];
  for (const h of [need.h, lh + 2 * pad]) for (const k of [1, 0.75, 0.5]) sizes.push({ w: need.w * k, h });
  // In the largest free rectangle, else on the plot, where a callout
  // stands by the data it speaks of, at any of the sizes; only then
  // between the texts around the plot (never in the title's or the
  // legend's band).
  let found: Box | null = null;
  for (const within of [free, scene.plot, box(0, 0, W, H)]) {
    for (const size of sizes) {
      found = within && fit(size.w, size.h, within);
      if (found) break;
    }
    if (found) break;
  }
  if (!found) return null;
  return { box: box(found.x - inset, found.y - inset, found.w + 2 * inset, found.h + 2 * inset), textBox: textBoxPlace(found, scene) };
}

// The rows and columns of the texts around the plot: a text above or
// below it takes its row across the chart, one beside it its column down
// the chart; so does a row of totals standing level (a mekko's column
// totals over its columns). Callouts already set and the other texts over
// the plot take none.
function textBands(scene: Scene): Box[] {
  const plot = scene.plot;
  const out: Box[] = [];
  const totalRows = new Map<number, number>();
  for (const n of scene.nodes) {
    if (n.kind !== 'text' || n.role === 'textBox') continue;
    const b = n.box;
    if (![b.x, b.y, b.w, b.h].every(Number.isFinite) || !(b.w > 0 && b.h > 0)) continue;
    if (b.y + b.h <= plot.y + 0.5 || b.y >= plot.y + plot.h - 0.5) out.push(box(0, b.y, scene.width, b.h));
    else if (b.x + b.w <= plot.x + 0.5 || b.x >= plot.x + plot.w - 0.5) out.push(box(b.x, 0, b.w, scene.height));
    else if (n.role === 'total') {
      const row = Math.round(b.y);
      const seen = (totalRows.get(row) ?? 0) + 1;
      totalRows.set(row, seen);
      if (seen === 2) out.push(box(0, b.y, scene.width, b.h));
    }
  }
  return out;
}

// A box as manage_text_boxes takes a place: fractions of the plot area
// when it lies within the plot (a box's default reference), else of the
// whole chart, and a width in pixels. Fractions are rounded inwards, so a
// box set there with no more text than the height holds meets no mark.
function textBoxPlace(inner: Box, scene: Scene): TextBoxPlace {
  const plot = scene.plot;
  const inPlot = contains(plot, inner) && plot.w > 0 && plot.h > 0;
  const area = inPlot ? plot : box(0, 0, scene.width, scene.height);
  const up = (v: number) => Math.min(1, Math.ceil(v * 10000 - 1e-6) / 10000);
  const leftXPercentage = up((inner.x - area.x) / area.w);
  const topYPercentage = up((inner.y - area.y) / area.h);
  // What rounding the fractions up took off the width.
  const shift = area.x + area.w * leftXPercentage - inner.x;
  return {
    positionRelativeTo: inPlot ? 'drawableChartArea' : 'fullChart', leftXPercentage, topYPercentage,
    width: Math.floor(inner.w - shift), height: Math.floor(inner.h - (area.y + area.h * topYPercentage - inner.y)),
  };
}
