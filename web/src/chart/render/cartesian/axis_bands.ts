// The bands an axis's numbers and names stand in, beside the plot: a value
// standing there is read as one of them (a line's last "0.7%" below the
// zero line among the month names, its lowest value in the column of the
// value axis's numbers). Read off the axis texts drawn, wherever the
// caller moved the axes, each band running the canvas's whole length.

import { box, overlaps, type Box } from '../../scene';
import type { Geometry } from './geometry';

const AXIS_TEXT = /^axis:(domain|primaryRange|secondaryRange):label:/;

export const AMONG_AXIS_TEXT = 'would stand among the axes\' numbers';

export function axisBands(g: Geometry): Box[] {
  const { plot, horizontal } = g;
  const extents = new Map<string, Box>();
  for (const n of g.ctx.scene.nodes) {
    if (n.kind !== 'text' || n.role !== 'axisLabel') continue;
    const m = AXIS_TEXT.exec(n.id);
    if (!m) continue;
    const b = n.box;
    const e = extents.get(m[1]);
    extents.set(m[1], e ? box(Math.min(e.x, b.x), Math.min(e.y, b.y), Math.max(e.x + e.w, b.x + b.w) - Math.min(e.x, b.x), Math.max(e.y + e.h, b.y + b.h) - Math.min(e.y, b.y)) : b);
  }
  const bands: Box[] = [];
  for (const [role, e] of extents) {
    // The names run along the plot's width upright, the numbers along its
    // height; turned the other way round.
    const acrossWidth = (role === 'domain') !== horizontal;
    // Only the part of the band outside the plot: inside it stand the marks.
    // It runs on past the plot's ends to the canvas's: a value just above
    // the column of numbers reads as the next of them.
    const { width, height } = g.ctx.doc.canvas;
    const band = acrossWidth ? box(0, e.y, width, e.h) : box(e.x, 0, e.w, height);
    const outside = acrossWidth
      ? (e.y >= plot.y + plot.h - 0.5 || e.y + e.h <= plot.y + 0.5)
      : (e.x >= plot.x + plot.w - 0.5 || e.x + e.w <= plot.x + 0.5);
    if (outside) bands.push(band);
  }
  return bands;
}

// Why a value may not stand at `b`: among an axis's numbers or names.
export function amongAxisText(bands: readonly Box[]): ((b: Box) => string | null) | undefined {
  if (!bands.length) return undefined;
  return (b) => (bands.some((band) => overlaps(band, b)) ? AMONG_AXIS_TEXT : null);
}
