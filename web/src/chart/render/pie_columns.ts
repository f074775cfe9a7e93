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

// One column's rows, top to bottom, as near their slices as they can keep:
// labels that would overlap are merged into blocks, each block centred on
// the rows its labels would rather have (the classic block-merging spread,
// one pass down the column); then each row is held inside the region and
// where its leader clears the pie. Rows are written as offsets from a
// stack of the labels packed tight, which turns "no two overlap" into "the
// offsets never fall", so the bounds can be applied after the merge.
function spread(list: OutsideLabel[], geo: Columns, right: boolean): Column {
  const n = list.length;
  const ys = new Array<number>(n);
  if (!n) return { ys, fits: true };
  const lineX = right ? geo.rightX - geo.elbow : geo.leftX + geo.elbow;
  // Each label's place in a tight stack, from the first's middle.
  const packed = new Array<number>(n);
  packed[0] = 0;
  for (let k = 1; k < n; k++) packed[k] = packed[k - 1] + (list[k - 1].h + list[k].h) / 2;
  // Blocks of equal offsets: their first label, size and sum of wishes.
  const starts: number[] = [];
  const sizes: number[] = [];
  const sums: number[] = [];
  for (let k = 0; k < n; k++) {
    starts.push(k);
    sizes.push(1);
    sums.push(list[k].elbow.y - packed[k]);
    for (let b = starts.length - 1; b > 0 && sums[b - 1] / sizes[b - 1] > sums[b] / sizes[b]; b--) {
      sizes[b - 1] += sizes[b];
      sums[b - 1] += sums[b];
      starts.pop();
      sizes.pop();
      sums.pop();
    }
  }
  const offsets = new Array<number>(n);
  for (let b = 0; b < starts.length; b++) for (let k = starts[b]; k < starts[b] + sizes[b]; k++) offsets[k] = sums[b] / sizes[b];
  // The bounds an offset keeps to so that its row and every row after (or
  // before) it keep to theirs: the region's top and bottom, and each row on
  // the side of its rim's tangent its leader reaches.
  const last = n - 1;
  const lows = new Array<number>(n);
  const highs = new Array<number>(n);
  let low = geo.top + list[0].h / 2;
  for (let k = 0; k < n; k++) {
    const [lo] = straightRows(list[k].anchor, list[k].out, lineX);
    low = Math.max(low, lo - packed[k]);
    lows[k] = low;
  }
  let high = geo.bottom - list[last].h / 2 - packed[last];
  for (let k = last; k >= 0; k--) {
    const [, hi] = straightRows(list[k].anchor, list[k].out, lineX);
    high = Math.min(high, hi - packed[k]);
    highs[k] = high;
  }
  let fits = true;
  for (let k = 0; k < n; k++) {
    if (lows[k] > highs[k] + 0.5) fits = false;
    ys[k] = Math.min(highs[k], Math.max(lows[k], offsets[k])) + packed[k];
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

// A way of sharing the labels between the columns: the rows of each, and
// how far the rows lie from their slices (squared), or null when they do
// not fit.
interface Arrangement {
  right: OutsideLabel[];
  left: OutsideLabel[];
  rightYs: number[];
  leftYs: number[];
  cost: number;
}

function arrange(right: OutsideLabel[], left: OutsideLabel[], geo: Columns): Arrangement | null {
  const height = geo.bottom - geo.top;
  if (right.reduce((s, p) => s + p.h, 0) > height + 0.5 || left.reduce((s, p) => s + p.h, 0) > height + 0.5) return null;
  const r = spread(right, geo, true);
  if (!r.fits) return null;
  const l = spread(left, geo, false);
  if (!l.fits) return null;
  let cost = 0;
  right.forEach((p, k) => (cost += (r.ys[k] - p.elbow.y) ** 2));
  left.forEach((p, k) => (cost += (l.ys[k] - p.elbow.y) ** 2));
  return { right, left, rightYs: r.ys, leftYs: l.ys, cost };
}

// Whether a label's slice lies on its column's own side of the pie.
const onOwnSide = (p: OutsideLabel, right: boolean) => (right ? p.theta <= Math.PI : p.theta >= Math.PI);

// The arrangement's leaders, or null when one would cross the pie or
// another leader. A column's leaders from slices on its own side never
// cross each other: each runs outside the pie from the rim to its row, the
// slices and the rows keep one order, and straight pieces between two
// ordered edges of a region with no hole meet only when their ends
// interleave. So each is tested against those moved across 12 or 6
// o'clock alone, and those against all.
function leadersOf(a: Arrangement, geo: Columns): PlacedOutside[] | null {
  const placed: PlacedOutside[] = [];
  const own: Segment[][] = [];
  const moved: Segment[][] = [];
  for (const [list, ys, isRight] of [[a.left, a.leftYs, false], [a.right, a.rightYs, true]] as const) {
    list.forEach((p, k) => {
      const leader = leaderOf(p, ys[k], geo, isRight);
      placed.push({ key: p.key, right: isRight, y: ys[k], leader });
      (onOwnSide(p, isRight) ? own : moved).push(piecesOf(leader));
    });
  }
  if (geo.clear && ![...own, ...moved].every((pieces) => geo.clear!(pieces))) return null;
  for (let i = 0; i < moved.length; i++) {
    for (const other of [...moved.slice(i + 1), ...own])
      for (const s of moved[i]) for (const t of other) if (segmentsCross(s, t)) return null;
  }
  return placed;
}

// The labels' rows: on their own sides when that works, else the way of
// sharing them, moving a run across 12 or 6 o'clock, whose rows lie
// nearest their slices. Null when no way works. Every way is spread first
// (a pass down each column) and only the nearest are checked for
// crossings, until one has none.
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
  const ownLeaders = own && leadersOf(own, geo);
  if (ownLeaders) return ownLeaders;
  const ways: Arrangement[] = [];
  const k = Math.min(n, mostMoved);
  for (let a = -k; a <= k; a++) {
    for (let b = m - k; b <= m + k; b++) {
      if (b < a || b - a > n || (a === 0 && b === m)) continue;
      const found = split(a, b);
      if (found) ways.push(found);
    }
  }
  // Sorted stably: of two as near, the one tried first before.
  ways.sort((p, q) => p.cost - q.cost);
  for (const way of ways) {
    const placed = leadersOf(way, geo);
    if (placed) return placed;
  }
  return null;
}

// As many labels as find rows together, the heaviest first: each is kept
// when the labels kept so far and it still find a layout (trying fewer
// ways of sharing them, as this runs once a label). The keys of the labels
// left out come back with the rows of the others. Past a few dozen labels
// the longest run of the heaviest that finds a layout is kept, found by
// halving, and only a few dozen after it are tried one by one, so the work
// grows with the labels' count times its logarithm.
const ONE_BY_ONE = 48;

export function layoutSome(labels: OutsideLabel[], geo: Columns, weight: (key: number) => number): { placed: PlacedOutside[]; left: number[] } {
  const order = [...labels].sort((p, q) => weight(q.key) - weight(p.key) || p.key - q.key);
  let kept: OutsideLabel[] = [];
  let placed: PlacedOutside[] = [];
  let from = 0;
  if (order.length > ONE_BY_ONE) {
    let lo = 0;
    let hi = order.length;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      const found = layoutColumns(order.slice(0, mid), geo, 3);
      if (found) {
        lo = mid;
        placed = found;
      } else hi = mid - 1;
    }
    kept = order.slice(0, lo);
    from = lo;
  }
  const left: number[] = [];
  const until = order.length > ONE_BY_ONE ? Math.min(order.length, from + ONE_BY_ONE) : order.length;
  for (let i = from; i < order.length; i++) {
    const p = order[i];
    const found = i < until ? layoutColumns([...kept, p], geo, 3) : null;
    if (found) {
      kept.push(p);
      placed = found;
    } else left.push(p.key);
  }
  return { placed, left };
}
