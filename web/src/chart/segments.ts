// Straight pieces of line (leaders) against each other, boxes and discs:
// the pie's outside labels are laid out so no leader crosses another or a
// slice, and the defect check reads the drawn leaders by the same tests.

import type { Box } from './scene';

export interface Point {
  x: number;
  y: number;
}

export type Segment = readonly [Point, Point];

const EPS = 1e-9;

function side(a: Point, b: Point, p: Point): number {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Whether two pieces cross or touch at a point inside both. Pieces that only
// meet end to end (a polyline's own joints) are not counted.
export function segmentsCross(s: Segment, t: Segment): boolean {
  const [a, b] = s;
  const [c, d] = t;
  const d1 = side(c, d, a);
  const d2 = side(c, d, b);
  const d3 = side(a, b, c);
  const d4 = side(a, b, d);
  const scale = Math.max(1, Math.hypot(b.x - a.x, b.y - a.y) * Math.hypot(d.x - c.x, d.y - c.y));
  const tol = EPS * scale;
  if (((d1 > tol && d2 < -tol) || (d1 < -tol && d2 > tol)) && ((d3 > tol && d4 < -tol) || (d3 < -tol && d4 > tol))) return true;
  // Overlapping along one line: a leader laid over another.
  if (Math.abs(d1) <= tol && Math.abs(d2) <= tol) {
    const along = Math.abs(b.x - a.x) >= Math.abs(b.y - a.y) ? (p: Point) => p.x : (p: Point) => p.y;
    const [s0, s1] = [along(a), along(b)].sort((p, q) => p - q);
    const [t0, t1] = [along(c), along(d)].sort((p, q) => p - q);
    return Math.min(s1, t1) - Math.max(s0, t0) > 0.5;
  }
  return false;
}

// The least distance from a point to a piece of line.
export function distanceToSegment(p: Point, [a, b]: Segment): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = dx * dx + dy * dy;
  const t = len > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len)) : 0;
  return Math.hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Whether a piece of line runs through the inside of a box (its edges and
// corners grazed by less than `inset` are not counted).
export function segmentCrossesBox([a, b]: Segment, box: Box, inset = 0.5): boolean {
  const x0 = box.x + inset;
  const y0 = box.y + inset;
  const x1 = box.x + box.w - inset;
  const y1 = box.y + box.h - inset;
  if (x1 <= x0 || y1 <= y0) return false;
  // Liang-Barsky: the part of the piece inside the box, if any.
  let t0 = 0;
  let t1 = 1;
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  for (const [p, q] of [[-dx, a.x - x0], [dx, x1 - a.x], [-dy, a.y - y0], [dy, y1 - a.y]]) {
    if (Math.abs(p) < EPS) {
      if (q < 0) return false;
      continue;
    }
    const r = q / p;
    if (p < 0) t0 = Math.max(t0, r);
    else t1 = Math.min(t1, r);
    if (t0 > t1) return false;
  }
  return t1 - t0 > EPS;
}

// The pieces of a leader's path: its M and L points in order.
export function polylineOf(d: string): Segment[] {
  const points: Point[] = [];
  for (const m of d.matchAll(/([ML])\s*(-?[\d.]+(?:e-?\d+)?)[ ,]\s*(-?[\d.]+(?:e-?\d+)?)/gi)) points.push({ x: Number(m[2]), y: Number(m[3]) });
  const out: Segment[] = [];
  for (let i = 1; i < points.length; i++) out.push([points[i - 1], points[i]]);
  return out;
}

// A slice as drawn: centre, outer and inner radius, and its angles
// clockwise from 12 o'clock.
export interface SliceShape { id: string; cx: number; cy: number; r: number; r0: number; a0: number; a1: number }

// Whether a piece runs inside a slice; a leader's first piece may start on
// its own slice's rim.
export function crossesSlice([a, b]: Segment, slice: SliceShape, first: boolean): boolean {
  const length = Math.hypot(b.x - a.x, b.y - a.y);
  const steps = Math.max(1, Math.ceil(length));
  for (let k = 0; k <= steps; k++) {
    const p: Point = { x: a.x + ((b.x - a.x) * k) / steps, y: a.y + ((b.y - a.y) * k) / steps };
    if (first && Math.hypot(p.x - a.x, p.y - a.y) < 1.5) continue;
    const dist = Math.hypot(p.x - slice.cx, p.y - slice.cy);
    if (dist >= slice.r - 0.75 || dist <= slice.r0 + 0.75) continue;
    let angle = Math.atan2(p.x - slice.cx, -(p.y - slice.cy));
    if (angle < 0) angle += 2 * Math.PI;
    if (angle > slice.a0 + 1e-3 && angle < slice.a1 - 1e-3) return true;
  }
  return false;
}
