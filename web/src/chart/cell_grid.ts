// A uniform grid of cells over an area, each cell listing the items filed
// under it, so that a question about a small area reads only the items near
// it. The callers size the cells and choose which items to file (the
// marks a data label may touch, the boxes the read tools compare); the grid
// keeps the filing and the reading alike for both.

import { layoutWork } from './work';

export interface Bounds { minX: number; minY: number; maxX: number; maxY: number }

// The bounds of the items `ids` in `ext` (left, top, right, bottom each) and
// their mean width and height, summed in the order of `ids`.
export function extentOf(ext: Float64Array, ids: readonly number[]): { bounds: Bounds; meanW: number; meanH: number } {
  let sumW = 0;
  let sumH = 0;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const i of ids) {
    // Read one by one: a list made and taken apart for every item is an
    // allocation per mark on charts of tens of thousands.
    const l = ext[i * 4];
    const t = ext[i * 4 + 1];
    const r = ext[i * 4 + 2];
    const b = ext[i * 4 + 3];
    sumW += r - l;
    sumH += b - t;
    minX = Math.min(minX, l);
    minY = Math.min(minY, t);
    maxX = Math.max(maxX, r);
    maxY = Math.max(maxY, b);
  }
  return { bounds: { minX, minY, maxX, maxY }, meanW: sumW / ids.length, meanH: sumH / ids.length };
}

// Cells of `cw` by `ch` made coarser, along the axis that has more of them,
// while the grid over `bounds` would hold many more cells than its `count`
// items.
export function coarsened(cw: number, ch: number, { minX, minY, maxX, maxY }: Bounds, count: number): [number, number] {
  const gridCells = () => ((maxX - minX) / cw + 1) * ((maxY - minY) / ch + 1);
  while (gridCells() > 4 * count + 4096) {
    if ((maxX - minX) / cw > (maxY - minY) / ch) cw *= 2;
    else ch *= 2;
  }
  return [cw, ch];
}

export class CellGrid {
  readonly cols: number = 0;
  readonly rows: number = 0;
  private readonly gx0: number = 0;
  private readonly gy0: number = 0;
  // Cell k lists items[starts[k]] .. items[starts[k + 1] - 1].
  starts = new Int32Array(1);
  items = new Int32Array(0);
  private readonly stamp: Int32Array;
  private query = 0;

  // Cells `cw` wide and `ch` tall covering from (minX, minY) to (maxX, maxY),
  // or none when `bounds` is null; items are numbered below `size`.
  constructor(
    private readonly cw: number,
    private readonly ch: number,
    bounds: Bounds | null,
    size: number,
  ) {
    this.stamp = new Int32Array(size);
    if (!bounds) return;
    this.gx0 = Math.floor(bounds.minX / cw);
    this.gy0 = Math.floor(bounds.minY / ch);
    this.cols = Math.floor(bounds.maxX / cw) - this.gx0 + 1;
    this.rows = Math.floor(bounds.maxY / ch) - this.gy0 + 1;
  }

  col(x: number): number {
    return Math.floor(x / this.cw) - this.gx0;
  }

  row(y: number): number {
    return Math.floor(y / this.ch) - this.gy0;
  }

  // Files each of `filed` under its cells, `spans` holding first column,
  // first row, last column and last row per item. Filed in order, so each
  // cell lists its items in the order given.
  fill(spans: Int32Array, filed: readonly number[]): void {
    const cells = this.cols * this.rows;
    const starts = new Int32Array(cells + 1);
    for (const i of filed)
      for (let y = spans[i * 4 + 1]; y <= spans[i * 4 + 3]; y++) for (let x = spans[i * 4]; x <= spans[i * 4 + 2]; x++) starts[y * this.cols + x + 1]++;
    for (let k = 0; k < cells; k++) starts[k + 1] += starts[k];
    const items = new Int32Array(starts[cells]);
    const next = starts.slice(0, cells);
    for (const i of filed)
      for (let y = spans[i * 4 + 1]; y <= spans[i * 4 + 3]; y++) for (let x = spans[i * 4]; x <= spans[i * 4 + 2]; x++) items[next[y * this.cols + x]++] = i;
    this.starts = starts;
    this.items = items;
  }

  // Every filed item whose cells meet the closed area, each once, reading
  // the cells row by row and a cell's items in the order filed; `each`
  // answers true to leave the rest of a cell unread, and `done` true to
  // leave every cell after it unread. An area of no extent (NaN) meets
  // nothing; an infinite one is cut to the grid.
  visit(l: number, t: number, r: number, b: number, each: (i: number) => boolean, done?: () => boolean): void {
    if (!(l <= r && t <= b) || !this.cols) return;
    const q = ++this.query;
    const x0 = Math.max(0, this.col(l));
    const x1 = Math.min(this.cols - 1, this.col(r));
    const y0 = Math.max(0, this.row(t));
    const y1 = Math.min(this.rows - 1, this.row(b));
    // Counted here and told once: this is the layout's innermost loop.
    let visits = 0;
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) {
        const at = y * this.cols + x;
        visits++;
        for (let k = this.starts[at]; k < this.starts[at + 1]; k++) {
          const i = this.items[k];
          if (this.stamp[i] === q) continue;
          this.stamp[i] = q;
          visits++;
          if (each(i)) break;
        }
        if (done?.()) {
          layoutWork.visits += visits;
          return;
        }
      }
    }
    layoutWork.visits += visits;
  }
}
