// A stacked part a line's marker falls inside: its value leaves the centre
// for the part's end away from the marker where the line's value then fits
// between, so both are read. The box the value takes there is filed for the
// line's labels, which keep clear of it instead of the part's centre.
import { textBlockSize, type Candidate } from '../../labels';
import { lineHeight, type FontSpec } from '../../measure';
import { box, type Box } from '../../scene';
import type { BarMark, Geometry } from './geometry';

// The place a part's value takes aside for a line's marker, by part.
const aside = new WeakMap<BarMark, Box>();

export function valueAside(b: BarMark): Box | undefined {
  return aside.get(b);
}

// For each stacked part, given its drawn ends (`a`, `z` on the canvas) and
// its two end places inside it, the end place to try before the centre, or
// none. A line's value beside its marker needs the marker's radius, a pad
// each side and a line (`depth`).
export function awayFromMarkers(g: Geometry, depth: (f: FontSpec) => number): (b: BarMark, a: number, z: number, ends: Candidate[], text: string, f: FontSpec) => Candidate | undefined {
  const { ctx, horizontal } = g;
  // Where each labelled line on the stacks' own axis stands in a column.
  const levels = new Map<number, number[]>();
  for (const line of g.lines) {
    if (line.plan.secondary || !line.labels?.size) continue;
    for (const c of line.labels.keys()) {
      const q = line.pts[c];
      if (!q) continue;
      const list = levels.get(c);
      if (list) list.push(q[horizontal ? 0 : 1]);
      else levels.set(c, [q[horizontal ? 0 : 1]]);
    }
  }
  return (b, a, z, ends, text, f) => {
    const list = levels.get(b.c);
    if (!list || !ends.length) return undefined;
    const lo = Math.min(a, z);
    const hi = Math.max(a, z);
    const inside = list.filter((m) => m > lo && m < hi);
    // Two markers in one part leave no end that is away from both.
    if (inside.length !== 1) return undefined;
    const m = inside[0];
    const along = (c: Candidate) => (horizontal ? c.x : c.y);
    const far = ends.reduce((p, c) => (Math.abs(along(c) - m) > Math.abs(along(p) - m) ? c : p));
    const { w, h } = textBlockSize(ctx, text.split('\n'), f);
    // The room between the marker and the value at that end holds the
    // line's value, or else today's rank holds: the value keeps the centre.
    if (Math.abs(along(far) - m) - (horizontal ? w : h) < depth(f)) return undefined;
    const x = horizontal ? (far.align === 'end' ? far.x - w : far.x) : far.x - w / 2;
    const y = horizontal ? far.y - h / 2 : far.valign === 'bottom' ? far.y - h : far.y;
    aside.set(b, box(x, y, w, h));
    return far;
  };
}

// A line's value beside its marker, in font `f`: the marker's radius, a pad
// each side and a line.
export function lineValueDepth(markerRadius: number, pad: number): (f: FontSpec) => number {
  return (f) => markerRadius + 2 * pad + lineHeight(f);
}
