// The fill of a stacked area's band, as drawn: its path's rings (each
// closed back to its start), asked whether it meets a box, and which cells
// of a grid it covers (and a line's pieces, which cells they run through).
// A band's box is the whole plot, so its box says nothing of where its
// fill lies.
import { polylineOf, segmentCrossesBox, type Point } from './segments';
import type { Box } from './scene';

export type Rings = Point[][];

// The rings of a path of moves and straight pieces (an area's outline).
export function ringsOf(d: string): Rings {
  const rings: Rings = [];
  let ring: Point[] = [];
  let last: Point | null = null;
  for (const [a, b] of polylineOf(d)) {
    if (!last || last.x !== a.x || last.y !== a.y) {
      if (ring.length > 2) rings.push(ring);
      ring = [a];
    }
    ring.push(b);
    last = b;
  }
  if (ring.length > 2) rings.push(ring);
  return rings;
}

// Whether (x, y) lies inside the fill (even-odd, as the rings are drawn).
export function insideFill(rings: Rings, x: number, y: number): boolean {
  let inside = false;
  for (const ring of rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const a = ring[i];
      const b = ring[j];
      if ((a.y > y) !== (b.y > y) && x < ((b.x - a.x) * (y - a.y)) / (b.y - a.y) + a.x) inside = !inside;
    }
  }
  return inside;
}

// Whether the fill meets the inside of `b`: an edge of it crosses the box,
// or the box lies within it.
export function fillMeetsBox(rings: Rings, b: Box): boolean {
  if (!(b.w > 0 && b.h > 0)) return false;
  for (const ring of rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const a = ring[j];
      const z = ring[i];
      if (Math.max(a.x, z.x) < b.x || Math.min(a.x, z.x) > b.x + b.w || Math.max(a.y, z.y) < b.y || Math.min(a.y, z.y) > b.y + b.h) continue;
      if (segmentCrossesBox([a, z], b, 0)) return true;
    }
  }
  return insideFill(rings, b.x + b.w / 2, b.y + b.h / 2);
}

// The cells of a grid of cells `cw` x `ch` a piece of line from `a` to `z`
// runs through, told to `mark(row, col)`, walked in steps of half a cell.
export function markPiece(a: Point, z: Point, cw: number, ch: number, mark: (r: number, c: number) => void): void {
  const steps = Math.ceil(Math.max(Math.abs(z.x - a.x) / cw, Math.abs(z.y - a.y) / ch) * 2) + 1;
  if (!(steps < 1e6)) return;
  for (let k = 0; k <= steps; k++) mark(Math.floor((a.y + ((z.y - a.y) * k) / steps) / ch), Math.floor((a.x + ((z.x - a.x) * k) / steps) / cw));
}

// Each cell of a grid of `cols` x `rows` cells `cw` x `ch` the fill covers
// or touches, told to `mark(row, col)`: the cells its edges run through
// (markPiece), and those whose centre lies inside it,
// found row by row from where the edges cross the row's middle, so a band
// of 10,000 points costs its edges, not its edges for every cell.
export function markFill(rings: Rings, cols: number, rows: number, cw: number, ch: number, mark: (r: number, c: number) => void): void {
  const crossings: number[][] = Array.from({ length: rows }, () => []);
  for (const ring of rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const a = ring[j];
      const z = ring[i];
      markPiece(a, z, cw, ch, mark);
      if (a.y === z.y) continue;
      const [lo, hi] = a.y < z.y ? [a.y, z.y] : [z.y, a.y];
      const r0 = Math.max(0, Math.ceil(lo / ch - 0.5));
      const r1 = Math.min(rows - 1, Math.floor(hi / ch - 0.5));
      for (let r = r0; r <= r1; r++) {
        const y = (r + 0.5) * ch;
        if (y < lo || y >= hi) continue;
        crossings[r].push(a.x + ((z.x - a.x) * (y - a.y)) / (z.y - a.y));
      }
    }
  }
  for (let r = 0; r < rows; r++) {
    const xs = crossings[r].sort((p, q) => p - q);
    for (let k = 0; k + 1 < xs.length; k += 2) {
      const c0 = Math.max(0, Math.ceil(xs[k] / cw - 0.5));
      const c1 = Math.min(cols - 1, Math.floor(xs[k + 1] / cw - 0.5));
      for (let c = c0; c <= c1; c++) mark(r, c);
    }
  }
}
