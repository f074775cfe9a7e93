// Places on a leader. When every place a label's renderer offers beside its
// mark is taken, the label may stand a little way off, tied to its mark by
// a thin line: a reader then still finds the value, at its full size, where
// hiding it or setting it smaller would lose it. The places are a bounded
// set of rings around the mark, nearest first, so a label costs the same
// whatever the size of the chart.

import { box, finite4, type Box } from './scene';
import { segmentCrossesBox, segmentsCross, type Segment } from './segments';
import type { Mark } from './mark_index';
import { layoutWork } from './work';

export interface Leader { x1: number; y1: number; x2: number; y2: number }

export interface LeaderPlace {
  gap: number;
  degrees: number;
  b: Box;
}

// How a place on a leader is named where the scene says why a label went
// where it did.
export function placeName(p: LeaderPlace): string {
  return `leader:${Math.round(p.gap)}:${p.degrees}`;
}

// How far from its own place a label may stand at 1280 x 720, and the
// least it moves on a leader: any less and the line would be too short to
// see.
export const LEADER_REACH = 60;
const LEADER_NEAREST = 10;
// Rings and directions tried: every one for a name the caller gave, whose
// leader says whose it is wherever it stands. Another label, whose leader
// is a last resort before it is left out, keeps where a reader looks for
// it: round a point the main directions on fewer rings; off a bar or a
// stack only further out along it, so that a total never moves over the
// next column. A chart of thousands of columns whose totals crowd each
// other then costs little more.
const RINGS = 7;
const FEW_RINGS = 4;
// Directions in the order a reader looks for a label: right of its mark,
// above, left, below, then the corners and the directions between.
const DIRECTIONS = [0, -90, 180, 90, -45, -135, 135, 45, -22.5, -67.5, -112.5, -157.5, 157.5, 112.5, 67.5, 22.5];
const NEAR_DIRECTIONS = DIRECTIONS.slice(0, 8);
const UNITS = new Map(DIRECTIONS.map((d) => [d, [Math.cos((d * Math.PI) / 180), Math.sin((d * Math.PI) / 180)] as const]));

// The places a label may take on a leader, ring by ring out to `reach` px,
// `s` the scale. Around a point, whose every side is beside it: the label's
// box `reach` at most clear of the point's outline in every direction.
// Off a bar or a stack, whose value is read at its end: `home` (the
// renderer's first place for it) moved in every direction by up to
// `reach`. The leader runs from the mark's outline to the label's box.
// With `farther`, a point's rings go on past `reach` (farLeaderGaps).
// Places are worked out as they are asked for: a label takes the first
// free one, most often among the nearest.
export function* leaderPlaces(mark: Mark, home: Box, reach: number, s: number, every = true, farther = false): Generator<LeaderPlace> {
  const cx = mark.circle ? mark.circle.cx : mark.box.x + mark.box.w / 2;
  const cy = mark.circle ? mark.circle.cy : mark.box.y + mark.box.h / 2;
  const nearest = Math.min(LEADER_NEAREST * s, reach);
  const outward = Math.abs(home.y + home.h / 2 - cy) >= Math.abs(home.x + home.w / 2 - cx)
    ? (home.y + home.h / 2 < cy ? -90 : 90)
    : (home.x + home.w / 2 < cx ? 180 : 0);
  const rings = every || !mark.circle ? RINGS : FEW_RINGS;
  const directions = every ? DIRECTIONS : mark.circle ? NEAR_DIRECTIONS : [outward];
  for (let ring = 0; ring < rings; ring++) yield* placesOn(mark, home, nearest + ((reach - nearest) * ring) / (rings - 1), directions);
  if (farther && mark.circle) for (const gap of farLeaderGaps(reach)) yield* placesOn(mark, home, gap, DIRECTIONS);
}

// Past `reach`, out to FAR_REACH times it: where a point's name goes when
// a cloud of points leaves no room near it. The name then stands on the
// background, clear of every point, its longer leader saying whose it is,
// rather than over the points round its own. Rings and directions are
// bounded as near ones are, so a name costs the same however many points
// there are.
const FAR_REACH = 4;
const FAR_RINGS = 6;

function farLeaderGaps(reach: number): number[] {
  return Array.from({ length: FAR_RINGS }, (_, ring) => reach * (1 + ((FAR_REACH - 1) * (ring + 1)) / FAR_RINGS));
}

// How far the farthest of those rings stands.
export function farthestLeaderGap(reach: number): number {
  return reach * FAR_REACH;
}

function* placesOn(mark: Mark, home: Box, gap: number, directions: readonly number[]): Generator<LeaderPlace> {
  const cx = mark.circle ? mark.circle.cx : mark.box.x + mark.box.w / 2;
  const cy = mark.circle ? mark.circle.cy : mark.box.y + mark.box.h / 2;
  const { w, h } = home;
  for (const degrees of directions) {
    const [ux, uy] = UNITS.get(degrees)!;
    let b: Box;
    if (mark.circle) {
      // Out along the direction until the box is `gap` clear of the point.
      const t = Math.abs(mark.circle.r) + gap + (w / 2) * Math.abs(ux) + (h / 2) * Math.abs(uy);
      b = box(cx + ux * t - w / 2, cy + uy * t - h / 2, w, h);
    } else b = box(home.x + ux * gap, home.y + uy * gap, w, h);
    yield { gap, degrees, b };
  }
}

// The leader from a mark's outline to the nearest point of a label's box.
export function leaderTo(mark: Mark, b: Box): Leader {
  const cx = mark.circle ? mark.circle.cx : mark.box.x + mark.box.w / 2;
  const cy = mark.circle ? mark.circle.cy : mark.box.y + mark.box.h / 2;
  return leaderBetween(mark, cx, cy, b);
}

// Leaders from a mark's outline to a label's box: the nearest, then those
// that meet the box toward each of its ends, for a total whose nearest
// leader, rising from the middle of its stack, would pass a line's marker
// standing there.
export function leadersTo(mark: Mark, b: Box): Leader[] {
  const cx = mark.circle ? mark.circle.cx : mark.box.x + mark.box.w / 2;
  const cy = mark.circle ? mark.circle.cy : mark.box.y + mark.box.h / 2;
  const ix = Math.min(2, b.w / 2);
  const iy = Math.min(2, b.h / 2);
  return [
    leaderBetween(mark, cx, cy, b),
    leaderBetween(mark, b.x + ix, cy, b), leaderBetween(mark, b.x + b.w - ix, cy, b),
    leaderBetween(mark, cx, b.y + iy, b), leaderBetween(mark, cx, b.y + b.h - iy, b),
  ];
}

// From the mark's outline to the nearest point of the label's box.
function leaderBetween(mark: Mark, cx: number, cy: number, b: Box): Leader {
  const ex = Math.max(b.x, Math.min(cx, b.x + b.w));
  const ey = Math.max(b.y, Math.min(cy, b.y + b.h));
  if (mark.circle) {
    const d = Math.hypot(ex - cx, ey - cy) || 1;
    const r = Math.abs(mark.circle.r) + 1;
    return { x1: cx + ((ex - cx) / d) * r, y1: cy + ((ey - cy) / d) * r, x2: ex, y2: ey };
  }
  const m = mark.box;
  const sx = Math.max(Math.min(m.x, m.x + m.w), Math.min(ex, Math.max(m.x, m.x + m.w)));
  const sy = Math.max(Math.min(m.y, m.y + m.h), Math.min(ey, Math.max(m.y, m.y + m.h)));
  return { x1: sx, y1: sy, x2: ex, y2: ey };
}

export function leaderSegment(l: Leader): Segment {
  return [{ x: l.x1, y: l.y1 }, { x: l.x2, y: l.y2 }];
}

export function leaderBox(l: Leader): Box {
  return box(Math.min(l.x1, l.x2), Math.min(l.y1, l.y2), Math.abs(l.x2 - l.x1), Math.abs(l.y2 - l.y1));
}

// The leaders drawn so far in one layout: a later label keeps off them, and
// a later leader crosses none of them, as the defect check reads them.
// Filed under cells, so that every candidate of every label asks only about
// the leaders near it.
const CELL = 64;

export class LeaderSet {
  private readonly items: { id: string; seg: Segment }[] = [];
  private readonly cells = new Map<string, number[]>();
  private readonly wide: number[] = [];

  add(id: string, l: Leader): void {
    const index = this.items.length;
    this.items.push({ id, seg: leaderSegment(l) });
    const span = cellsOf(leaderBox(l));
    if (!span) {
      this.wide.push(index);
      return;
    }
    for (const key of span) {
      const list = this.cells.get(key);
      if (list) list.push(index);
      else this.cells.set(key, [index]);
    }
  }

  // The leader running through a label's box, if any.
  through(b: Box): string | undefined {
    return this.find(b, (seg) => segmentCrossesBox(seg, b));
  }

  crossing(l: Leader): string | undefined {
    const seg = leaderSegment(l);
    return this.find(leaderBox(l), (other) => segmentsCross(other, seg));
  }

  private find(b: Box, hit: (seg: Segment) => boolean): string | undefined {
    if (!this.items.length) return undefined;
    const check = (index: number) => (++layoutWork.visits > 0 && hit(this.items[index].seg) ? `leader:${this.items[index].id}` : undefined);
    for (const index of this.wide) {
      const found = check(index);
      if (found) return found;
    }
    const span = cellsOf(b);
    if (!span) {
      for (let index = 0; index < this.items.length; index++) {
        const found = check(index);
        if (found) return found;
      }
      return undefined;
    }
    for (const key of span) {
      for (const index of this.cells.get(key) ?? []) {
        const found = check(index);
        if (found) return found;
      }
    }
    return undefined;
  }
}

// The cells a box touches, or null when it is not finite or spans too many.
function cellsOf(b: Box): string[] | null {
  const x0 = Math.floor(b.x / CELL);
  const y0 = Math.floor(b.y / CELL);
  const x1 = Math.floor((b.x + b.w) / CELL);
  const y1 = Math.floor((b.y + b.h) / CELL);
  if (!finite4(x0, y0, x1, y1) || x1 < x0 || y1 < y0 || (x1 - x0 + 1) * (y1 - y0 + 1) > 64) return null;
  const keys: string[] = [];
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) keys.push(`${x},${y}`);
  return keys;
}
