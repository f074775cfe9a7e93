// Where a value a crowded row keeps (row_rule.ts) stands when its column's
// neighbours are taller: a value wider than its column, standing at its
// column's end, runs over the next column's bar, and the first column's
// value into the axis' numbers. Such a value rises above every bar under
// its text, on a short leader from its own column's end, the leader saying
// whose it is; the neighbours' values are left out by the row's rule, so
// nothing else is read there. The text stays over its own column: centred
// on it, else starting or ending at the column's edge (the first column's
// value then stands clear of the axis' numbers). Upright columns only: a
// turned bar's value reads in its own row, which no neighbour reaches.

import type { Box } from '../../scene';
import type { Candidate } from '../../labels';
import type { BarMark } from './geometry';

export interface RaisedRow {
  // Each category's bars, filed once for the row's first raised value.
  byCategory: BarMark[][] | null;
}

// The places, nearest first, for the value `w` wide of column `b` whose
// drawn end is at `end`; `rectOf` a bar's drawn box, `bands` each
// category's span across the axis, `lift` the least leader.
export function raisedPlaces(b: BarMark, end: number, neg: boolean, w: number, pad: number, lift: number, bars: readonly BarMark[], bands: readonly [number, number][], rectOf: (m: BarMark) => Box, row: RaisedRow): Candidate[] {
  if (!row.byCategory) {
    row.byCategory = bands.map(() => []);
    for (const m of bars) row.byCategory[m.c]?.push(m);
  }
  const byCategory = row.byCategory;
  const uc = (b.u0 + b.u1) / 2;
  const spans: [number, number][] = [[uc - w / 2, uc + w / 2]];
  if (w > b.u1 - b.u0) spans.push([b.u0, b.u0 + w], [b.u1 - w, b.u1]);
  const overlapsSpan = (x0: number, x1: number, band: readonly [number, number]) => Math.max(band[0], band[1]) > x0 && Math.min(band[0], band[1]) < x1;
  const places: Candidate[] = [];
  const at = (y: number, span: readonly [number, number]): Candidate => ({
    name: neg ? 'raised below' : 'raised above', x: (span[0] + span[1]) / 2, y, align: 'middle', valign: neg ? 'top' : 'bottom',
    leader: { x1: uc, y1: end, x2: uc, y2: y },
  });
  for (const [x0, x1] of spans) {
    // The farthest end of the bars under the text, read outward from its
    // own category until a category's span is past it.
    let far = end;
    for (const step of [-1, 1]) {
      for (let c = step < 0 ? b.c : b.c + 1; c >= 0 && c < bands.length && overlapsSpan(x0, x1, bands[c]); c += step) {
        for (const m of byCategory[c]) {
          if (m.u1 <= x0 || m.u0 >= x1) continue;
          const r = rectOf(m);
          far = neg ? Math.max(far, r.y + r.h) : Math.min(far, r.y);
        }
      }
    }
    const y = neg ? Math.max(far + pad, end + pad + lift) : Math.min(far - pad, end - pad - lift);
    places.push(at(y, [x0, x1]));
  }
  return places;
}
