// Runs of boxes added in order along one axis: a long bridge's connectors,
// one a column, and a long line's chain of boxes, one a value. Thousands of
// them may share a pixel, so a grid cell holds thousands, and a label
// asking which of them it meets first would read them one by one. A run's
// boxes start and end in order along its axis, so those a label's box
// meets along it are one stretch, found by halving; a tree over the run
// holds how far each part of it reaches across, so the first box of the
// stretch that the label meets across too is found by reading only the
// parts that reach it.

import { layoutWork } from './work';

// Boxes as the placer keeps them: left, top, width and height by number.
export interface BoxColumns {
  readonly xs: readonly number[];
  readonly ys: readonly number[];
  readonly ws: readonly number[];
  readonly hs: readonly number[];
}

// The least length worth a tree of its own; shorter runs stay in the grid.
export const LEAST_RUN = 64;

interface Run {
  start: number; // first box number
  end: number; // one past the last
  x: boolean; // in order along x (else along y)
  size: number; // leaves of the tree, a power of two
  lo: Float64Array; // least start across, per node
  hi: Float64Array; // greatest end across, per node
}

export class BoxRuns {
  private readonly runs: Run[] = [];

  // Finds the runs among boxes `0 .. count - 1` that `free` allows (finite,
  // not of negative size), each at least LEAST_RUN long; answers the boxes
  // they hold.
  constructor(private readonly b: BoxColumns, count: number, free: (i: number) => boolean) {
    let i = 0;
    while (i < count) {
      const run = this.longest(i, count, free, true) ?? this.longest(i, count, free, false);
      if (run) {
        this.runs.push(run);
        i = run.end;
      } else i++;
    }
  }

  // Whether box `i` belongs to a run.
  holds(i: number): boolean {
    for (const run of this.runs) if (i >= run.start && i < run.end) return true;
    return false;
  }

  // The least box number of any run, from `least` and below `below` (when
  // not -1), that meets the area l < x < r, t < y < btm; or -1.
  first(l: number, t: number, r: number, btm: number, below: number, least = 0): number {
    let best = below;
    for (const run of this.runs) {
      if ((best !== -1 && run.start >= best) || run.end <= least) continue;
      const [a0, a1, c0, c1] = run.x ? [l, r, t, btm] : [t, btm, l, r];
      const pos = run.x ? this.b.xs : this.b.ys;
      const len = run.x ? this.b.ws : this.b.hs;
      // Starts in order: those before the area's far end are a prefix;
      // ends in order: those past its near end are a suffix.
      let lo = Math.max(run.start, least);
      let hi = run.end;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        layoutWork.visits++;
        if (pos[mid] + len[mid] > a0) hi = mid;
        else lo = mid + 1;
      }
      const from = lo;
      hi = run.end;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        layoutWork.visits++;
        if (pos[mid] < a1) lo = mid + 1;
        else hi = mid;
      }
      let to = lo; // one past the last
      if (best !== -1) to = Math.min(to, best);
      if (from >= to) continue;
      const found = this.leftmost(run, 1, 0, run.size, from - run.start, to - run.start, c0, c1);
      if (found !== -1) best = run.start + found;
    }
    return best;
  }

  // The least leaf in [from, to) of the node covering [n0, n1) whose box
  // reaches across into c0 < v < c1.
  private leftmost(run: Run, node: number, n0: number, n1: number, from: number, to: number, c0: number, c1: number): number {
    layoutWork.visits++;
    if (n1 <= from || n0 >= to || !(run.lo[node] < c1 && run.hi[node] > c0)) return -1;
    if (n1 - n0 === 1) return n0;
    const mid = (n0 + n1) >> 1;
    const left = this.leftmost(run, node * 2, n0, mid, from, to, c0, c1);
    return left !== -1 ? left : this.leftmost(run, node * 2 + 1, mid, n1, from, to, c0, c1);
  }

  // The longest run from box `i` in order along x (or y), or null when it
  // is shorter than LEAST_RUN.
  private longest(i: number, count: number, free: (i: number) => boolean, x: boolean): Run | null {
    const pos = x ? this.b.xs : this.b.ys;
    const len = x ? this.b.ws : this.b.hs;
    let end = i;
    while (end < count && free(end) && (end === i || (pos[end] >= pos[end - 1] && pos[end] + len[end] >= pos[end - 1] + len[end - 1]))) end++;
    if (end - i < LEAST_RUN) return null;
    let size = 1;
    while (size < end - i) size *= 2;
    const lo = new Float64Array(2 * size).fill(Infinity);
    const hi = new Float64Array(2 * size).fill(-Infinity);
    const across = x ? this.b.ys : this.b.xs;
    const extent = x ? this.b.hs : this.b.ws;
    for (let k = 0; k < end - i; k++) {
      lo[size + k] = across[i + k];
      hi[size + k] = across[i + k] + extent[i + k];
    }
    for (let node = size - 1; node >= 1; node--) {
      lo[node] = Math.min(lo[node * 2], lo[node * 2 + 1]);
      hi[node] = Math.max(hi[node * 2], hi[node * 2 + 1]);
    }
    return { start: i, end, x, size, lo, hi };
  }
}
