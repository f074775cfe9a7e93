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
//
// Series side by side keep each its own values (a cluster's first and last
// columns hold one of each series): the values of one category rise as a
// stair, one text a tier above the next, each starting at its own column's
// near edge and running over its neighbours toward the stair's foot, so
// that no leader runs through a text of the tiers below it. The stair runs
// the way (right or left) where every text of it stays over the plot and
// its leaders are shortest: a value in a dip beside the row's tallest week
// rises over the lower side, not four hundred pixels over the tall one.

import type { Box } from '../../scene';
import type { Candidate } from '../../labels';
import type { BarMark } from './geometry';

export interface RaisedRow {
  // Each category's bars, filed once when first asked for.
  byCategory: BarMark[][] | null;
  // The values the row's rule keeps, the size of a value's text, its
  // column's drawn end, and the plot's extent across the categories: the
  // stair a category's kept values take together.
  kept: (m: BarMark) => boolean;
  sizeOf: (m: BarMark) => { w: number; h: number };
  endOf: (m: BarMark) => number;
  across: readonly [number, number];
}

// The places, nearest first, for the value `w` wide of column `b` whose
// drawn end is at `end`; `rectOf` a bar's drawn box, `bands` each
// category's span across the axis, `lift` the least leader.
export function raisedPlaces(b: BarMark, end: number, neg: boolean, w: number, pad: number, lift: number, bars: readonly BarMark[], bands: readonly [number, number][], rectOf: (m: BarMark) => Box, row: RaisedRow): Candidate[] {
  const byCategory = filed(row, bars, bands);
  const uc = (b.u0 + b.u1) / 2;
  const overlapsSpan = (x0: number, x1: number, band: readonly [number, number]) => Math.max(band[0], band[1]) > x0 && Math.min(band[0], band[1]) < x1;
  // The farthest end of the bars under a text spanning x0..x1, read
  // outward from its own category until a category's span is past it.
  const farUnder = (x0: number, x1: number, from: number) => {
    let far = from;
    for (const step of [-1, 1]) {
      for (let c = step < 0 ? b.c : b.c + 1; c >= 0 && c < bands.length && overlapsSpan(x0, x1, bands[c]); c += step) {
        for (const m of byCategory[c]) {
          if (m.u1 <= x0 || m.u0 >= x1) continue;
          const r = rectOf(m);
          far = neg ? Math.max(far, r.y + r.h) : Math.min(far, r.y);
        }
      }
    }
    return far;
  };
  const at = (y: number, span: readonly [number, number], name = neg ? 'raised below' : 'raised above'): Candidate => ({
    name, x: (span[0] + span[1]) / 2, y, align: 'middle', valign: neg ? 'top' : 'bottom',
    leader: { x1: uc, y1: end, x2: uc, y2: y },
  });
  const places: Candidate[] = [...stairPlaces(b, end, neg, w, pad, lift, stairOf(b, byCategory[b.c] ?? [], row), row, farUnder, at)];
  const spans: [number, number][] = [[uc - w / 2, uc + w / 2]];
  if (w > b.u1 - b.u0) spans.push([b.u0, b.u0 + w], [b.u1 - w, b.u1]);
  for (const [x0, x1] of spans) {
    const far = farUnder(x0, x1, end);
    const y = neg ? Math.max(far + pad, end + pad + lift) : Math.min(far - pad, end - pad - lift);
    places.push(at(y, [x0, x1]));
  }
  return places;
}

// Each category's bars, filed once for the row's first raised value.
function filed(row: RaisedRow, bars: readonly BarMark[], bands: readonly [number, number][]): BarMark[][] {
  if (!row.byCategory) {
    row.byCategory = bands.map(() => []);
    for (const m of bars) row.byCategory[m.c]?.push(m);
  }
  return row.byCategory;
}

// The kept values of `b`'s category and sign, across the category, with
// `b` among them.
function stairOf(b: BarMark, column: readonly BarMark[], row: RaisedRow): BarMark[] {
  const neg = b.v1 < b.v0;
  return column.filter((m) => m.label !== null && (m.v1 < m.v0) === neg && row.kept(m)).sort((p, q) => p.u0 - q.u0);
}

// Whether the value of `b` stands in a stair with others of its category:
// it then takes its place there before its own at its column's end, where
// it would stand in the others' way.
export function inStair(b: BarMark, bars: readonly BarMark[], bands: readonly [number, number][], row: RaisedRow): boolean {
  const members = stairOf(b, filed(row, bars, bands)[b.c] ?? [], row);
  return members.length >= 2 && members.includes(b);
}

// Value `b`'s place in the stair of its category's kept values of its
// sign (`members`), where there are two or more; none otherwise. Each
// value of the stair works out the same stair, so their places fit
// together whichever is placed first.
//
// The stair is compact: each tier stands as near its own column's end as
// the bars under its text allow, and only as far past that as the tier
// below it requires; a tier is not lifted to clear a bar that only
// another tier's text spans, where a long leader would leave a reader
// hunting for its mark. Of the two ways the stair may run, the one whose
// leaders are shorter is offered first.
function stairPlaces(
  b: BarMark, end: number, neg: boolean, w: number, pad: number, lift: number, members: readonly BarMark[], row: RaisedRow,
  farUnder: (x0: number, x1: number, from: number) => number, at: (y: number, span: readonly [number, number], name?: string) => Candidate,
): Candidate[] {
  const own = members.indexOf(b);
  if (members.length < 2 || own < 0) return [];
  const sizes = members.map((m) => (m === b ? { w, h: row.sizeOf(m).h } : row.sizeOf(m)));
  const ends = members.map((m) => (m === b ? end : row.endOf(m)));
  const gap = pad / 2;
  // Away from the columns' ends: up for values of positive bars, down for
  // negative ones (canvas y grows downward).
  const out = neg ? 1 : -1;
  // To the right: each text starts at its column's near edge, the
  // rightmost on the lowest tier. To the left, mirrored.
  const stairs = [
    { name: 'stair right', span: (k: number): [number, number] => [members[k].u0, members[k].u0 + sizes[k].w], tier: (k: number) => members.length - 1 - k },
    { name: 'stair left', span: (k: number): [number, number] => [members[k].u1 - sizes[k].w, members[k].u1], tier: (k: number) => k },
  ];
  const fits = (stair: (typeof stairs)[number]) => members.every((_, k) => stair.span(k)[0] >= row.across[0] - 0.5 && stair.span(k)[1] <= row.across[1] + 0.5);
  const fitting = stairs.filter(fits);
  const laid = (fitting.length ? fitting : stairs).map((stair) => {
    // The text's edge nearest the columns, tier by tier from the lowest:
    // clear of every bar under its text and a leader's length past its own
    // column's end, and past the tier below by a small gap.
    const foot = new Array<number>(members.length);
    const order = members.map((_, k) => k).sort((p, q) => stair.tier(p) - stair.tier(q));
    let below: number | null = null;
    for (const k of order) {
      const [x0, x1] = stair.span(k);
      const far = farUnder(x0, x1, ends[k]);
      let y = neg ? Math.max(far + pad, ends[k] + pad + lift) : Math.min(far - pad, ends[k] - pad - lift);
      if (below !== null) y = neg ? Math.max(y, below) : Math.min(y, below);
      foot[k] = y;
      below = y + out * (sizes[k].h + gap);
    }
    const reach = members.reduce((sum, _, k) => sum + Math.abs(foot[k] - ends[k]), 0);
    return { place: at(foot[own], stair.span(own), stair.name), reach };
  });
  return laid.sort((p, q) => p.reach - q.reach).map((s) => s.place);
}
