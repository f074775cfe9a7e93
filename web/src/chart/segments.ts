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
  return clipSegment([a, b], x0, y0, x1, y1, EPS) !== null;
}

// The part of a piece of line inside the box from (x0, y0) to (x1, y1), as
// the fractions of its length where it enters and leaves (Liang-Barsky), or
// null when less than `eps` of it lies inside.
export function clipSegment([a, b]: Segment, x0: number, y0: number, x1: number, y1: number, eps = 0): [number, number] | null {
  let t0 = 0;
  let t1 = 1;
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  for (const [p, q] of [[-dx, a.x - x0], [dx, x1 - a.x], [-dy, a.y - y0], [dy, y1 - a.y]]) {
    if (Math.abs(p) <= eps) {
      if (q < 0) return null;
      continue;
    }
    const r = q / p;
    if (p < 0) t0 = Math.max(t0, r);
    else t1 = Math.min(t1, r);
    if (t0 > t1) return null;
  }
  return t1 - t0 > eps ? [t0, t1] : null;
}

// The straight pieces of a path: its M, L, H and V points in order.
export function polylineOf(d: string): Segment[] {
  const out: Segment[] = [];
  let at: Point | null = null;
  // A move starts a piece of its own (a casing's runs, a line's stretches
  // between missing values): nothing is drawn between two pieces.
  const num = '(-?[\\d.]+(?:e[-+]?\\d+)?)';
  for (const m of d.matchAll(new RegExp(`([MLHV])\\s*${num}(?:[ ,]\\s*${num})?`, 'gi'))) {
    const command = m[1].toUpperCase();
    const a = Number(m[2]);
    const next: Point | null = command === 'H' ? (at && { x: a, y: at.y }) : command === 'V' ? (at && { x: at.x, y: a }) : m[3] !== undefined ? { x: a, y: Number(m[3]) } : null;
    if (!next) continue;
    if (command !== 'M' && at) out.push([at, next]);
    at = next;
  }
  return out;
}

// A slice as drawn: centre, outer and inner radius, and its angles
// clockwise from 12 o'clock.
export interface SliceShape { id: string; cx: number; cy: number; r: number; r0: number; a0: number; a1: number }

// Whether a piece runs inside a slice (its ring between the radii less
// 0.75 px, its angles less a thousandth of a radian at each side); a
// leader's first piece may start on its own slice's rim, so its first
// 1.5 px are not counted. Worked out, not sampled: the parts of the piece
// inside the ring, then the angles each part sweeps, which turn one way
// along a line that misses the centre.
export function crossesSlice([a, b]: Segment, slice: SliceShape, first: boolean): boolean {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = Math.hypot(dx, dy);
  const outer = slice.r - 0.75;
  const inner = slice.r0 + 0.75;
  if (outer <= inner) return false;
  const ax = a.x - slice.cx;
  const ay = a.y - slice.cy;
  if (length < 1e-9) return !first && inRing(ax, ay, inner, outer) && inAngles(angleOf(ax, ay), angleOf(ax, ay), slice);
  const start = first ? 1.5 / length : 0;
  if (start >= 1) return false;
  // Where along the piece (0 to 1) its distance from the centre is below R.
  const within = (R: number): [number, number] | null => {
    const qa = length * length;
    const qb = 2 * (ax * dx + ay * dy);
    const qc = ax * ax + ay * ay - R * R;
    const disc = qb * qb - 4 * qa * qc;
    if (disc <= 0) return null;
    const root = Math.sqrt(disc);
    return [(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)];
  };
  const ring = within(outer);
  if (!ring) return false;
  const lo = Math.max(start, ring[0]);
  const hi = Math.min(1, ring[1]);
  if (hi - lo <= 1e-9) return false;
  const hole = within(inner);
  const parts: [number, number][] = hole ? [[lo, Math.min(hi, hole[0])], [Math.max(lo, hole[1]), hi]] : [[lo, hi]];
  for (const [u, v] of parts) {
    if (v - u <= 1e-9) continue;
    const from = angleOf(ax + dx * u, ay + dy * u);
    let turn = angleOf(ax + dx * v, ay + dy * v) - from;
    if (turn > Math.PI) turn -= 2 * Math.PI;
    else if (turn < -Math.PI) turn += 2 * Math.PI;
    if (inAngles(Math.min(from, from + turn), Math.max(from, from + turn), slice)) return true;
  }
  return false;
}

// An angle clockwise from 12 o'clock, in [0, 2π).
function angleOf(x: number, y: number): number {
  const angle = Math.atan2(x, -y);
  return angle < 0 ? angle + 2 * Math.PI : angle;
}

function inRing(x: number, y: number, inner: number, outer: number): boolean {
  const d = Math.hypot(x, y);
  return d > inner && d < outer;
}

// Whether the angles from `lo` to `hi` (at most a half turn, either maybe
// past 0 or 2π) meet a slice's, less its margins.
function inAngles(lo: number, hi: number, slice: SliceShape): boolean {
  if (slice.a1 - slice.a0 >= 2 * Math.PI - 1e-9) return true;
  const s0 = slice.a0 + 1e-3;
  const s1 = slice.a1 - 1e-3;
  if (s1 <= s0) return false;
  for (const turn of [-2 * Math.PI, 0, 2 * Math.PI]) {
    if (lo === hi ? lo > s0 + turn && lo < s1 + turn : Math.min(hi, s1 + turn) - Math.max(lo, s0 + turn) > 0) return true;
  }
  return false;
}

// The slices of one pie (in clockwise order, from 12 o'clock), each maybe
// drawn out along its middle by at most `drawnOut`, found by angle: a piece
// is tested only against the slices whose angles, seen from the pie's
// centre, its part near the pie meets. A slice drawn out along its middle
// stays within its own angles when it spans at most a half turn.
export function sliceCrossings(shapes: SliceShape[], cx: number, cy: number, r: number, drawnOut: number): (piece: Segment, first: boolean) => boolean {
  const reach = r + drawnOut + 1;
  const wide = shapes.filter((x) => x.a1 - x.a0 > Math.PI);
  // The first slice whose end lies past an angle.
  const firstEndingAfter = (angle: number) => {
    let lo = 0;
    let hi = shapes.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (shapes[mid].a1 < angle) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return (piece, first) => {
    const [a, b] = piece;
    const centre = { x: cx, y: cy };
    if (distanceToSegment(centre, piece) >= reach) return false;
    const test = (shape: SliceShape) => crossesSlice(piece, shape, first);
    if (wide.some(test)) return true;
    // The part of the piece within reach of the centre, and the angles it
    // sweeps; near the centre itself every slice is tried.
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const ax = a.x - cx;
    const ay = a.y - cy;
    const qa = dx * dx + dy * dy;
    if (qa < 1e-12 || distanceToSegment(centre, piece) < 1) return shapes.some(test);
    const qb = 2 * (ax * dx + ay * dy);
    const qc = ax * ax + ay * ay - reach * reach;
    const root = Math.sqrt(Math.max(0, qb * qb - 4 * qa * qc));
    const u = Math.max(0, (-qb - root) / (2 * qa));
    const v = Math.min(1, (-qb + root) / (2 * qa));
    const from = angleOf(ax + dx * u, ay + dy * u);
    let turn = angleOf(ax + dx * v, ay + dy * v) - from;
    if (turn > Math.PI) turn -= 2 * Math.PI;
    else if (turn < -Math.PI) turn += 2 * Math.PI;
    const lo = Math.min(from, from + turn);
    const hi = Math.max(from, from + turn);
    // The angles, brought into [0, 2π) in one or two runs.
    const runs: [number, number][] = lo < 0 ? [[lo + 2 * Math.PI, 2 * Math.PI], [0, hi]] : hi >= 2 * Math.PI ? [[lo, 2 * Math.PI], [0, hi - 2 * Math.PI]] : [[lo, hi]];
    for (const [r0, r1] of runs) {
      for (let k = firstEndingAfter(r0); k < shapes.length && shapes[k].a0 <= r1; k++) if (test(shapes[k])) return true;
    }
    return false;
  };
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


// The pieces of a line's path whose extent along `axis` meets lo..hi, in
// the path's order, each handed to `each` until it answers true. A
// category line's points run one way along its category axis, so the
// first of them is found by halving over the path's text and only those
// within the range are read: a box checked against a line of 10,000
// points reads the few hundred beside it. Answers the points read, or -1
// when the path is not a run of points written "M1,2L3,4…" in one
// direction along the axis, to be read whole instead.
export function piecesAlong(d: string, axis: 'x' | 'y', lo: number, hi: number, each: (piece: Segment) => boolean): number {
  let read = 0;
  const at = (from: number): PathPoint | null | undefined => {
    read++;
    return pathPointAt(d, from);
  };
  const first = at(0);
  if (!first) return first === null ? 0 : -1;
  let lastStart = d.length - 1;
  while (lastStart > first.start && !isCommand(d.charCodeAt(lastStart))) lastStart--;
  const last = at(lastStart);
  if (!last) return -1;
  const along = (p: PathPoint) => (axis === 'x' ? p.x : p.y);
  if (last.start === first.start) return -1;
  const rising = along(last) >= along(first);
  if (along(last) === along(first)) return -1;
  // Keys rise along the path whichever way the axis runs.
  const key = (p: PathPoint) => (rising ? along(p) : -along(p));
  const [qlo, qhi] = rising ? [lo, hi] : [-hi, -lo];
  const [kmin, kmax] = [key(first), key(last)];
  // The last point before the range: every piece before it lies short of it.
  let a = first.start;
  if (kmin < qlo) {
    let b = d.length;
    while (b - a > 1) {
      const mid = (a + b) >> 1;
      const p = at(mid);
      if (p === undefined) return -1;
      if (!p || p.start >= b) {
        b = mid;
        continue;
      }
      if (key(p) < kmin || key(p) > kmax) return -1;
      if (key(p) < qlo) a = p.start;
      else b = p.start;
    }
  }
  let prev = at(a);
  if (!prev) return -1;
  for (;;) {
    const next = at(prev.next);
    if (next === undefined) return -1;
    if (next === null) return read;
    if (key(next) < key(prev)) return -1;
    if (key(prev) > qhi) return read;
    // A move starts a stretch of its own (past a missing value): nothing is
    // drawn between it and the point before.
    const moved = d.charCodeAt(next.start) === 77;
    if (!moved && key(next) >= qlo && each([{ x: prev.x, y: prev.y }, { x: next.x, y: next.y }])) return read;
    prev = next;
  }
}

interface PathPoint { x: number; y: number; start: number; next: number }

const isCommand = (c: number) => c === 77 || c === 76; // "M", "L"

// The point whose command starts at or after `from`: null past the last,
// undefined where the text is not of the form "M1,2" or "L1,2".
function pathPointAt(d: string, from: number): PathPoint | null | undefined {
  let k = from;
  while (k < d.length && !isCommand(d.charCodeAt(k))) k++;
  if (k >= d.length) return null;
  const comma = d.indexOf(',', k + 1);
  if (comma < 0) return undefined;
  let end = comma + 1;
  while (end < d.length && !isCommand(d.charCodeAt(end)) && d.charCodeAt(end) !== 90) end++;
  const x = Number(d.slice(k + 1, comma));
  const y = Number(d.slice(comma + 1, end));
  if (!Number.isFinite(x) || !Number.isFinite(y) || comma === k + 1 || end === comma + 1) return undefined;
  return { x, y, start: k, next: end };
}
