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

// Whether a point lies inside a slice, not on its edge: between its radii
// and its angles.
function inSlice(x: number, y: number, slice: SliceShape): boolean {
  const dist = Math.hypot(x - slice.cx, y - slice.cy);
  if (dist >= slice.r || dist <= slice.r0) return false;
  if (slice.a1 - slice.a0 >= 2 * Math.PI - EPS) return true;
  let angle = Math.atan2(x - slice.cx, -(y - slice.cy));
  if (angle < 0) angle += 2 * Math.PI;
  return angle > slice.a0 && angle < slice.a1;
}

// Whether the arc of radius `radius` between the slice's angles runs through
// the inside of the box: it does when it enters it, at an end of its own or
// across one of the box's edges.
function arcCrossesBox(slice: SliceShape, radius: number, x0: number, y0: number, x1: number, y1: number): boolean {
  const inside = (x: number, y: number) => x > x0 && x < x1 && y > y0 && y < y1;
  for (const a of [slice.a0, slice.a1]) if (inside(slice.cx + radius * Math.sin(a), slice.cy - radius * Math.cos(a))) return true;
  const onArc = (x: number, y: number) => inSlice(x, y, { ...slice, r: radius + 1e-6, r0: radius - 1e-6 });
  for (const x of [x0, x1]) {
    const dx = x - slice.cx;
    if (Math.abs(dx) >= radius) continue;
    const dy = Math.sqrt(radius * radius - dx * dx);
    for (const y of [slice.cy - dy, slice.cy + dy]) if (y > y0 && y < y1 && onArc(x, y)) return true;
  }
  for (const y of [y0, y1]) {
    const dy = y - slice.cy;
    if (Math.abs(dy) >= radius) continue;
    const dx = Math.sqrt(radius * radius - dy * dy);
    for (const x of [slice.cx - dx, slice.cx + dx]) if (x > x0 && x < x1 && onArc(x, y)) return true;
  }
  return false;
}

const box4 = (x0: number, y0: number, x1: number, y1: number): Box => ({ x: x0, y: y0, w: x1 - x0, h: y1 - y0 });

// Whether a box and a slice share some area, not only the box around the
// slice: a corner of the box lies inside the slice, or an edge of the slice
// (either radius, the outer arc or the inner one) runs through the box.
export function boxMeetsSlice(b: Box, slice: SliceShape): boolean {
  const [x0, x1] = [Math.min(b.x, b.x + b.w), Math.max(b.x, b.x + b.w)];
  const [y0, y1] = [Math.min(b.y, b.y + b.h), Math.max(b.y, b.y + b.h)];
  if (!(x1 > x0 && y1 > y0)) return false;
  for (const [x, y] of [[x0, y0], [x1, y0], [x0, y1], [x1, y1]]) if (inSlice(x, y, slice)) return true;
  for (const a of [slice.a0, slice.a1]) {
    const [sin, cos] = [Math.sin(a), Math.cos(a)];
    const radius: Segment = [{ x: slice.cx + slice.r0 * sin, y: slice.cy - slice.r0 * cos }, { x: slice.cx + slice.r * sin, y: slice.cy - slice.r * cos }];
    if (segmentCrossesBox(radius, box4(x0, y0, x1, y1), 0)) return true;
  }
  if (arcCrossesBox(slice, slice.r, x0, y0, x1, y1)) return true;
  return slice.r0 > 0 && arcCrossesBox(slice, slice.r0, x0, y0, x1, y1);
}

