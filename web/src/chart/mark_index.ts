// The marks a data label may touch only if they are its own: bars and
// segments, points and bubbles, and the axis lines. A uniform grid files
// them so that a label is measured against its neighbours only, never
// against every mark. The placer asks it whether a candidate position sits
// over another mark or an axis line, or nearer to another mark than to the
// label's own; check_chart asks the same of a drawn scene.

import { CellGrid, coarsened, extentOf } from './cell_grid';
import { finite4, type Box, type SceneNode } from './scene';
import { layoutWork } from './work';
import { distanceToSegment } from './segments';

export interface Mark {
  id: string;
  box: Box;
  circle?: { cx: number; cy: number; r: number };
  barrier: boolean; // an axis line: never crossed, but no label's own
  fill?: boolean; // a bar or segment, which a haloed label may stand over
  category?: number;
  series?: number;
}

// The row (top, bottom) a value of horizontal bars reads in.
export type Row = readonly [number, number];

// What a label stands for: its category, and its series unless it speaks for
// the whole column (a total, a mekko header). `bars`: it speaks for the
// column's bars (a stack's total), not for the points standing in it.
export interface MarkOwner { category?: number; series?: number; bars?: boolean }

// Whether a mark of the owner's column is its own. A total owns its
// column's bars, not its points: a line's marker standing at the stack's
// end is another series' value, which a total beside it, or its leader
// ending on it, would be read as.
function ownsMark(owner: MarkOwner, m: Mark): boolean {
  if (owner.bars) return !m.circle;
  return owner.series === undefined || m.series === owner.series;
}

const CELL = 64;
// How far around a label its neighbours are looked for: a mark farther than
// this is not "nearer" in any way a reader would notice.
const REACH = 48;

export function isMarkNode(n: SceneNode): boolean {
  return n.role === 'segment' || n.role === 'point' || n.role === 'axisLine';
}

// Coarse cells are 64 px: which mark a clash names is the first found when
// the cells around a label are read row by row, each in the order its
// marks were added, so the names keep to that order whatever finer filing
// answers the question.
const COARSE = 4096; // coarse cells either side of the origin filed finely

export class MarkIndex {
  private readonly marks: Mark[] = [];
  // Marks spanning too many cells (or not finite): checked on every query.
  private readonly wide: Mark[] = [];
  // Marks by category: a label owns those of its series among them, or
  // all of them when it speaks for the whole column.
  private readonly byCategory = new Map<number, Mark[]>();
  private fine: Fine | null = null;
  // Marks of no category that are not axis lines, and the axis lines:
  // looked at by every leader.
  private readonly loose: Mark[] = [];
  private readonly barriers: Mark[] = [];
  // `placed`: the groups that hold a mark, in order.
  private groups: { groups: Group[]; placed: Group[]; groupOf: Int32Array; extents: (Box | null)[]; first: number; x: boolean } | null | undefined;
  private centres: Centres | null = null;

  static fromScene(nodes: SceneNode[]): MarkIndex {
    layoutWork.filings++;
    const index = new MarkIndex();
    for (const n of nodes) {
      if (!isMarkNode(n)) continue;
      const barrier = n.role === 'axisLine';
      // A line's stroke, not a zero-width box: a label crossing it touches it.
      const stroke = n.kind === 'line' ? Math.max(1, n.strokeWidth) / 2 : 0;
      if (n.kind === 'line' && n.strokeWidth === 0) continue;
      // A bar's own box is filed as it is (nothing here changes a box): a
      // copy for each of 200,000 parts would double what they hold.
      const b = stroke ? { x: n.box.x - stroke, y: n.box.y - stroke, w: n.box.w + 2 * stroke, h: n.box.h + 2 * stroke } : n.box;
      index.add({
        id: n.id, box: b, barrier, fill: n.role === 'segment' || undefined, category: barrier ? undefined : n.data?.category, series: barrier ? undefined : n.data?.series,
        circle: n.kind === 'circle' ? { cx: n.cx, cy: n.cy, r: n.r } : undefined,
      });
    }
    return index;
  }

  add(m: Mark): void {
    this.groups = undefined;
    this.centres = null;
    if (m.category === undefined) (m.barrier ? this.barriers : this.loose).push(m);
    if (m.category !== undefined) {
      const list = this.byCategory.get(m.category);
      if (list) list.push(m);
      else this.byCategory.set(m.category, [m]);
    }
    const x0 = Math.floor(m.box.x / CELL);
    const x1 = Math.floor((m.box.x + m.box.w) / CELL);
    const y0 = Math.floor(m.box.y / CELL);
    const y1 = Math.floor((m.box.y + m.box.h) / CELL);
    if (!finite4(x0, x1, y0, y1) || (x1 - x0 + 1) * (y1 - y0 + 1) > 400) {
      this.wide.push(m);
      return;
    }
    this.marks.push(m);
    this.fine = null;
  }

  // Whether a point's centre lies inside `b`: a label there covers that
  // point, whichever other check would find it first. Read off counts of
  // centres summed over a raster, one look whatever the crowd: a point's
  // name looking for the background beside a cloud tries a hundred places
  // over it, each of which the grids would answer by reading cells.
  holdsCentre(b: Box): boolean {
    layoutWork.visits++;
    return (this.centres ??= new Centres([this.marks, this.wide])).any(b);
  }

  own(owner: MarkOwner): Mark[] {
    if (owner.category === undefined) return [];
    return (this.byCategory.get(owner.category) ?? []).filter((m) => ownsMark(owner, m));
  }

  // Why a label at `b` would be read against the wrong mark, or null when it
  // reads true: it covers another mark or an axis line, or another mark is
  // nearer to it than the nearest of its own. A label `overFills` (a line's,
  // haloed in the background colour) reads true over bars: they are no
  // mark to it.
  clash(b: Box, owner: MarkOwner, overFills = false, row?: Row, columnNear = true): { mark: string; reason: string } | null {
    return this.check(b, owner, true, overFills, false, row, columnNear);
  }

  // Whether a label at `b` would be read against the wrong mark, as
  // `clash` finds, answered at the first such mark met rather than the
  // first in reading order: the placer asks it of every place it tries, and
  // among a thousand overlapping bubbles a refused place would otherwise
  // read every one under it to name the first.
  // With `columnNear` false another series' mark of the owner's own column
  // may be the nearer (a total standing past its column's line marker).
  refusal(b: Box, owner: MarkOwner, overFills = false, row?: Row, columnNear = true): { mark: string; reason: string } | null {
    return this.check(b, owner, true, overFills, true, row, columnNear);
  }

  // The first mark a label at `b` would cover, its own included: a label on
  // a leader stands clear of every mark, and its leader says whose it is.
  // With `firstFound`, the first met rather than the first in reading
  // order (a place is only refused, whichever mark refuses it).
  // With `overFills`, bars' fills are no mark to it (a label on its own
  // background box).
  covers(b: Box, firstFound = false, overFills = false): { mark: string; reason: string } | null {
    return this.check(b, {}, false, overFills, firstFound);
  }

  // Why a place on a leader is refused: a mark under it, its own included,
  // or (with `nearness`) another mark nearer than its own. A place is
  // refused at the first mark found, not at the first in the order the
  // marks were added: on a chart of thousands of hair-thin columns the area
  // such a place looks over holds thousands of marks, nearly all of them
  // nearer, and reading them all for each of a label's places made leaders
  // cost the square of the columns.
  // With `columnNear` false another series' mark of the owner's own column
  // (a line's marker at a stack's end) may be the nearer: the leader,
  // starting on the stack and clear of that marker, says whose it is.
  leaderClash(b: Box, owner: MarkOwner, nearness: boolean, columnNear = true): { mark: string; reason: string } | null {
    const columns = owner.category === undefined ? null : this.columnGroups();
    if (!columns) return this.check(b, nearness ? owner : {}, nearness, false, true, undefined, columnNear) ?? (nearness ? this.check(b, {}, false, false, true) : null);
    // Marks are looked for column by column out from the label's own,
    // nearest first, so that a place is refused at the first column that
    // reaches under it or nearer than its own mark; a side ends at the
    // first column farther along the category axis than that, as every
    // column past it is farther still. Columns thinner than a pixel are
    // read a pixel at a time: a pixel's columns are passed over at once
    // when their marks' extent together stands clear, so that a place
    // costs the same however many columns share a pixel. The axis lines
    // and the marks of no column are few: each is looked at.
    const mine = (m: Mark) => m.category === owner.category && ownsMark(owner, m);
    let ownDistance = Infinity;
    const column = this.byCategory.get(owner.category!) ?? [];
    layoutWork.visits += column.length;
    for (const m of column) if (mine(m)) ownDistance = Math.min(ownDistance, distance(b, m));
    // Nearer than its own mark, by more than a reader could tell apart.
    const limit = nearness && ownDistance - 0.5 > 0 ? ownDistance - 0.5 : 0;
    const verdict = (m: Mark): { mark: string; reason: string } | null => {
      const d = distance(b, m);
      if (d <= 0) return { mark: m.id, reason: `overlaps ${m.id}` };
      if (!m.barrier && !mine(m) && d < limit && (columnNear || m.category !== owner.category)) return { mark: m.id, reason: `is nearer to ${m.id} than to its own mark` };
      return null;
    };
    for (const list of [this.barriers, this.loose, this.wide]) {
      layoutWork.visits += list.length;
      for (const m of list) {
        const found = verdict(m);
        if (found) return found;
      }
    }
    const { groups, groupOf, extents, first, x } = columns;
    const clear = (e: Box) => distance(b, { id: '', box: e, barrier: false }) >= Math.max(limit, 0.01);
    const along = (e: Box) => (x ? Math.max(e.x - (b.x + b.w), b.x - (e.x + e.w), 0) : Math.max(e.y - (b.y + b.h), b.y - (e.y + e.h), 0));
    const home = groupOf[owner.category! - first];
    const open = [true, true];
    for (let k = 0; open[0] || open[1]; k++) {
      for (const side of k === 0 ? [0] : [0, 1]) {
        if (!open[side]) continue;
        const g = groups[side === 0 ? home - k : home + k];
        if (!g) {
          open[side] = false;
          continue;
        }
        layoutWork.visits++;
        if (!g.extent) continue;
        if (k > 0 && along(g.extent) > limit) {
          open[side] = false;
          continue;
        }
        // Every mark of a group, or of a column, is at least as far as
        // their joint extent: none of them is under the place or nearer.
        if (clear(g.extent)) continue;
        for (let c = g.c0; c <= g.c1; c++) {
          const marks = this.byCategory.get(c);
          layoutWork.visits++;
          if (!marks || clear(extents[c - first]!)) continue;
          layoutWork.visits += marks.length;
          for (const m of marks) {
            if (m.barrier) continue;
            const found = verdict(m);
            if (found) return found;
          }
        }
      }
    }
    return null;
  }

  // The first bar or segment of a series other than `own` that a label at
  // `b` would stand over, or that stands nearer to it than `ownDistance`
  // (the gap to the nearest of its own marks) by more than a reader could
  // tell apart; null when there is none. A bracket's label asks it of each
  // place it tries: only the marks within that distance are read, column
  // by column out from the place where the marks are columns, else the
  // cells around it, so a place costs what stands near it, not the chart.
  nearerBar(b: Box, ownDistance: number, own: ReadonlySet<number>): Mark | null {
    const limit = ownDistance - 0.5 > 0 ? ownDistance - 0.5 : 0;
    const found = (m: Mark): boolean => {
      if (!m.fill || m.series === undefined || !(m.series >= 0) || own.has(m.series)) return false;
      const d = distance(b, m);
      return d <= 0 || d < limit;
    };
    layoutWork.visits += this.wide.length;
    for (const m of this.wide) if (found(m)) return m;
    // Every mark of a column, or of a pixel's columns, is at least as far
    // as their joint extent.
    const clear = (e: Box) => distance(b, { id: '', box: e, barrier: false }) >= Math.max(limit, 0.01);
    const columns = this.columnGroups();
    if (columns && finite4(b.x, b.y, b.w, b.h)) {
      const { placed, extents, first, x } = columns;
      const at = x ? b.x + b.w / 2 : b.y + b.h / 2;
      const from = (e: Box) => (x ? Math.min(e.x, e.x + e.w) : Math.min(e.y, e.y + e.h));
      const along = (e: Box) => (x ? Math.max(e.x - (b.x + b.w), b.x - (e.x + e.w), 0) : Math.max(e.y - (b.y + b.h), b.y - (e.y + e.h), 0));
      // The group nearest the place's middle, found by halving: the groups
      // run in one direction along the axis, ascending or descending.
      let home = 0;
      if (placed.length > 1) {
        const rising = from(placed[placed.length - 1].extent!) >= from(placed[0].extent!);
        let lo = 0;
        let hi = placed.length - 1;
        while (lo < hi) {
          layoutWork.visits++;
          const mid = (lo + hi) >> 1;
          if (rising ? from(placed[mid].extent!) < at : from(placed[mid].extent!) > at) lo = mid + 1;
          else hi = mid;
        }
        home = lo;
      }
      const open = [true, true];
      for (let k = 0; open[0] || open[1]; k++) {
        for (const side of k === 0 ? [0] : [0, 1]) {
          if (!open[side]) continue;
          const g = placed[side === 0 ? home - k : home + k];
          if (!g) {
            open[side] = false;
            continue;
          }
          layoutWork.visits++;
          // Past a group farther along the axis than the limit, every group
          // is farther still; the one or two round the middle are read
          // whatever their distance, as the middle may fall between them.
          if (k > 1 && along(g.extent!) > limit) {
            open[side] = false;
            continue;
          }
          if (clear(g.extent!)) continue;
          for (let c = g.c0; c <= g.c1; c++) {
            const marks = this.byCategory.get(c);
            layoutWork.visits++;
            if (!marks || clear(extents[c - first]!)) continue;
            layoutWork.visits += marks.length;
            for (const m of marks) if (found(m)) return m;
          }
        }
      }
      layoutWork.visits += this.loose.length;
      for (const m of this.loose) if (found(m)) return m;
      return null;
    }
    // Not columns (a combo's points among its bars): the cells within the
    // limit of the place, the one under its middle first.
    layoutWork.visits += this.loose.length;
    for (const m of this.loose) if (found(m)) return m;
    const fine = this.fine ?? (this.fine = new Fine(this.marks));
    let hit: Mark | null = null;
    const each = (i: number) => {
      if (hit) return true;
      if (found(this.marks[i])) hit = this.marks[i];
      return hit !== null;
    };
    layoutWork.visits += fine.far.length;
    for (const i of fine.far) if (each(i)) return hit;
    const reach = limit + 1;
    const inWindow = [b.x - reach, b.y - reach, b.x + b.w + reach, b.y + b.h + reach].every((v) => Math.abs(v / CELL) <= COARSE);
    if (!inWindow) {
      layoutWork.visits += this.marks.length;
      for (let i = 0; i < this.marks.length && !hit; i++) each(i);
      return hit;
    }
    const mx = b.x + b.w / 2;
    const my = b.y + b.h / 2;
    fine.visit(mx, my, mx, my, each, () => hit !== null);
    if (!hit) fine.visit(b.x - reach, b.y - reach, b.x + b.w + reach, b.y + b.h + reach, each, () => hit !== null);
    return hit;
  }

  // How wide a box is across the columns it stands in: along the category
  // axis, or its lesser side where the marks are no columns.
  across(b: Box): number {
    const columns = this.columnGroups();
    if (!columns) return Math.min(Math.abs(b.w), Math.abs(b.h));
    return Math.abs(columns.x ? b.w : b.h);
  }

  // The columns in order along the category axis (x when they stand side
  // by side, y when they run down the chart), those that start within one
  // pixel taken together with their marks' joint extent; null when the
  // marks are not columns in order (a scatter's or a line's points, whose
  // categories need not stand apart).
  private columnGroups(): MarkIndex['groups'] {
    if (this.groups !== undefined) return this.groups;
    this.groups = null;
    const keys = [...this.byCategory.keys()];
    if (keys.length < 2 || !keys.every(Number.isInteger)) return null;
    let first = Infinity;
    let last = -Infinity;
    for (const k of keys) {
      first = Math.min(first, k);
      last = Math.max(last, k);
    }
    if (last - first > 4 * keys.length + 64) return null;
    const extents: (Box | null)[] = [];
    for (let c = first; c <= last; c++) {
      const marks = this.byCategory.get(c);
      if (!marks || marks.some((m) => m.circle)) {
        if (marks) return null;
        extents.push(null);
        continue;
      }
      const span = spanOfMarks(marks);
      if (!finite4(span.x, span.y, span.w, span.h)) return null;
      extents.push(span);
    }
    const a = extents.find(Boolean)!;
    const z = [...extents].reverse().find(Boolean)!;
    const x = Math.abs(z.x + z.w / 2 - (a.x + a.w / 2)) >= Math.abs(z.y + z.h / 2 - (a.y + a.h / 2));
    const groups: Group[] = [];
    const groupOf = new Int32Array(extents.length);
    let pixel = NaN;
    extents.forEach((e, i) => {
      const at = e ? Math.floor(x ? e.x : e.y) : pixel;
      let g = groups[groups.length - 1];
      if (!g || at !== pixel) {
        g = { c0: first + i, c1: first + i, extent: null };
        groups.push(g);
        pixel = at;
      }
      g.c1 = first + i;
      if (e) g.extent = g.extent ? union(g.extent, e) : e;
      groupOf[i] = groups.length - 1;
    });
    this.groups = { groups, placed: groups.filter((g) => g.extent), groupOf, extents, first, x };
    return this.groups;
  }


  // The point, not the owner's own, that a leader from `a` to `b` runs
  // through: a total's leader ending on a line's marker, or passing it,
  // reads as pointing at the line's value. Only the marks round the
  // leader are read.
  pointOn(a: { x: number; y: number }, b: { x: number; y: number }, owner: MarkOwner): string | null {
    const hit = (m: Mark) => {
      const c = m.circle;
      if (!c || (m.category === owner.category && ownsMark(owner, m))) return false;
      return distanceToSegment({ x: c.cx, y: c.cy }, [a, b]) <= Math.abs(c.r) + 0.5;
    };
    layoutWork.visits += this.wide.length;
    for (const m of this.wide) if (hit(m)) return m.id;
    const fine = this.fine ?? (this.fine = new Fine(this.marks));
    layoutWork.visits += fine.far.length;
    for (const i of fine.far) if (hit(this.marks[i])) return this.marks[i].id;
    let found: string | null = null;
    fine.visit(Math.min(a.x, b.x) - 1, Math.min(a.y, b.y) - 1, Math.max(a.x, b.x) + 1, Math.max(a.y, b.y) + 1, (i) => {
      layoutWork.visits++;
      if (hit(this.marks[i])) found = this.marks[i].id;
      return found !== null;
    }, () => found !== null);
    return found;
  }

  // How many marks a label at `b` would cover, counted up to `most`: a
  // label that must stand over marks stands over the fewest.
  coverCount(b: Box, most: number): number {
    let count = 0;
    layoutWork.visits += this.wide.length;
    for (const m of this.wide) if (distance(b, m) <= 0 && ++count >= most) return count;
    const fine = this.fine ?? (this.fine = new Fine(this.marks));
    for (const i of fine.far) if (distance(b, this.marks[i]) <= 0 && ++count >= most) return count;
    // Once `most` are counted the rest of the area is left unread: a place
    // over a dense cloud would otherwise read every point under it.
    const counted = () => count >= most;
    fine.visit(b.x - 1, b.y - 1, b.x + b.w + 1, b.y + b.h + 1, (i) => {
      if (distance(b, this.marks[i]) <= 0) count++;
      return count >= most;
    }, counted);
    return Math.min(count, most);
  }

  private check(b: Box, owner: MarkOwner, nearness: boolean, overFills = false, firstFound = false, row?: Row, columnNear = true): { mark: string; reason: string } | null {
    // The nearest own mark, read off the column without gathering a list;
    // asked only whether it covers a mark, no mark is "nearer" than none.
    const column = owner.category === undefined ? undefined : this.byCategory.get(owner.category);
    let ownDistance = nearness ? Infinity : 0;
    layoutWork.visits += column?.length ?? 0;
    for (const m of column ?? []) {
      if (!ownsMark(owner, m)) continue;
      const d = distance(b, m);
      if (d !== d) {
        ownDistance = NaN;
        break;
      }
      if (d < ownDistance) ownDistance = d;
    }
    const mine = (m: Mark) => owner.category !== undefined && m.category !== undefined && sameKey(m.category, owner.category) && ownsMark(owner, m);
    const verdict = (m: Mark): { mark: string; reason: string } | null => {
      if (overFills && m.fill) return null;
      const d = distance(b, m);
      if (d <= 0) return { mark: m.id, reason: `overlaps ${m.id}` };
      // A value in its row is read along the row: a bar of the next row,
      // however near, is not read as its own.
      const inRow = !row || (m.box.y < row[1] - 0.5 && m.box.y + m.box.h > row[0] + 0.5);
      if (!m.barrier && inRow && d < ownDistance - 0.5 && (columnNear || m.category !== owner.category)) return { mark: m.id, reason: `is nearer to ${m.id} than to its own mark` };
      return null;
    };
    layoutWork.visits += this.wide.length;
    for (const m of this.wide) {
      if (mine(m)) continue;
      const found = verdict(m);
      if (found) return found;
    }
    const reach = Math.min(ownDistance, REACH);
    const qx0 = Math.floor((b.x - reach) / CELL);
    const qx1 = Math.floor((b.x + b.w + reach) / CELL);
    const qy0 = Math.floor((b.y - reach) / CELL);
    const qy1 = Math.floor((b.y + b.h + reach) / CELL);
    // A label deep inside its own mark reaches out by less than nothing:
    // no cell is read.
    if (!finite4(qx0, qx1, qy0, qy1) || qx1 < qx0 || qy1 < qy0) return null;
    const fine = this.fine ?? (this.fine = new Fine(this.marks));
    // The winner is the mark first met reading the coarse cells row by row:
    // the least (row, column, order added) of the first cell each shares
    // with the query.
    let best = -1;
    let bestY = 0;
    let bestX = 0;
    // Answers true once no later mark of a cell (they come in the order
    // added) can win: the best so far already stands in the first cell read.
    const consider = (i: number): boolean => {
      if (firstFound) {
        if (best !== -1) return true;
        const m = this.marks[i];
        // Only a mark of the cells `clash` reads, so that both refuse alike.
        if (firstCell(qy0, qy1, fine.y0[i], fine.y1[i]) === null || firstCell(qx0, qx1, fine.x0[i], fine.x1[i]) === null) return false;
        if (mine(m) || !verdict(m)) return false;
        best = i;
        return true;
      }
      if (best !== -1 && i > best && bestY === qy0 && bestX === qx0) return true;
      const fy = firstCell(qy0, qy1, fine.y0[i], fine.y1[i]);
      if (fy === null || (best !== -1 && fy > bestY)) return false;
      const fx = firstCell(qx0, qx1, fine.x0[i], fine.x1[i]);
      if (fx === null) return false;
      if (best !== -1 && (fy === bestY && (fx > bestX || (fx === bestX && i > best)))) return false;
      const m = this.marks[i];
      if (mine(m) || !verdict(m)) return false;
      best = i;
      bestY = fy;
      bestX = fx;
      return false;
    };
    const inWindow = (v0: number, v1: number) => v0 >= -COARSE && v1 <= COARSE;
    if (!inWindow(qx0, qx1) || !inWindow(qy0, qy1)) {
      // Far off any canvas, where distant cells share keys: read every mark.
      layoutWork.visits += this.marks.length;
      for (let i = 0; i < this.marks.length; i++) consider(i);
    } else {
      layoutWork.visits += fine.far.length;
      for (const i of fine.far) consider(i);
      // Only a mark within `limit` of the label can clash with it: one it
      // covers, or one nearer than its own mark (for a circle, its box is
      // then no farther than that either).
      const limit = ownDistance - 0.5 > 0 ? ownDistance - 0.5 : 0;
      const left = Math.max(b.x - limit, qx0 * CELL) - 1;
      const right = Math.min(b.x + b.w + limit, (qx1 + 1) * CELL) + 1;
      const top = Math.max(b.y - limit, qy0 * CELL) - 1;
      const bottom = Math.min(b.y + b.h + limit, (qy1 + 1) * CELL) + 1;
      // Asked for any clashing mark, the cell under the label's middle is
      // read first: a mark listed there stands under the label, where
      // nearly every one listed meets it, while one listed at the area's
      // corner may stand clear of it; in a crowd that corner lists more
      // such marks the more the crowd holds.
      if (firstFound) {
        const mx = Math.min(Math.max(b.x + b.w / 2, left), right);
        const my = Math.min(Math.max(b.y + b.h / 2, top), bottom);
        if (best === -1) fine.visit(mx, my, mx, my, consider, () => best !== -1);
        if (best === -1) fine.visit(left, top, right, bottom, consider, () => best !== -1);
      } else fine.visit(left, top, right, bottom, consider);
    }
    if (best === -1) return null;
    return verdict(this.marks[best]);
  }
}

// The centres of the points whose outline reaches past their centre by
// more than the half pixel `distance` allows (a radius over 0.5), counted
// per raster cell and summed from the top left, so that the count in any
// block of cells is four reads. A cell lies wholly inside a box asked
// about, or is not counted: a centre counted is inside the box.
class Centres {
  private readonly x0: number = 0;
  private readonly y0: number = 0;
  private readonly cell: number = 4;
  private readonly cols: number = 0;
  private readonly rows: number = 0;
  private readonly sums: Int32Array = new Int32Array(0);

  constructor(lists: Mark[][]) {
    const at: number[] = [];
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const list of lists) for (const m of list) {
      const c = m.circle;
      if (!c || !(c.r > 0.5) || !Number.isFinite(c.cx) || !Number.isFinite(c.cy)) continue;
      at.push(c.cx, c.cy);
      minX = Math.min(minX, c.cx);
      minY = Math.min(minY, c.cy);
      maxX = Math.max(maxX, c.cx);
      maxY = Math.max(maxY, c.cy);
    }
    if (!at.length) return;
    // Cells of 4 px, coarser while there would be many more cells than
    // points: filing costs no more than the points do.
    let cell = 4;
    while (((maxX - minX) / cell + 1) * ((maxY - minY) / cell + 1) > 4 * at.length + 4096) cell *= 2;
    const cols = Math.floor((maxX - minX) / cell) + 1;
    const rows = Math.floor((maxY - minY) / cell) + 1;
    const sums = new Int32Array((cols + 1) * (rows + 1));
    for (let k = 0; k < at.length; k += 2) {
      const i = Math.min(cols - 1, Math.floor((at[k] - minX) / cell));
      const j = Math.min(rows - 1, Math.floor((at[k + 1] - minY) / cell));
      sums[(j + 1) * (cols + 1) + i + 1]++;
    }
    for (let j = 1; j <= rows; j++) for (let i = 1; i <= cols; i++) sums[j * (cols + 1) + i] += sums[j * (cols + 1) + i - 1];
    for (let j = 1; j <= rows; j++) for (let i = 1; i <= cols; i++) sums[j * (cols + 1) + i] += sums[(j - 1) * (cols + 1) + i];
    Object.assign(this, { x0: minX, y0: minY, cell, cols, rows, sums });
  }

  any(b: Box): boolean {
    if (!this.cols) return false;
    // Shrunk a hair, so that a centre on a cell's edge, filed by rounding
    // in either cell, is inside the box wherever it was filed.
    const i0 = Math.max(0, Math.ceil((b.x + 0.01 - this.x0) / this.cell));
    const i1 = Math.min(this.cols - 1, Math.floor((b.x + b.w - 0.01 - this.x0) / this.cell) - 1);
    const j0 = Math.max(0, Math.ceil((b.y + 0.01 - this.y0) / this.cell));
    const j1 = Math.min(this.rows - 1, Math.floor((b.y + b.h - 0.01 - this.y0) / this.cell) - 1);
    if (!(i0 <= i1 && j0 <= j1)) return false;
    const w = this.cols + 1;
    const s = this.sums;
    return s[(j1 + 1) * w + i1 + 1] - s[j0 * w + i1 + 1] - s[(j1 + 1) * w + i0] + s[j0 * w + i0] > 0;
  }
}

// Columns that start within one pixel, `c0` to `c1`, and their marks'
// joint extent (none when none of them has a mark).
interface Group {
  c0: number;
  c1: number;
  extent: Box | null;
}

function union(a: Box, b: Box): Box {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}

function sameKey(a: number, b: number): boolean {
  return a === b || (a !== a && b !== b);
}

// The first coarse cell along one axis, from q0 to q1, that shares a key
// with a mark's cells m0..m1 (keys keep 16 bits of a cell's column and row).
function firstCell(q0: number, q1: number, m0: number, m1: number): number | null {
  // A box of negative size is filed under no cell at all.
  if (m1 < m0) return null;
  const off = (((q0 - m0) % 65536) + 65536) % 65536;
  if (off <= m1 - m0) return q0;
  const v = q0 + 65536 - off;
  return v <= q1 ? v : null;
}

// The marks' boxes filed under cells sized to how densely they lie: on a
// chart of ten thousand columns a 64 px cell holds thousands of bars, and
// every clean position would be measured against all of them. Columns and
// rows are sized apart, since bars are thin one way and long the other.
class Fine {
  readonly x0: Int32Array;
  readonly x1: Int32Array;
  readonly y0: Int32Array;
  readonly y1: Int32Array;
  // Marks whose coarse cells lie far out, where keys repeat: read each time.
  readonly far: number[] = [];
  // Marks spanning too many fine cells: read each time, with the far ones.
  private readonly grid: CellGrid;

  constructor(marks: Mark[]) {
    const count = marks.length;
    this.x0 = new Int32Array(count);
    this.x1 = new Int32Array(count);
    this.y0 = new Int32Array(count);
    this.y1 = new Int32Array(count);
    // Each mark's extent: its box, and a circle's own box besides.
    const ex = new Float64Array(count * 4);
    const near: number[] = [];
    for (let i = 0; i < count; i++) {
      const m = marks[i];
      this.x0[i] = Math.floor(m.box.x / CELL);
      this.x1[i] = Math.floor((m.box.x + m.box.w) / CELL);
      this.y0[i] = Math.floor(m.box.y / CELL);
      this.y1[i] = Math.floor((m.box.y + m.box.h) / CELL);
      // A box may come with a negative size (bars thinner than their gap).
      let l = Math.min(m.box.x, m.box.x + m.box.w);
      let t = Math.min(m.box.y, m.box.y + m.box.h);
      let r = Math.max(m.box.x, m.box.x + m.box.w);
      let btm = Math.max(m.box.y, m.box.y + m.box.h);
      if (m.circle) {
        const { cx, cy, r: rad } = m.circle;
        l = Math.min(l, cx - Math.abs(rad));
        t = Math.min(t, cy - Math.abs(rad));
        r = Math.max(r, cx + Math.abs(rad));
        btm = Math.max(btm, cy + Math.abs(rad));
      }
      const ok = finite4(l, t, r, btm) && this.x0[i] >= -COARSE && this.x1[i] <= COARSE && this.y0[i] >= -COARSE && this.y1[i] <= COARSE;
      if (!ok) {
        this.far.push(i);
        continue;
      }
      ex[i * 4] = l;
      ex[i * 4 + 1] = t;
      ex[i * 4 + 2] = r;
      ex[i * 4 + 3] = btm;
      near.push(i);
    }
    const n = near.length;
    if (!n) {
      this.grid = new CellGrid(CELL, CELL, null, count);
      return;
    }
    // About a mark's own size along each axis, coarser while the grid
    // would hold many more cells than there are marks to file.
    const { bounds, meanW, meanH } = extentOf(ex, near);
    // Circles are filed under cells a quarter of their size. A place is
    // refused at the first mark found under it, and a cell as large as the
    // circles lists many whose boxes meet it but whose outlines stand clear
    // of the label, more as they crowd: among a thousand overlapping
    // bubbles a refused place read dozens before the first under it. In
    // cells this fine a circle listed where the label stands nearly always
    // meets it.
    // (The axis lines among them are a few more.)
    let circles = 0;
    for (const i of near) if (marks[i].circle) circles++;
    const fineness = circles >= 0.9 * near.length ? 4 : 1;
    const [cw, ch] = coarsened(Math.min(CELL, Math.max(1, meanW)) / fineness, Math.min(CELL, Math.max(1, meanH)) / fineness, bounds, n);
    const grid = new CellGrid(cw, ch, bounds, count);
    this.grid = grid;
    const spans = new Int32Array(count * 4);
    const filed: number[] = [];
    for (const i of near) {
      const a = grid.col(ex[i * 4]);
      const c = grid.col(ex[i * 4 + 2]);
      const t = grid.row(ex[i * 4 + 1]);
      const d = grid.row(ex[i * 4 + 3]);
      if ((c - a + 1) * (d - t + 1) > 256) {
        this.far.push(i);
        continue;
      }
      spans[i * 4] = a;
      spans[i * 4 + 1] = t;
      spans[i * 4 + 2] = c;
      spans[i * 4 + 3] = d;
      filed.push(i);
    }
    this.far.sort((a, b) => a - b);
    grid.fill(spans, filed);
  }

  // Every filed mark whose extent may meet the area, each once, a cell's
  // marks in the order they were added; `each` answers true to leave the
  // rest of a cell unread.
  visit(left: number, top: number, right: number, bottom: number, each: (i: number) => boolean, done?: () => boolean): void {
    this.grid.visit(left, top, right, bottom, each, done);
  }
}

// The gap between a label's box and a mark: zero or less when they meet
// (a circle by its outline, anything else by its box). Touching edges do
// not count as meeting.
// The box that holds every one of `marks` (boxes may have negative sizes).
export function spanOfMarks(marks: Mark[]): Box {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const m of marks) {
    x0 = Math.min(x0, m.box.x, m.box.x + m.box.w);
    y0 = Math.min(y0, m.box.y, m.box.y + m.box.h);
    x1 = Math.max(x1, m.box.x, m.box.x + m.box.w);
    y1 = Math.max(y1, m.box.y, m.box.y + m.box.h);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

export function distance(b: Box, m: Mark): number {
  if (m.circle) {
    const { cx, cy, r } = m.circle;
    const dx = Math.max(b.x - cx, 0, cx - (b.x + b.w));
    const dy = Math.max(b.y - cy, 0, cy - (b.y + b.h));
    return Math.hypot(dx, dy) - r + 0.5;
  }
  const dx = Math.max(m.box.x - (b.x + b.w), 0, b.x - (m.box.x + m.box.w));
  const dy = Math.max(m.box.y - (b.y + b.h), 0, b.y - (m.box.y + m.box.h));
  if (dx === 0 && dy === 0) {
    // Inside each other's box: how deep, so that an edge shared to half a
    // pixel still reads as touching, not covering.
    const depth = Math.min(b.x + b.w - m.box.x, m.box.x + m.box.w - b.x, b.y + b.h - m.box.y, m.box.y + m.box.h - b.y);
    return depth <= 0.5 ? 0.01 : -depth;
  }
  return Math.hypot(dx, dy);
}
