// The legend that names a pie's slices whose labels find no place beside
// it. It names things the chart would otherwise leave nameless, so it may
// take more room than a legend that repeats what labels say: a grid of
// left-aligned columns, read down then across in slice order, at the
// dock's side, taking up to two fifths of the chart's height (above or
// below the plot) or width (beside it). Entries past that are counted in a
// last one, and the notes name the longer canvas that holds them all. Sizing it measures each entry once, so the pie can ask for the
// room of many sets of entries while it finds which slices it names.

import type { RenderContext } from './context';
import { lineHeight } from './measure';
import { MAX_CANVAS } from './model';
import { box, type Box } from './scene';
import { drawItem, type LegendEntry } from './legend_items';

// The most of the chart's height (or width) the naming legend takes.
const NAMING_SHARE = 0.4;

export interface NamingArea {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

// The legend's entries placed: each cell's left edge and line; `shown`
// entries are drawn, the rest counted in the cell `more`. `span` is the
// widest line's width.
interface Grid {
  side: 'top' | 'bottom' | 'left' | 'right';
  rows: number;
  span: number;
  cells: { x: number; row: number }[];
  shown: number;
  more: { x: number; row: number } | null;
}

export class NamingLegend {
  private readonly widths = new Map<string, number>();
  private readonly labels = new Map<string, string>();
  private readonly font;
  private readonly lh: number;
  private readonly sw: number;
  private readonly gap: number;
  private readonly between: number;
  private readonly side: Grid['side'];

  constructor(private readonly ctx: RenderContext, private readonly area: NamingArea) {
    this.font = ctx.fonts.legend;
    this.lh = lineHeight(this.font);
    this.sw = ctx.px(12);
    this.gap = ctx.px(6);
    this.between = ctx.px(19);
    const dock = ctx.doc.legend.position;
    this.side = dock.startsWith('top') ? 'top' : dock.startsWith('bottom') ? 'bottom' : dock.startsWith('left') ? 'left' : 'right';
  }

  // An entry's width with its swatch, measured the first time it is asked
  // for. Its text names a slice with the values its label would show, so it
  // is cut only where it is wider than the legend may be.
  private width(e: LegendEntry): number {
    let w = this.widths.get(e.key);
    if (w === undefined) {
      const inner = this.area.right - this.area.left;
      const room = (this.side === 'left' || this.side === 'right' ? inner * NAMING_SHARE : inner) - this.sw - this.gap;
      const label = this.ctx.wrap(e.label, this.font, room, 1).lines[0] ?? '';
      this.labels.set(e.key, label);
      w = this.sw + this.gap + this.ctx.width(label, this.font);
      this.widths.set(e.key, w);
    }
    return w;
  }

  // The entries of `count`, `width(i)` wide, at `k` times this canvas's
  // text (1 as drawn) on an `inner` px wide, `tall` px high area. Beside
  // the plot: columns, the fewest whose rows fit the height. Above or below
  // it: the fewest lines, in columns read down (the fewest rows whose
  // columns fit the width) or, where names differ much in length and that
  // takes fewer lines, in rows read across. Entries are measured only as
  // far as the room reaches.
  private grid(count: number, width: (i: number) => number, inner: number, tall: number, k = 1): Grid {
    const lh = this.lh * k;
    const between = this.between * k;
    const moreW = (left: number) => this.ctx.width(`+${left} more`, this.font) * k;
    // Columns of `rows` entries that fit in `room`: their widths, and
    // whether they take every entry.
    const columns = (rows: number, room: number) => {
      const colWs: number[] = [];
      let used = -between;
      for (let start = 0; start < count; start += rows) {
        let w = 0;
        for (let i = start; i < Math.min(count, start + rows); i++) w = Math.max(w, width(i) * k);
        if (used + between + w > room + 0.5 && colWs.length) return { colWs, all: false };
        colWs.push(w);
        used += between + w;
      }
      return { colWs, all: true };
    };
    const side = this.side;
    const asColumns = (rows: number, colWs: number[], all: boolean): Grid => {
      const xs: number[] = [];
      let x = 0;
      for (const w of colWs) {
        xs.push(x);
        x += w + between;
      }
      const fits = Math.min(count, colWs.length * rows);
      const shown = all ? count : fits - 1;
      const cells = Array.from({ length: shown }, (_, i) => ({ x: xs[Math.floor(i / rows)], row: i % rows }));
      const more = all ? null : { x: xs[Math.floor(shown / rows)], row: shown % rows };
      return { side, rows: all ? Math.min(rows, count) : rows, span: Math.max(0, x - between), cells, shown, more };
    };
    if (side === 'left' || side === 'right') {
      const most = Math.max(1, Math.floor(tall / lh));
      const rows = Math.ceil(count / Math.ceil(count / most));
      const { colWs, all } = columns(rows, inner * NAMING_SHARE);
      return asColumns(rows, colWs, all);
    }
    const most = Math.max(1, Math.floor((tall * NAMING_SHARE) / lh));
    const full = columns(most, inner);
    let down: Grid;
    if (!full.all) down = asColumns(most, full.colWs, false);
    else {
      // The fewest rows, found by halving: fewer rows make more columns.
      let [lo, hi] = [1, Math.min(most, count)];
      while (lo < hi) {
        const mid = Math.floor((lo + hi) / 2);
        if (columns(mid, inner).all) hi = mid;
        else lo = mid + 1;
      }
      down = asColumns(hi, columns(hi, inner).colWs, true);
    }
    // Rows read across, each as full as the width allows.
    const cells: Grid['cells'] = [];
    const ends: number[] = [];
    let row = 0;
    let x = 0;
    for (let i = 0; i < count; i++) {
      const w = width(i) * k;
      if (x > 0 && x + w > inner + 0.5) {
        ends.push(x - between);
        row++;
        x = 0;
      }
      if (row >= most) break;
      cells.push({ x, row });
      x += w + between;
    }
    if (cells.length && ends.length < row + 1 && row < most) ends.push(x - between);
    let across: Grid;
    if (cells.length === count) across = { side, rows: row + 1, span: Math.max(0, ...ends), cells, shown: count, more: null };
    else {
      // Room for the count of the rest after the last entry kept.
      let kept = cells.length;
      const endOf = (i: number) => cells[i].x + width(i) * k;
      while (kept > 0 && endOf(kept - 1) + between + moreW(count - kept) > inner + 0.5) kept--;
      const last = kept > 0 ? cells[kept - 1] : null;
      const more = last ? { x: endOf(kept - 1) + between, row: last.row } : { x: 0, row: 0 };
      across = { side, rows: most, span: inner, cells: cells.slice(0, kept), shown: kept, more };
    }
    return across.shown > down.shown || (across.shown === down.shown && across.rows < down.rows) ? across : down;
  }

  // The last set of entries laid out, and its grid: the pie asks for the
  // region of the entries it settles on, then how many find no room, then
  // they are drawn and the region is taken.
  private last: { keys: string; grid: Grid } | null = null;

  private layout(entries: LegendEntry[]): Grid | null {
    if (!entries.length) return null;
    const keys = entries.map((e) => e.key).join(' ');
    if (this.last?.keys === keys) return this.last.grid;
    const { top, bottom, left, right } = this.area;
    const grid = this.grid(entries.length, (i) => this.width(entries[i]), right - left, bottom - top);
    this.last = { keys, grid };
    return grid;
  }

  // The region left to the plot with `entries` in the legend.
  regionFor(entries: LegendEntry[]): Box {
    const { top, bottom, left, right } = this.area;
    const g = this.layout(entries);
    if (!g) return box(left, top, right - left, bottom - top);
    const room = this.ctx.px(12);
    if (g.side === 'top') return box(left, top + g.rows * this.lh + room, right - left, bottom - top - g.rows * this.lh - room);
    if (g.side === 'bottom') return box(left, top, right - left, bottom - top - g.rows * this.lh - room);
    const w = g.span + this.ctx.px(19);
    return g.side === 'left' ? box(left + w, top, right - left - w, bottom - top) : box(left, top, right - left - w, bottom - top);
  }

  // How many of `entries` the legend has no room for.
  overflow(entries: LegendEntry[]): number {
    const g = this.layout(entries);
    return g ? entries.length - g.shown : 0;
  }

  // Draws the legend of `entries`; the count of those left out past its room.
  draw(entries: LegendEntry[]): number {
    const g = this.layout(entries);
    if (!g) return 0;
    const { top, bottom, left, right } = this.area;
    const colH = g.rows * this.lh;
    // Above or below the plot the block keeps to the dock's alignment, as
    // any legend does ("top" and "bottom" centred); its columns are
    // left-aligned within it.
    const dock = this.ctx.doc.legend.position;
    const across = g.side === 'top' || g.side === 'bottom';
    const centred = dock === 'top' || dock === 'bottom' || dock.endsWith('Center');
    const x0 = g.side === 'right' || (across && dock.endsWith('Right')) ? right - g.span : across && centred ? left + (right - left - g.span) / 2 : left;
    const y0 = g.side === 'bottom' ? bottom - colH : g.side === 'top' ? top : top + (bottom - top - colH) / 2;
    const cell = (c: { x: number; row: number }) => ({ x: x0 + c.x, y: y0 + c.row * this.lh });
    for (let i = 0; i < g.shown; i++) {
      const e = entries[i];
      const { x, y } = cell(g.cells[i]);
      drawItem(this.ctx, { e, label: this.labels.get(e.key) ?? e.label, w: this.width(e) }, x, y, this.sw, this.gap);
    }
    const rest = entries.length - g.shown;
    if (rest && g.more) {
      const { x, y } = cell(g.more);
      const label = `+${rest} more`;
      drawItem(this.ctx, { e: null, label, w: this.ctx.width(label, this.font) }, x, y, this.sw, this.gap);
    }
    return rest;
  }

  // The least canvas of this one's shorter side, longer along its longer
  // side, whose legend holds all `entries`: text scales with the shorter
  // side, so a longer canvas keeps its text's size and gives the legend
  // more columns (landscape) or rows (portrait). Null when none up to the
  // largest allowed does.
  canvasFor(entries: LegendEntry[]): { width: number; height: number } | null {
    const { doc } = this.ctx;
    const { width, height } = doc.canvas;
    const wide = width >= height;
    const { top, bottom, left, right } = this.area;
    const fits = (long: number) => {
      const [w, h] = wide ? [long, height] : [width, long];
      const inner = w - (width - (right - left));
      const tall = h - (height - (bottom - top));
      return this.grid(entries.length, (i) => this.width(entries[i]), inner, tall).shown >= entries.length;
    };
    const from = wide ? width : height;
    const sized = (long: number) => (wide ? { width: long, height } : { width, height: long });
    if (fits(from)) return sized(from);
    if (!fits(MAX_CANVAS)) return null;
    let [lo, hi] = [from, MAX_CANVAS];
    while (hi - lo > 1) {
      const mid = Math.floor((lo + hi) / 2);
      if (fits(mid)) hi = mid;
      else lo = mid;
    }
    return sized(Math.min(MAX_CANVAS, Math.ceil(hi / 10) * 10));
  }
}
