// The two columns of a pie's outside labels. Each label hangs on an elbow
// leader: straight from its slice's rim to its row beside the column, then
// level into the column. A straight leader keeps outside the pie when its
// row lies on the outer side of the rim's tangent at its start. The labels keep their
// slices' clockwise order: the right column takes one run of them (top to
// bottom), the left column the rest (bottom to top), so a crowd of thin
// slices near 12 o'clock is shared across the top rather than piled in one
// column. A layout is taken only when no leader enters the pie, crosses
// another leader, and every label keeps inside the region.

import { segmentsCross, type Point, type Segment } from '../segments';

export interface OutsideLabel {
  key: number;
  theta: number; // the slice's middle, clockwise from 12 o'clock, in [0, 2π)
  h: number; // the label's height with its gap
  anchor: Point; // on the slice's rim, where its leader starts
  out: Point; // the rim's outward direction there
  elbow: Point; // one elbow out from the rim: the row it would rather have
}

export interface Columns {
  elbow: number;
  rightX: number; // where each column's labels start (their leaders end)
  leftX: number;
  top: number; // the region the labels keep inside
  bottom: number;
  // Whether a leader's pieces keep clear of every slice, where the rim's
  // tangent alone does not tell (slices drawn out of the pie).
  clear?: (pieces: Segment[]) => boolean;
}

export interface PlacedOutside {
  key: number;
  right: boolean;
  y: number;
  leader: { x1: number; y1: number; x2: number; y2: number; x3: number; y3: number };
}

// The most labels moved across 12 or 6 o'clock from their own side.
const MOST_MOVED = 9;

// The rows on the line x = lineX that a straight leader from a point of a
// slice's rim, whose outward direction there is `out`, reaches without
// going back into the pie: those on the outer side of the rim's tangent.
export function straightRows(anchor: Point, out: Point, lineX: number): [number, number] {
  const run = (lineX - anchor.x) * out.x;
  if (Math.abs(out.y) < 1e-9) return run >= 0 ? [-Infinity, Infinity] : [Infinity, -Infinity];
  const edge = anchor.y - run / out.y;
  return out.y > 0 ? [edge, Infinity] : [-Infinity, edge];
}

interface Column {
  ys: number[];
  fits: boolean;
}

// One column's rows, top to bottom: neighbours that overlap move apart
// equally, so labels stay as near their slices as they can; the ends keep
// inside the region and each row where its leader clears the pie.
function spread(list: OutsideLabel[], geo: Columns, right: boolean): Column {
  const heights = list.map((p) => p.h);
  const ys = list.map((p) => p.elbow.y);
  if (!list.length) return { ys, fits: true };
  const lineX = right ? geo.rightX - geo.elbow : geo.leftX + geo.elbow;
  const rows = list.map((p) => straightRows(p.anchor, p.out, lineX));
  const top = geo.top + heights[0] / 2;
  const bottom = geo.bottom;
  const last = ys.length - 1;
  for (let pass = 0; pass < 200; pass++) {
    let moved = false;
    for (let k = 1; k < ys.length; k++) {
      const need = (heights[k - 1] + heights[k]) / 2 - (ys[k] - ys[k - 1]);
      if (need > 0.01) {
        ys[k - 1] -= need / 2;
        ys[k] += need / 2;
        moved = true;
      }
    }
    if (ys[0] < top) { ys[0] = top; moved = true; }
    if (ys[last] + heights[last] / 2 > bottom) { ys[last] = bottom - heights[last] / 2; moved = true; }
    for (let k = 0; k < ys.length; k++) {
      const [lo, hi] = rows[k];
      if (ys[k] < lo - 0.01) { ys[k] = lo; moved = true; }
      else if (ys[k] > hi + 0.01) { ys[k] = hi; moved = true; }
    }
    if (!moved) break;
  }
  const slack = 0.5;
  let fits = ys[0] >= top - slack && ys[last] + heights[last] / 2 <= bottom + slack;
  for (let k = 0; k < ys.length && fits; k++) {
    if (k > 0 && ys[k] - ys[k - 1] < (heights[k - 1] + heights[k]) / 2 - slack) fits = false;
    if (ys[k] < rows[k][0] - 0.01 || ys[k] > rows[k][1] + 0.01) fits = false;
  }
  return { ys, fits };
}

function leaderOf(p: OutsideLabel, y: number, geo: Columns, right: boolean): PlacedOutside['leader'] {
  const colX = right ? geo.rightX : geo.leftX;
  return { x1: p.anchor.x, y1: p.anchor.y, x2: right ? colX - geo.elbow : colX + geo.elbow, y2: y, x3: colX, y3: y };
}

function piecesOf(l: PlacedOutside['leader']): Segment[] {
  const q = { x: l.x2, y: l.y2 };
  return [[{ x: l.x1, y: l.y1 }, q], [q, { x: l.x3, y: l.y3 }]];
}

// One way of sharing the labels between the columns, or null when it does
// not fit or a leader would cross the pie or another leader.
function arrange(right: OutsideLabel[], left: OutsideLabel[], geo: Columns): { placed: PlacedOutside[]; cost: number } | null {
  const height = geo.bottom - geo.top;
  if (right.reduce((s, p) => s + p.h, 0) > height + 0.5 || left.reduce((s, p) => s + p.h, 0) > height + 0.5) return null;
  const placed: PlacedOutside[] = [];
  const pieces: Segment[][] = [];
  let cost = 0;
  for (const [list, isRight] of [[left, false], [right, true]] as const) {
    const column = spread(list, geo, isRight);
    if (!column.fits) return null;
    list.forEach((p, k) => {
      const leader = leaderOf(p, column.ys[k], geo, isRight);
      placed.push({ key: p.key, right: isRight, y: column.ys[k], leader });
      pieces.push(piecesOf(leader));
      cost += (column.ys[k] - p.elbow.y) ** 2;
    });
  }
  if (geo.clear && !pieces.every((own) => geo.clear!(own))) return null;
  for (let i = 0; i < pieces.length; i++)
    for (let j = i + 1; j < pieces.length; j++)
      for (const s of pieces[i]) for (const t of pieces[j]) if (segmentsCross(s, t)) return null;
  return { placed, cost };
}

// The labels' rows: on their own sides when that works, else the way of
// sharing them, moving a run across 12 or 6 o'clock, whose rows lie
// nearest their slices. Null when no way works.
export function layoutColumns(labels: OutsideLabel[], geo: Columns, mostMoved = MOST_MOVED): PlacedOutside[] | null {
  const sorted = [...labels].sort((p, q) => p.theta - q.theta);
  const n = sorted.length;
  const m = sorted.filter((p) => Math.sin(p.theta) >= 0 && p.theta <= Math.PI).length;
  // Right: the run from a to b (clockwise, an index below 0 wrapping to the
  // end); left: the rest. Columns list their labels top to bottom.
  const split = (a: number, b: number) => {
    const at = (i: number) => sorted[((i % n) + n) % n];
    const right: OutsideLabel[] = [];
    for (let i = a; i < b; i++) right.push(at(i));
    const left: OutsideLabel[] = [];
    for (let i = b; i < a + n; i++) left.push(at(i));
    return arrange(right, left.reverse(), geo);
  };
  const own = split(0, m);
  if (own) return own.placed;
  let best: { placed: PlacedOutside[]; cost: number } | null = null;
  const k = Math.min(n, mostMoved);
  for (let a = -k; a <= k; a++) {
    for (let b = m - k; b <= m + k; b++) {
      if (b < a || b - a > n || (a === 0 && b === m)) continue;
      const found = split(a, b);
      if (found && (!best || found.cost < best.cost)) best = found;
    }
  }
  return best?.placed ?? null;
}

// As many labels as find rows together, the heaviest first: each is kept
// when the labels kept so far and it still find a layout (trying fewer
// ways of sharing them, as this runs once a label). The keys of the labels
// left out come back with the rows of the others.
export function layoutSome(labels: OutsideLabel[], geo: Columns, weight: (key: number) => number): { placed: PlacedOutside[]; left: number[] } {
  const order = [...labels].sort((p, q) => weight(q.key) - weight(p.key) || p.key - q.key);
  const kept: OutsideLabel[] = [];
  const left: number[] = [];
  let placed: PlacedOutside[] = [];
  for (const p of order) {
    const found = layoutColumns([...kept, p], geo, 3);
    if (found) {
      kept.push(p);
      placed = found;
    } else left.push(p.key);
  }
  return { placed, left };
}
