// Which side of a line drawn along the categories a box stands on: a figure
// is read against the line beside it, so one standing past a line reads as
// larger (or smaller) than the line's value there, and one on the line
// reads as the line's own value. The engine keeps totals and values on the
// side of their numbers; the defect check reads the drawn chart the same way.

import type { Box } from './scene';
import { segmentCrossesBox, type Point, type Segment } from './segments';

// `on`: the line's stroke meets the box. `before`/`after`: the box stands
// wholly at smaller or larger pixels across the categories than the line
// where the box is (than its nearest end, past its ends); null in a gap
// between its pieces.
export type LineSide = 'on' | 'before' | 'after' | null;

// The pieces of a line through its points in category order (a missing
// point breaks it, as the drawn path is broken there).
export function lineSegments(pts: readonly (readonly [number, number] | null)[]): Segment[] {
  const out: Segment[] = [];
  for (let c = 0; c + 1 < pts.length; c++) {
    const a = pts[c];
    const b = pts[c + 1];
    if (a && b) out.push([{ x: a[0], y: a[1] }, { x: b[0], y: b[1] }]);
  }
  return out;
}

// `segs` run along the categories in order (x upright, y turned), as a
// line's path does: the pieces near the box are found by halving, so a
// figure costs the same beside a line of ten points or of ten thousand.
export function sideOfLine(segs: readonly Segment[], b: Box, horizontal: boolean, halfStroke: number): LineSide {
  if (!segs.length) return null;
  const along = (p: Point) => (horizontal ? p.y : p.x);
  const across = (p: Point) => (horizontal ? p.x : p.y);
  const lo = (horizontal ? b.y : b.x) - halfStroke;
  const hi = (horizontal ? b.y + b.h : b.x + b.w) + halfStroke;
  // The first piece that reaches `lo`.
  let first = 0;
  let last = segs.length;
  while (first < last) {
    const mid = (first + last) >> 1;
    if (Math.max(along(segs[mid][0]), along(segs[mid][1])) < lo) first = mid + 1;
    else last = mid;
  }
  const grown: Box = { x: b.x - halfStroke, y: b.y - halfStroke, w: b.w + 2 * halfStroke, h: b.h + 2 * halfStroke };
  const middle = horizontal ? b.y + b.h / 2 : b.x + b.w / 2;
  let level: number | null = null;
  for (let i = first; i < segs.length; i++) {
    const [p, q] = segs[i];
    const a0 = Math.min(along(p), along(q));
    const a1 = Math.max(along(p), along(q));
    if (a0 > hi) break;
    if (segmentCrossesBox(segs[i], grown, 0)) return 'on';
    if (level === null && middle >= a0 && middle <= a1) {
      const t = a1 > a0 ? (middle - along(p)) / (along(q) - along(p)) : 0;
      level = across(p) + t * (across(q) - across(p));
    }
  }
  // Past the line's ends a figure is read against its nearest end; in a
  // gap between its pieces it is read against neither.
  if (level === null) {
    const [p0] = segs[0];
    const pn = segs[segs.length - 1][1];
    if (middle < along(p0)) level = across(p0);
    else if (middle > along(pn)) level = across(pn);
    else return null;
  }
  const centre = horizontal ? b.x + b.w / 2 : b.y + b.h / 2;
  return centre < level ? 'before' : 'after';
}
