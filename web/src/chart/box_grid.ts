// Boxes filed in a uniform grid, so that the read tools ask which of them
// meet one another, or which lie under a point, of a box's neighbours only:
// on a chart of 200,000 parts, comparing every pair is 20 billion tests.
// Cells are sized apart along each axis to the boxes' mean size (bars are
// thin one way and long the other). A box spanning too many cells (a title
// over a plot of hair-thin bars) is filed in a grid of its own, sized to
// such boxes, which the small ones are looked up in.
//
// A box is filed by its closed extent, from its least to its greatest
// coordinate along each axis, so a box of negative size is filed too; two
// boxes that `overlaps` says meet always share a cell, and a point on a
// box's edge lies in one of its cells. A box whose extent is not finite is
// filed nowhere and met by every question.

import { CellGrid, coarsened, extentOf } from './cell_grid';

// The most cells one box may be filed under before it counts as wide.
const SPAN = 256;

export class BoxGrid {
  readonly size: number;
  private readonly ext: Float64Array; // l, t, r, b per box
  private readonly loose: number[] = []; // not finite: met by every question
  private readonly grid: CellGrid;
  private readonly cells: Int32Array; // x0, y0, x1, y1 per box filed here
  private readonly wide: BoxGrid | null = null;
  private readonly wideIds: number[] = []; // a wide grid's boxes by their number here
  // For boxes filed from their x, y, w and h: x, y, x + w and y + h, the
  // sums as `overlaps` makes them.
  private edges: Float64Array | null = null;

  // `ext` holds each box's extent: left, top, right, bottom.
  constructor(ext: Float64Array) {
    const n = ext.length / 4;
    this.size = n;
    this.ext = ext;
    this.cells = new Int32Array(n * 4).fill(-1);
    const finite: number[] = [];
    for (let i = 0; i < n; i++) {
      const [l, t, r, b] = [ext[i * 4], ext[i * 4 + 1], ext[i * 4 + 2], ext[i * 4 + 3]];
      if (!(Number.isFinite(l) && Number.isFinite(t) && Number.isFinite(r) && Number.isFinite(b))) {
        this.loose.push(i);
        continue;
      }
      finite.push(i);
    }
    const count = finite.length;
    if (!count) {
      this.grid = new CellGrid(1, 1, null, n);
      return;
    }
    // About a box's mean size along each axis, coarser while the grid would
    // hold many more cells than there are boxes.
    const { bounds, meanW, meanH } = extentOf(ext, finite);
    const [cw, ch] = coarsened(
      meanW > 0 ? meanW : Math.max(1, (bounds.maxX - bounds.minX) / count),
      meanH > 0 ? meanH : Math.max(1, (bounds.maxY - bounds.minY) / count),
      bounds,
      count,
    );
    const grid = new CellGrid(cw, ch, bounds, n);
    this.grid = grid;
    const filed: number[] = [];
    const wide: number[] = [];
    for (const i of finite) {
      const x0 = grid.col(ext[i * 4]);
      const y0 = grid.row(ext[i * 4 + 1]);
      const x1 = grid.col(ext[i * 4 + 2]);
      const y1 = grid.row(ext[i * 4 + 3]);
      if ((x1 - x0 + 1) * (y1 - y0 + 1) > SPAN && count > 1) {
        wide.push(i);
        continue;
      }
      this.cells.set([x0, y0, x1, y1], i * 4);
      filed.push(i);
    }
    // Filed in order, so each cell lists its boxes by ascending number.
    grid.fill(this.cells, filed);
    if (wide.length === count) {
      // Cannot happen with cells sized to the mean; kept whole rather than loop.
      this.loose.push(...wide);
    } else if (wide.length) {
      const wideExt = new Float64Array(wide.length * 4);
      wide.forEach((i, k) => wideExt.set(ext.subarray(i * 4, i * 4 + 4), k * 4));
      this.wide = new BoxGrid(wideExt);
      this.wideIds = wide;
    }
    this.loose.sort((a, b) => a - b);
  }

  static ofBoxes(boxes: readonly { x: number; y: number; w: number; h: number }[]): BoxGrid {
    const ext = new Float64Array(boxes.length * 4);
    const edges = new Float64Array(boxes.length * 4);
    boxes.forEach((b, i) => {
      edges.set([b.x, b.y, b.x + b.w, b.y + b.h], i * 4);
      ext[i * 4] = Math.min(b.x, b.x + b.w);
      ext[i * 4 + 1] = Math.min(b.y, b.y + b.h);
      ext[i * 4 + 2] = Math.max(b.x, b.x + b.w);
      ext[i * 4 + 3] = Math.max(b.y, b.y + b.h);
    });
    const grid = new BoxGrid(ext);
    grid.edges = edges;
    return grid;
  }

  // Every box whose extent may meet the closed area, each once, in no set
  // order.
  visit(l: number, t: number, r: number, b: number, each: (i: number) => void): void {
    for (const i of this.loose) each(i);
    if (this.wide) this.wide.visit(l, t, r, b, (k) => each(this.wideIds[k]));
    this.grid.visit(l, t, r, b, (i) => {
      each(i);
      return false;
    });
  }

  // Every pair of boxes (i < j) that overlap as `overlaps` has it, apart
  // from those of one group (`groups`, a number a box, when given), in
  // ascending order of i, then of j: the first `keep` of them, and how many
  // there are in all. A pie's slices all meet at its centre, so their pairs
  // grow as the square of their number: past `keep`, the pairs are counted
  // and only the first are gathered. Only for a grid made by `ofBoxes`.
  pairs(groups: ArrayLike<number> | null = null, keep = Infinity): { pairs: [number, number][]; total: number } {
    const e = this.edges!;
    const meet = (i: number, j: number) =>
      e[i * 4] < e[j * 4 + 2] && e[j * 4] < e[i * 4 + 2] && e[i * 4 + 1] < e[j * 4 + 3] && e[j * 4 + 1] < e[i * 4 + 3] && (!groups || groups[i] !== groups[j]);
    // A pair as one number, i * n + j, exact up to 2^53.
    const n = this.size;
    const byFirst = new Int32Array(n);
    let keys = new Keys();
    let total = 0;
    let whole = true;
    this.candidates((a, b) => {
      if (!meet(a, b)) return;
      const i = a < b ? a : b;
      total++;
      byFirst[i]++;
      if (total <= keep) keys.push(i * n + (a < b ? b : a));
      else whole = false;
    });
    if (!whole) {
      // Gathered again, those of the first boxes that hold the first `keep`.
      let last = 0;
      for (let sum = byFirst[0]; sum < keep && last + 1 < n; sum += byFirst[last]) last++;
      keys = new Keys();
      const gathered = keys;
      this.candidates((a, b) => {
        const i = a < b ? a : b;
        if (i <= last && meet(a, b)) gathered.push(i * n + (a < b ? b : a));
      });
    }
    const sorted = keys.sorted().subarray(0, Math.min(keys.length, keep));
    return { pairs: Array.from(sorted, (key) => [Math.floor(key / n), key % n] as [number, number]), total };
  }

  // Each pair of boxes whose extents share a cell, once, in no set order.
  private candidates(each: (i: number, j: number) => void): void {
    const n = this.size;
    // Small boxes with small boxes: each pair read in the first cell the
    // two share, so it is read once.
    const c = this.cells;
    const { cols, rows, starts, items } = this.grid;
    for (let y = 0; y < rows; y++) {
      for (let x = 0; x < cols; x++) {
        const at = y * cols + x;
        const end = starts[at + 1];
        for (let p = starts[at]; p < end; p++) {
          const i = items[p];
          for (let q = p + 1; q < end; q++) {
            const j = items[q];
            if (x !== Math.max(c[i * 4], c[j * 4]) || y !== Math.max(c[i * 4 + 1], c[j * 4 + 1])) continue;
            each(i, j);
          }
        }
      }
    }
    if (this.wide) {
      // Wide boxes among themselves, then each small box against them.
      const ids = this.wideIds;
      this.wide.candidates((a, b) => each(ids[a], ids[b]));
      const e = this.ext;
      for (let y = 0; y < rows; y++) {
        for (let x = 0; x < cols; x++) {
          const at = y * cols + x;
          for (let p = starts[at]; p < starts[at + 1]; p++) {
            const i = items[p];
            if (x !== c[i * 4] || y !== c[i * 4 + 1]) continue; // once, from the box's first cell
            this.wide.visit(e[i * 4], e[i * 4 + 1], e[i * 4 + 2], e[i * 4 + 3], (k) => each(i, ids[k]));
          }
        }
      }
    }
    // Boxes not finite with every other box, once each pair.
    const loose = new Set(this.loose);
    for (const i of this.loose) for (let j = 0; j < n; j++) if (j !== i && !(loose.has(j) && j < i)) each(i, j);
  }
}

// Pair keys in a growing typed array: millions of them as plain numbers
// would each be an object of their own.
class Keys {
  private data = new Float64Array(1024);
  length = 0;

  push(key: number): void {
    if (this.length === this.data.length) {
      const more = new Float64Array(this.data.length * 2);
      more.set(this.data);
      this.data = more;
    }
    this.data[this.length++] = key;
  }

  sorted(): Float64Array {
    return this.data.subarray(0, this.length).sort();
  }
}
