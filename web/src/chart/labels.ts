// Label placement. Every data label, total and annotation label asks for a
// place with candidate positions in order of preference; labels are placed
// by priority (totals before highlights before the rest), each taking its
// first candidate that stays inside its bounds and clear of everything
// placed before and of the fixed text around the plot. A data label or
// total also keeps to its own mark: it is never placed over another mark or
// an axis line, nor nearer to another mark than to its own (mark_index.ts),
// so a reader never names the wrong bar or point. A label keeps its size:
// one that finds no candidate may stand a little way off its mark on a
// leader (label_leaders.ts), and is otherwise hidden; the scene records
// which candidate won or why the label is hidden.

import { baselineOffset, lineHeight, type FontSpec } from './measure';
import { box, contains, finite4, linePieces, overlaps, type Box, type LabelRecord, type LineNode, type PathNode, type Role, type Scene, type SceneNode, type TextNode } from './scene';
import { MarkIndex, spanOfMarks, type Mark, type MarkOwner } from './mark_index';
import { LEADER_REACH, LeaderSet, farthestLeaderGap, leaderBox, leaderPlaces, leaderSegment, leaderTo, leadersTo, placeName, type LeaderPlace } from './label_leaders';
import { clipSegment, segmentCrossesBox } from './segments';
import { layoutWork } from './work';
import { BoxRuns } from './box_runs';
import { BoxGrid as ValueGrid } from './box_grid';
import { CrowdedRows } from './crowded_rows';

// What the placer needs of a render: the scene it places into, text widths,
// the scale and default ink. The render context provides it.
export interface LabelSurface {
  readonly s: number;
  readonly scene: Scene;
  width(text: string, font: FontSpec): number;
  ink(colour: string, ratio: 3 | 4.5): string;
  add<T extends SceneNode>(node: T): T;
}

// The size of a label's lines set in `font`: its widest line by the lines'
// height. The placer fits candidates by it; renderers that decide ahead of
// the placer whether a label can fit use it too, so both agree.
export function textBlockSize(ctx: Pick<LabelSurface, 'width'>, lines: readonly string[], font: FontSpec): { w: number; h: number } {
  let w = 0;
  for (const line of lines) w = Math.max(w, ctx.width(line, font));
  return { w, h: lineHeight(font) * lines.length };
}

export interface Candidate {
  name: string; // "inside", "above", "below", "right", "left", "outside", ...
  // The anchor point and how the text hangs off it.
  x: number;
  y: number;
  align: 'start' | 'middle' | 'end';
  valign: 'top' | 'middle' | 'bottom';
  within?: Box; // the label must stay inside this box (a segment for "inside")
  // Why a place past `within` is refused, where `within` is not the mark
  // (a scatter point's room clear of the axes' numbers).
  withinWhy?: string;
  color?: string;
  halo?: string | null; // null: no halo here even if the label has one
  // A box of this colour behind the text here (a level's label standing
  // over the bars its line crosses), where the label has none elsewhere.
  background?: string;
  // Room around the text within that box, where the label has none
  // elsewhere: its glyphs do not touch the box's edge.
  padding?: number;
  leader?: { x1: number; y1: number; x2: number; y2: number; x3?: number; y3?: number };
  // A haloed label (a line's) may stand here over bars: their fills are no
  // obstacle to it.
  overFills?: boolean;
  // Marks drawn with the label when it stands here, under it: a bracket's
  // arrow on the side of its bar where its label found a place.
  marks?: SceneNode[];
  // The row a value of horizontal bars reads in, as the rows' names do:
  // the label takes the box of its glyphs (its line less `inset` above and
  // below), which must stay within its bar's share of the row (`top` to
  // `bottom`); a mark outside the category's row (`band`) is never read as
  // nearer to it than its own bar.
  row?: { top: number; bottom: number; inset: number; band: readonly [number, number] };
  // A value past its mark's end may stand here over a line that passes
  // behind values (a reference line): the line is broken under its glyphs
  // (`cutLines`), where a value moved off its bar's end for it would leave
  // a reader looking for it.
  overLines?: boolean;
  // Over such a line, the value keeps the line off its middle (a line's
  // value beside its marker, which has places a little farther out).
  offMiddle?: boolean;
  // A stack's total may stand here over a line's path (not its markers) on
  // its halo: it stays on its stack rather than go off it on a leader.
  overPaths?: boolean;
  // A line's end value may stand here over its own line's path (this id),
  // on its halo, where its marker stands at the plot's edge against the
  // axis's numbers and the line fills every place clear of it.
  overPath?: string;
  // A total's place past a line's marker at its stack's end, taken where
  // none short of the marker is free: its renderer's own test (`refuse`,
  // which keeps it short of the line's value) is not asked here.
  pastLine?: boolean;
}

export interface LabelRequest {
  id: string;
  role: Role;
  text: string;
  font: FontSpec;
  color: string;
  priority: number;
  candidates: Candidate[];
  // Places tried after `candidates`, worked out only as they are asked
  // for, given why each of `candidates` was refused: a reference line's
  // places along it, however many columns it crosses; a scatter point's
  // places off its corners, only where the axes' numbers refused a side.
  further?: (tried: readonly { candidate: string; result: string }[]) => Iterable<Candidate>;
  // The label has no mark of its own and no halo (a reference line's): it
  // stands clear of every mark, where its text is read on the background.
  clearOfMarks?: boolean;
  halo?: string;
  background?: string;
  padding?: number; // around the text when it has a background
  // The caller set this label's text (a point singled out by name): it
  // ranks after totals and annotations, before every other data label,
  // and when marks take its places it stands over them rather than hide.
  named?: boolean;
  // Where the label may stand on a leader (the canvas when not set).
  leaderWithin?: Box;
  data?: TextNode['data'];
  // Names a group whose optional labels are drawn all or none (a series'
  // labels beyond its last point and extremes).
  optionalIn?: string;
  // Of such a group, a series' two end values: one left out leaves the
  // other out too, and both are reported hidden (not dropped unlisted as
  // optional labels are).
  pairedEnds?: boolean;
  // Names a group whose labels (a series' values) stand in one place
  // relative to their marks: the first of their candidates (by position
  // in the list) that all but a few labels of the group can take, else
  // the one the most can take. A label moves off it only where that place
  // is taken, to its next candidate in the list's order.
  sameIn?: string;
  // Places where this label would be read as another mark's value (just
  // past a bar's end).
  notIn?: ValueSpot[];
  // A node drawn only to tie this label to its point (a long line's
  // marker): taken out of the scene when the label is not drawn.
  marker?: string;
  // A label that says a number of a measure: its text is printed again
  // once the placer knows which labels of the measure it draws.
  reprint?: Reprint;
  // Its renderer's own test of a place: why the label may not stand
  // there, or null (a bracket's label keeps nearer its own bars than any
  // other series' bar), asked of the marks as filed for the placer. Not
  // asked at a place whose candidate stands over the bars (`overFills`).
  refuse?: (b: Box, marks: () => MarkIndex) => string | null;
  // Placed before the values, it takes a place where a data label or total
  // would first stand only when none of its other places is free: a
  // bracket's figure moves aside before it pushes a value off its mark.
  yieldToValues?: boolean;
  // Marks drawn when the label finds no place (its candidates' `marks`
  // are drawn with it otherwise).
  marksIfHidden?: SceneNode[];
  // The row of values it is of (crowded_rows.ts), and whether that row's
  // rule keeps it where most of the row is hidden.
  crowdRow?: string;
  crowdKept?: boolean;
  // Places on a leader off its mark for its text `width` wide, worked out
  // and tried only where its row is crowded and the row's rule keeps it
  // (a column's value raised above its taller neighbours).
  crowdPlaces?: (width: number) => Candidate[];
  // Those places are tried before its own (a value of a stair, which
  // the other values of its category stand on).
  crowdFirst?: boolean;
}

// Where a reader looks for a mark's value.
export interface ValueSpot {
  box: Box;
  mark: string;
}

// The labels of one measure (the values read against one axis, the shares
// of a 100 % chart) print one count of decimals, chosen from the values
// whose labels are drawn: a label left out, say of a part too thin for it,
// does not force decimals onto the others. `decide` makes the printing of
// the measure from the values of its labels; each label prints itself by it.
export interface LabelMeasure<V = unknown, D = unknown> {
  decide(values: V[]): D;
}

export interface Reprint<V = unknown, D = unknown> {
  measure: LabelMeasure<V, D>;
  value: V;
  text(decision: D): string;
  // The decision its text was printed by: decided again the same, the
  // text stands as it is, not printed again to be compared.
  printedBy?: D;
}

export interface Attempt {
  tried: { candidate: string; result: string }[];
  lines: string[];
  place?: { c: Candidate; font: FontSpec; b: Box; pad: number };
  // A named label hidden: the label that holds the place it would take.
  lostTo?: string;
  // Refused its own places, it may yet stand on a leader: tried once every
  // label of its rank has tried its own places.
  leadable?: boolean;
  size?: { w: number; h: number };
}

const GAP = 1;
// A halo's width (svg.ts draws it 3 px across, half outside the glyphs).
const HALO = 3;
const OWN_MARK_TOO_SMALL = 'does not fit inside its mark';
export const TALLER_THAN_ROW = 'taller than its row';
// Named labels rank here: below annotations (90) and totals (100), above
// every other data label (a line's extremes over bars rank 85).
const NAMED_PRIORITY = 86;
// Fixed obstacles that are marks, not text: a named label may stand over
// them (with its halo) when nothing else is free.
const MARK_OBSTACLE = /^(point|line|connector|annotation|cut):/;

// What the placer asks of a set of boxes: the id of the first one a box
// would touch.
type BoxLookup = { first(b: Box, gap: number): string | undefined };

// A uniform grid over the boxes placed so far, so that a label is checked
// only against its neighbours: with thousands of labels (a long line chart)
// checking every placed box made placement quadratic. `first` answers the
// id of the box that was added earliest among those that overlap, exactly
// as a scan in order would, so placements do not depend on the index.
export class BoxGrid {
  private readonly cells = new Map<number, number[]>();
  private readonly items: { id: string; box: Box }[] = [];
  // Boxes too large (or not finite) to file under cells: checked every time.
  private readonly wide: number[] = [];

  constructor(private readonly cell = 48) {}

  add(id: string, b: Box): void {
    const index = this.items.length;
    this.items.push({ id, box: b });
    const span = this.span(b, 0);
    if (!span) {
      this.wide.push(index);
      return;
    }
    for (let cy = span.y0; cy <= span.y1; cy++) {
      for (let cx = span.x0; cx <= span.x1; cx++) {
        const key = this.key(cx, cy);
        const list = this.cells.get(key);
        if (list) list.push(index);
        else this.cells.set(key, [index]);
      }
    }
  }

  first(b: Box, gap: number): string | undefined {
    let best = -1;
    for (const index of this.wide) {
      layoutWork.visits++;
      if ((best === -1 || index < best) && overlaps(this.items[index].box, b, gap)) best = index;
    }
    // The cells are worked out here rather than by `span`: a label's every
    // candidate asks, and an object for each answer is garbage to collect.
    const x0 = Math.floor((b.x - gap) / this.cell);
    const y0 = Math.floor((b.y - gap) / this.cell);
    const x1 = Math.floor((b.x + b.w + gap) / this.cell);
    const y1 = Math.floor((b.y + b.h + gap) / this.cell);
    if (!filedSpan(x0, y0, x1, y1)) {
      for (let index = 0; index < this.items.length && (best === -1 || index < best); index++) {
        layoutWork.visits++;
        if (overlaps(this.items[index].box, b, gap)) best = index;
      }
    } else {
      for (let cy = y0; cy <= y1; cy++) {
        for (let cx = x0; cx <= x1; cx++) {
          const list = this.cells.get(this.key(cx, cy));
          if (!list) continue;
          // A cell lists its boxes in the order they were added: its first
          // overlapping box is its earliest, and boxes past the best so far
          // cannot win. A dense cell (a long line's chain) is left early.
          for (const index of list) {
            if (best !== -1 && index >= best) break;
            layoutWork.visits++;
            if (overlaps(this.items[index].box, b, gap)) {
              best = index;
              break;
            }
          }
        }
      }
    }
    return best === -1 ? undefined : this.items[best].id;
  }

  // The first box (in no set order) meeting `b` that `hit` also accepts:
  // a leader asks which labels its line runs through.
  some(b: Box, hit: (item: { id: string; box: Box }) => boolean): { id: string; box: Box } | undefined {
    for (const index of this.wide) if (hit(this.items[index])) return this.items[index];
    const span = this.span(b, 0);
    if (!span) return this.items.find((item) => overlaps(item.box, b) && hit(item));
    for (let cy = span.y0; cy <= span.y1; cy++) {
      for (let cx = span.x0; cx <= span.x1; cx++) {
        for (const index of this.cells.get(this.key(cx, cy)) ?? []) {
          layoutWork.visits++;
          const item = this.items[index];
          if (overlaps(item.box, b) && hit(item)) return item;
        }
      }
    }
    return undefined;
  }

  // The cells a box (grown by `gap`) touches, or null when it is not finite
  // or would cover too many cells to be worth filing.
  private span(b: Box, gap: number): { x0: number; y0: number; x1: number; y1: number } | null {
    const x0 = Math.floor((b.x - gap) / this.cell);
    const y0 = Math.floor((b.y - gap) / this.cell);
    const x1 = Math.floor((b.x + b.w + gap) / this.cell);
    const y1 = Math.floor((b.y + b.h + gap) / this.cell);
    return filedSpan(x0, y0, x1, y1) ? { x0, y0, x1, y1 } : null;
  }

  private key(cx: number, cy: number): number {
    // Cells far outside any canvas share keys; the overlap test decides.
    return ((cy & 0xffff) << 16) | (cx & 0xffff);
  }
}

// Whether a box's cells, x0..x1 by y0..y1, are filed: finite, and not so
// many that checking the box every time is cheaper.
function filedSpan(x0: number, y0: number, x1: number, y1: number): boolean {
  return finite4(x0, y0, x1, y1) && x1 >= x0 && y1 >= y0 && (x1 - x0 + 1) * (y1 - y0 + 1) <= 256;
}

// The fixed boxes labels keep clear of, filed once all of them are known:
// a long line leaves a chain of hundreds of thousands of small boxes, so
// they are kept in flat lists; runs of them in order along an axis (such a
// chain, a bridge's connectors) are searched as runs (box_runs.ts), the
// rest filed under cells of one dense grid, each cell's boxes in the order
// they were added. `first` answers what a scan in
// order answers, as BoxGrid's does.
export class FixedBoxes {
  private readonly ids: string[] = [];
  private readonly xs: number[] = [];
  private readonly ys: number[] = [];
  private readonly ws: number[] = [];
  private readonly hs: number[] = [];
  private grid: { cell: number; cx0: number; cy0: number; cols: number; rows: number; starts: Int32Array; items: Int32Array; wide: number[]; runs: BoxRuns } | null = null;

  add(id: string, b: Box): void {
    this.ids.push(id);
    this.xs.push(b.x);
    this.ys.push(b.y);
    this.ws.push(b.w);
    this.hs.push(b.h);
    this.grid = null;
  }

  get size(): number {
    return this.ids.length;
  }

  // `from`: only boxes added from that one on count.
  first(b: Box, gap: number, from = 0): string | undefined {
    const grid = this.grid ?? (this.grid = this.file());
    const { cell, cx0, cy0, cols, rows, starts, items } = grid;
    const l = b.x - gap;
    const t = b.y - gap;
    const r = b.x + b.w + gap;
    const btm = b.y + b.h + gap;
    let best = -1;
    for (const i of grid.wide) if (i >= from && (best === -1 || i < best) && this.meets(i, l, t, r, btm)) best = i;
    best = grid.runs.first(l, t, r, btm, best, from);
    const x0 = Math.floor(l / cell) - cx0;
    const y0 = Math.floor(t / cell) - cy0;
    const x1 = Math.floor(r / cell) - cx0;
    const y1 = Math.floor(btm / cell) - cy0;
    if (!finite4(x0, y0, x1, y1) || x1 < x0 || y1 < y0) {
      for (let i = from; i < this.ids.length && (best === -1 || i < best); i++) if (this.meets(i, l, t, r, btm)) best = i;
    } else {
      // Boxes filed under cells lie wholly inside the grid: the part of the
      // query outside it holds none of them.
      const ca = Math.max(0, x0);
      const cb = Math.max(0, y0);
      const cc = Math.min(cols - 1, x1);
      const cd = Math.min(rows - 1, y1);
      // The cell under the query's middle first: over a crowd of small
      // boxes (a cloud of points) nearly every box listed there meets the
      // query, and the earliest found there leaves the other cells little
      // to read before it. The answer is the earliest of all the same.
      const mx = Math.floor((b.x + b.w / 2) / cell) - cx0;
      const my = Math.floor((b.y + b.h / 2) / cell) - cy0;
      const middle = mx >= ca && mx <= cc && my >= cb && my <= cd ? my * cols + mx : -1;
      if (middle >= 0) best = this.earliestIn(starts, items, middle, best, l, t, r, btm, from);
      for (let cy = cb; cy <= cd; cy++) {
        for (let cx = ca; cx <= cc; cx++) {
          const at = cy * cols + cx;
          if (at !== middle) best = this.earliestIn(starts, items, at, best, l, t, r, btm, from);
        }
      }
    }
    return best === -1 ? undefined : this.ids[best];
  }

  // The earliest box of cell `at` before `best` (when not -1) meeting the
  // area, else `best`: a cell lists its boxes in the order they were added.
  private earliestIn(starts: Int32Array, items: Int32Array, at: number, best: number, l: number, t: number, r: number, btm: number, from: number): number {
    layoutWork.visits++;
    for (let k = starts[at]; k < starts[at + 1]; k++) {
      const i = items[k];
      if (best !== -1 && i >= best) break;
      if (i < from) continue;
      if (this.meets(i, l, t, r, btm)) return i;
    }
    return best;
  }

  // Whether box `i` meets the open area l < x < r, t < y < btm.
  private meets(i: number, l: number, t: number, r: number, btm: number): boolean {
    layoutWork.visits++;
    return this.xs[i] < r && l < this.xs[i] + this.ws[i] && this.ys[i] < btm && t < this.ys[i] + this.hs[i];
  }

  // Cells sized to the number of boxes; a box not finite, spanning too many
  // cells or lying far off the canvas is checked on every query instead.
  private file(): NonNullable<FixedBoxes['grid']> {
    const count = this.ids.length;
    const finite = (i: number) => finite4(this.xs[i], this.ys[i], this.ws[i], this.hs[i]) && this.ws[i] >= 0 && this.hs[i] >= 0;
    const runs = new BoxRuns({ xs: this.xs, ys: this.ys, ws: this.ws, hs: this.hs }, count, finite);
    let gridded = 0;
    for (let i = 0; i < count; i++) if (!runs.holds(i)) gridded++;
    const cell = gridded > 50_000 ? 8 : gridded > 5_000 ? 16 : 48;
    const spans = new Int32Array(count * 4);
    const filed = new Uint8Array(count);
    const inRun = new Uint8Array(count);
    let cx0 = Infinity;
    let cy0 = Infinity;
    let cx1 = -Infinity;
    let cy1 = -Infinity;
    for (let i = 0; i < count; i++) {
      const x0 = Math.floor(this.xs[i] / cell);
      const y0 = Math.floor(this.ys[i] / cell);
      const x1 = Math.floor((this.xs[i] + this.ws[i]) / cell);
      const y1 = Math.floor((this.ys[i] + this.hs[i]) / cell);
      // In a run: neither under a cell nor read on every query.
      if (runs.holds(i)) {
        inRun[i] = 1;
        continue;
      }
      if (!finite4(x0, y0, x1, y1) || x1 < x0 || y1 < y0 || (x1 - x0 + 1) * (y1 - y0 + 1) > 256) continue;
      // Far off any canvas (a sane one is some thousands of pixels).
      if (x0 < -4096 || y0 < -4096 || x1 > 4096 || y1 > 4096) continue;
      filed[i] = 1;
      spans[i * 4] = x0;
      spans[i * 4 + 1] = y0;
      spans[i * 4 + 2] = x1;
      spans[i * 4 + 3] = y1;
      cx0 = Math.min(cx0, x0);
      cy0 = Math.min(cy0, y0);
      cx1 = Math.max(cx1, x1);
      cy1 = Math.max(cy1, y1);
    }
    const wide: number[] = [];
    for (let i = 0; i < count; i++) if (!filed[i] && !inRun[i]) wide.push(i);
    if (cx0 === Infinity) return { cell, cx0: 0, cy0: 0, cols: 0, rows: 0, starts: new Int32Array(1), items: new Int32Array(0), wide, runs };
    const cols = cx1 - cx0 + 1;
    const rows = cy1 - cy0 + 1;
    // Counted, then filled in the order the boxes were added.
    const starts = new Int32Array(cols * rows + 1);
    const each = (i: number, visit: (at: number) => void) => {
      for (let cy = spans[i * 4 + 1]; cy <= spans[i * 4 + 3]; cy++)
        for (let cx = spans[i * 4]; cx <= spans[i * 4 + 2]; cx++) visit((cy - cy0) * cols + (cx - cx0));
    };
    for (let i = 0; i < count; i++) if (filed[i]) each(i, (at) => starts[at + 1]++);
    for (let at = 0; at < cols * rows; at++) starts[at + 1] += starts[at];
    const items = new Int32Array(starts[cols * rows]);
    const next = starts.slice(0, cols * rows);
    for (let i = 0; i < count; i++) if (filed[i]) each(i, (at) => (items[next[at]++] = i));
    return { cell, cx0, cy0, cols, rows, starts, items, wide, runs };
  }
}

// Labels recorded hidden in bulk, kept in columns until the scene's labels
// are read: a stack of 200,000 parts too thin for their values would
// otherwise keep a record and an id for each of them, in a page that
// never reads them unless asked to explain or check the chart.
interface HiddenRun {
  before: number; // how many records were kept before the run's first
  idOf: (key: number) => string;
  keys: number[];
  texts: string[];
  fontSize: number;
  shared: Pick<LabelRecord, 'reason' | 'tried'>;
  row?: string; // the row of values its labels are of (crowded_rows.ts)
}

export class LabelPlacer {
  private requests: LabelRequest[] = [];
  private readonly obstacles = new FixedBoxes();
  // The marks as filed for the labels being placed, for a renderer's own
  // test of a place (`refuse`).
  private marksNow: (() => MarkIndex) | null = null;
  // Lines a value past its mark's end may stand over (reference lines):
  // obstacles to every other label and place.
  private readonly crossable = new FixedBoxes();
  private readonly crossLines: { id: string; box: Box }[] = [];
  // The paths of a chart's lines, which a total may stand over; each
  // line's boxes follow one another, from its first to one past its last
  // (`pathSpans`), so a line's end value may stand over its own alone.
  private readonly paths = new FixedBoxes();
  private readonly pathSpans = new Map<string, { start: number; end: number }>();
  // The fixed text alone: a leader never runs through it.
  private readonly texts = new BoxGrid();
  private order = 0;
  private readonly hiddenFor = new Map<string, Pick<LabelRecord, 'reason' | 'tried'>>();
  private readonly runs: HiddenRun[] = [];
  private lastHidden: { candidate: string; result: string; shared: Pick<LabelRecord, 'reason' | 'tried'> } | null = null;
  // Data labels and totals hidden for any reason, a part too thin for its
  // label left out by rule included: a reader then needs the value axis to
  // read those marks by.
  private missing = 0;
  // Labels drawn: with none, no line is broken and the scene is not read.
  private placedText = 0;
  // The rows of values, for the rule a crowded one keeps.
  readonly crowds = new CrowdedRows();

  constructor(private readonly ctx: LabelSurface) {}

  get askedForHidden(): boolean {
    return this.missing > 0;
  }

  request(r: LabelRequest): void {
    // Named labels keep their renderer's order among themselves.
    const priority = r.named ? NAMED_PRIORITY + r.priority / 1000 : r.priority;
    // A named label is drawn on its own merit, never all or none with a
    // line's optional labels.
    // The copy is made as the request came and then changed in place: a
    // spread that also overrides its fields leaves the engine's fast copy.
    const kept = { ...r };
    kept.priority = priority - this.order++ * 1e-6;
    if (r.named && kept.optionalIn !== undefined) kept.optionalIn = undefined;
    if (r.crowdRow !== undefined) this.crowds.counted(r.crowdRow);
    this.requests.push(kept);
  }

  // A label its renderer knows cannot take its only candidate, recorded as
  // hidden exactly as placing it would record it, without measuring or
  // placing it: a stack of thousands of columns has hundreds of thousands
  // of parts far too thin for a line of text. Coming by the hundred
  // thousand with one reason, they share its text and their one try, and
  // are kept in columns until the scene's labels are read: `idOf` names a
  // label by its renderer's `key` then. One function for all the labels of
  // a run, which stays in the order they came in.
  hiddenByKey(idOf: (key: number) => string, key: number, text: string, fontSize: number, candidate: string, result: string, row?: string): void {
    this.missing++;
    if (row !== undefined) this.crowds.counted(row);
    const shared = this.sharedHidden(candidate, result);
    const before = this.ctx.scene.labels.length;
    let run = this.runs[this.runs.length - 1];
    if (!run || run.before !== before || run.idOf !== idOf || run.fontSize !== fontSize || run.shared !== shared || run.row !== row) {
      run = { before, idOf, keys: [], texts: [], fontSize, shared, row };
      this.runs.push(run);
    }
    run.keys.push(key);
    run.texts.push(text);
  }

  private sharedHidden(candidate: string, result: string): Pick<LabelRecord, 'reason' | 'tried'> {
    // Labels come by the hundred thousand with the same reason: the last
    // one's is taken without making a key to look it up by.
    const last = this.lastHidden;
    if (last && last.candidate === candidate && last.result === result) return last.shared;
    const key = `${candidate}\u0000${result}`;
    let shared = this.hiddenFor.get(key);
    if (!shared) this.hiddenFor.set(key, (shared = { reason: `hidden: ${result}`, tried: Object.freeze([Object.freeze({ candidate, result })]) }));
    this.lastHidden = { candidate, result, shared };
    return shared;
  }

  // Once the scene is built: its labels read as one list, the records kept
  // in columns made in their places the first time it is read.
  deferHidden(): void {
    if (!this.runs.length) return;
    const { scene } = this.ctx;
    const kept = scene.labels;
    const runs = this.runs.splice(0);
    const settle = (labels: LabelRecord[]) =>
      Object.defineProperty(scene, 'labels', { value: labels, writable: true, enumerable: true, configurable: true });
    Object.defineProperty(scene, 'labels', {
      enumerable: true, configurable: true,
      get: () => {
        const all: LabelRecord[] = [];
        let k = 0;
        for (const run of runs) {
          while (k < run.before) all.push(kept[k++]);
          const { tried } = run.shared;
          const remedy = this.crowds.remedyFor(run.row);
          const reason = remedy ? `${run.shared.reason}; ${remedy}` : run.shared.reason;
          for (let i = 0; i < run.keys.length; i++) {
            all.push({ id: run.idOf(run.keys[i]), text: run.texts[i], placed: false, candidate: null, reason, tried, fontSize: run.fontSize });
          }
        }
        while (k < kept.length) all.push(kept[k++]);
        settle(all);
        return all;
      },
      set: (labels: LabelRecord[]) => settle(labels),
    });
  }

  // Fixed text (axis labels, titles, legend) that labels must keep clear of;
  // `valuesCross`: a line values may stand over at their marks' ends.
  obstacle(id: string, b: Box, valuesCross = false): void {
    if (valuesCross) {
      this.crossable.add(id, b);
      this.crossLines.push({ id, box: b });
      return;
    }
    if (id.startsWith('line:')) {
      const span = this.pathSpans.get(id);
      if (span) span.end = this.paths.size + 1;
      else this.pathSpans.set(id, { start: this.paths.size, end: this.paths.size + 1 });
      this.paths.add(id, b);
      return;
    }
    this.obstacles.add(id, b);
    if (!MARK_OBSTACLE.test(id)) this.texts.add(id, b);
  }

  private boxFor(c: Candidate, w: number, h: number, pad: number): Box {
    const W = w + 2 * pad;
    const H = h + 2 * pad;
    const x = c.align === 'start' ? c.x : c.align === 'middle' ? c.x - W / 2 : c.x - W;
    const y = c.valign === 'top' ? c.y : c.valign === 'middle' ? c.y - H / 2 : c.y - H;
    if (c.row) return box(x, y + c.row.inset, W, Math.max(0, H - 2 * c.row.inset));
    return box(x, y, W, H);
  }

  placeAll(bounds: Box): void {
    const sorted = [...this.requests].sort((a, b) => b.priority - a.priority);
    this.requests = [];
    // Printed first from every label of its measure that asks for a place;
    // printed again from those that found one, and placed again if that
    // changed a text. Labels left out the first time stay out: printed
    // with fewer decimals, a small value could read as none.
    const measures = reprintMeasures(sorted);
    for (const [measure, members] of measures) reprintAll(measure, members);
    // Filed when a label first needs it (a chart of 200,000 bars whose
    // labels are all known not to fit never asks), and once: the marks do
    // not change while labels are decided, however many times they are.
    let filed: MarkIndex | null = null;
    const marks = () => (filed ??= MarkIndex.fromScene(this.ctx.scene.nodes));
    this.marksNow = marks;
    let decided = this.decide(sorted, bounds, null, marks);
    // Rows most of whose values are hidden keep their rule (crowded_rows.ts).
    const leftOut = new Map<LabelRequest, Attempt>();
    decided = this.crowds.thin(sorted, decided, leftOut, (out) => this.decide(sorted, bounds, out, marks));
    const changed: LabelRequest[] = [];
    for (const [measure, members] of measures) {
      const shown = members.filter((r) => decided.get(r)?.place);
      if (shown.length < members.length && reprintAll(measure, shown)) changed.push(...members);
    }
    if (changed.length) {
      const keep = new Map<LabelRequest, Attempt>(leftOut);
      // A label of an optional group not drawn stands as no place, so that
      // its group is not drawn this time either.
      for (const r of changed) if (!decided.get(r)?.place) keep.set(r, decided.get(r) ?? { tried: [], lines: [] });
      decided = this.decide(sorted, bounds, keep, marks);
    }
    const placed = new BoxGrid();
    const unmarked = new Set<string>();
    for (const r of sorted) {
      const attempt = decided.get(r);
      if (attempt) this.commit(r, attempt, placed);
      if (r.marker !== undefined && !attempt?.place) unmarked.add(r.marker);
    }
    // A marker with no value beside it is a dot that says nothing.
    if (unmarked.size) this.ctx.scene.nodes = this.ctx.scene.nodes.filter((n) => !unmarked.has(n.id));
    this.cutLines();
  }

  // Breaks each line that passes behind values where a value's glyphs
  // stand on it, and a digit's width either side along it: a dash ending
  // at a figure reads as its sign, one through it strikes it out.
  private cutLines(): void {
    // Most charts draw no such line and gather nothing: a list of 80,000
    // values made for none is garbage their draws would leave behind. The
    // rest read the scene once, whatever the number of lines: 200 brackets
    // draw 400 of them over 200,000 bars, and a pass for each line's
    // casing or values cost seconds.
    // Gridlines break under the same texts: a light rule through a figure
    // strikes it out as a reference line would.
    const nodes = this.ctx.scene.nodes;
    if (!this.placedText || !nodes.some(breaksUnderText)) return;
    layoutWork.scenePasses++;
    const lines: LineNode[] = [];
    const values: TextNode[] = [];
    const casings = new Map<string, PathNode>();
    for (const n of nodes) {
      if (breaksUnderText(n)) lines.push(n as LineNode);
      else if (n.kind === 'text' && (n.role === 'dataLabel' || n.role === 'total' || n.role === 'annotationLabel')) values.push(n);
      else if (n.kind === 'path' && n.id.endsWith(':casing') && !casings.has(n.id)) casings.set(n.id, n);
    }
    if (!values.length) return;
    // Filed once: each line reads only the values beside it.
    const filed = ValueGrid.ofBoxes(values.map((t) => t.box));
    const gapsOf = (line: Pick<LineNode, 'x1' | 'y1' | 'x2' | 'y2' | 'strokeWidth'>, owner: string): [number, number][] => {
      const length = Math.hypot(line.x2 - line.x1, line.y2 - line.y1);
      if (!(length > 0)) return [];
      const haloed = line.strokeWidth / 2 + HALO / 2;
      const gaps: [number, number][] = [];
      const [l, r] = line.x1 <= line.x2 ? [line.x1, line.x2] : [line.x2, line.x1];
      const [t, b] = line.y1 <= line.y2 ? [line.y1, line.y2] : [line.y2, line.y1];
      filed.visit(l - haloed, t - haloed, r + haloed, b + haloed, (i) => {
        const v = values[i];
        const at = v.box;
        // An annotation's figure on its background breaks a line where the
        // box itself meets it (a box grazing the line is met too: the check
        // reads the line through it); a reference line's own level stands
        // beside its line and never breaks it.
        if (v.role === 'annotationLabel' && v.id.startsWith(`${owner}:`)) return;
        const reach = v.role === 'annotationLabel' ? 0 : haloed;
        const run = clipSegment([{ x: line.x1, y: line.y1 }, { x: line.x2, y: line.y2 }], at.x - reach, at.y - reach, at.x + at.w + reach, at.y + at.h + reach);
        if (!run) return;
        const margin = this.ctx.width('0', v.font);
        gaps.push([Math.max(0, run[0] * length - margin), Math.min(length, run[1] * length + margin)]);
      });
      gaps.sort((a, b) => a[0] - b[0]);
      const merged: [number, number][] = [];
      for (const g of gaps) {
        const last = merged[merged.length - 1];
        if (last && g[0] <= last[1]) last[1] = Math.max(last[1], g[1]);
        else merged.push([g[0], g[1]]);
      }
      return merged;
    };
    for (const line of lines) {
      const gaps = gapsOf(line, line.id);
      if (gaps.length) line.gaps = gaps;
      // Its casing over the bars, runs along the line, is broken with it.
      const casing = casings.get(`${line.id}:casing`);
      if (!casing || !gaps.length) continue;
      let d = '';
      for (const [, x, y, way, to] of casing.d.matchAll(/M(-?[\d.e+-]+),(-?[\d.e+-]+)([HV])(-?[\d.e+-]+)/g)) {
        const run = { x1: Number(x), y1: Number(y), x2: way === 'H' ? Number(to) : Number(x), y2: way === 'V' ? Number(to) : Number(y), strokeWidth: casing.strokeWidth ?? 1 };
        const piece = { ...run, kind: 'line', gaps: gapsOf(run, line.id) } as LineNode;
        for (const [a, b] of linePieces(piece)) d += way === 'H' ? `M${a.x},${a.y}H${b.x}` : `M${a.x},${a.y}V${b.y}`;
      }
      casing.d = d;
    }
  }

  // Where each label goes, in the order of priority, without placing any.
  // `kept` are attempts already made that stand as they are. A label of an
  // optional group that is not drawn is not listed.
  private decide(sorted: LabelRequest[], bounds: Box, kept: Map<LabelRequest, Attempt> | null, marks: () => MarkIndex): Map<LabelRequest, Attempt> {
    const placed = new BoxGrid();
    const fixed = this.obstacles;
    const leaders = new LeaderSet();
    // The places where the values would first stand, filed when a label
    // that yields to them first asks.
    let homes: BoxGrid | null = null;
    const valueHomes = () => (homes ??= this.valueHomes(sorted));
    const attemptOf = (r: LabelRequest, grids: BoxLookup[]) => {
      const before = kept?.get(r);
      if (before) return before;
      if (r.yieldToValues) {
        const aside = this.attempt(r, bounds, [...grids, valueHomes()], marks, leaders);
        if (aside.place) return aside;
      }
      return this.attempt(r, bounds, grids, marks, leaders);
    };
    // Labels waiting for a leader, with the rank they wait at: a label of
    // one rank does not take on its leader the place where another of that
    // rank would stand beside its own mark.
    let waiting: LabelRequest[] = [];
    let waitingRank = 0;
    const lead = () => {
      for (const r of waiting) take(r, this.lead(r, out.get(r)!, bounds, [placed, fixed, reserved], marks, leaders));
      waiting = [];
    };
    // A group's optional labels are placed all together or not at all, so
    // that a series never shows a random-looking subset of its points.
    const groups = new Map<string, LabelRequest[]>();
    for (const r of sorted) {
      if (r.optionalIn === undefined) continue;
      const group = groups.get(r.optionalIn);
      if (group) group.push(r);
      else groups.set(r.optionalIn, [r]);
    }
    // Labels that share one place: the group's place is chosen at its first
    // label, against what stands by then; each label then takes its own
    // turn with that place first among its candidates.
    const alike = new Map<string, LabelRequest[]>();
    for (const r of sorted) {
      if (r.sameIn === undefined || r.optionalIn !== undefined) continue;
      const group = alike.get(r.sameIn);
      if (group) group.push(r);
      else alike.set(r.sameIn, [r]);
    }
    const reordered = new Map<LabelRequest, LabelRequest>();
    // A group is decided at its first label; the places it takes are held
    // for it, and each label takes its place in its own turn.
    const reserved = new BoxGrid();
    const inGroups = new Map<LabelRequest, Attempt | null>();
    const out = new Map<LabelRequest, Attempt>();
    const take = (r: LabelRequest, attempt: Attempt) => {
      out.set(r, attempt);
      if (attempt.place) placed.add(r.id, attempt.place.b);
      if (attempt.place?.c.leader) leaders.add(r.id, attempt.place.c.leader);
    };
    for (const r of sorted) {
      if (waiting.length && Math.round(r.priority) < waitingRank) lead();
      if (r.optionalIn !== undefined) {
        const group = groups.get(r.optionalIn);
        if (group) {
          groups.delete(r.optionalIn);
          const trial = new BoxGrid();
          const found: Attempt[] = [];
          let refused: Attempt | null = null;
          for (const member of group) {
            const attempt = attemptOf(member, [placed, fixed, reserved, trial]);
            if (!attempt.place) {
              refused = attempt;
              break;
            }
            trial.add(member.id, attempt.place.b);
            found.push(attempt);
          }
          const all = found.length === group.length;
          if (all) found.forEach((attempt, i) => reserved.add(group[i].id, attempt.place!.b));
          group.forEach((member, i) => inGroups.set(member, all ? found[i] : member.pairedEnds ? pairLeftOut(member, group[found.length], i === found.length ? refused : null) : null));
        }
        const attempt = inGroups.get(r);
        if (attempt) take(r, attempt);
        continue;
      }
      if (r.sameIn !== undefined) {
        const group = alike.get(r.sameIn);
        if (group) {
          alike.delete(r.sameIn);
          const first = this.sharedPlace(group.filter((m) => !kept?.has(m)), bounds, [placed, fixed, reserved], marks, leaders);
          if (first > 0) for (const m of group) reordered.set(m, { ...m, candidates: [m.candidates[first], ...m.candidates.filter((_, k) => k !== first)] });
        }
      }
      const own = reordered.get(r);
      const attempt = own ? kept?.get(r) ?? this.attempt(own, bounds, [placed, fixed, reserved], marks, leaders) : attemptOf(r, [placed, fixed, reserved]);
      if (attempt.leadable) {
        out.set(r, attempt);
        if (!waiting.length) waitingRank = Math.round(r.priority);
        waiting.push(r);
      } else take(r, attempt);
    }
    lead();
    return out;
  }

  // Each data label's and total's first place, as a grid to keep clear of.
  private valueHomes(requests: LabelRequest[]): BoxGrid {
    const grid = new BoxGrid();
    for (const r of requests) {
      if ((r.role !== 'dataLabel' && r.role !== 'total') || !r.candidates.length) continue;
      const { w, h } = textBlockSize(this.ctx, r.text.split('\n'), r.font);
      grid.add(r.id, this.boxFor(r.candidates[0], w, h, r.padding ?? 0));
    }
    return grid;
  }

  // The first candidate that fits, without placing it; failing that,
  // whether the label may try a leader.
  private attempt(r: LabelRequest, bounds: Box, grids: BoxLookup[], marks: () => MarkIndex, leaders: LeaderSet): Attempt {
    const tried: { candidate: string; result: string }[] = [];
    const owner = ownerOf(r);
    const lines = r.text.split('\n');
    const font = r.font;
    const { w, h } = textBlockSize(this.ctx, lines, font);
    const pad = r.padding ?? 0;
    const clash = owner ? (box: Box, c: Candidate) => marks().refusal(box, owner, c.overFills, c.row?.band, !c.pastLine) : r.clearOfMarks ? (box: Box, c: Candidate) => marks().covers(box, true, c.overFills) : null;
    const at = (c: Candidate): Attempt | null => {
      const room = c.padding ?? pad;
      const b = this.boxFor(c, w, h, room);
      const result = this.refusal(r, c, b, bounds, grids, leaders, clash);
      tried.push({ candidate: c.name, result: result ?? 'placed' });
      return result ? null : { tried, lines, place: { c, font, b, pad: room } };
    };
    // Off its mark on a leader, which says whose it is: clear of every
    // mark and of other text, its leader crossing none; before its own
    // places for a value of a stair.
    const raises = !!r.crowdPlaces && !!owner && this.crowds.raises(r);
    if (raises && r.crowdFirst) {
      const first = this.raised(r, owner!, { w, h, pad }, bounds, grids, marks, leaders, tried, lines);
      if (first) return first;
    }
    for (const c of r.candidates) {
      const placed = at(c);
      if (placed) return placed;
    }
    for (const c of r.further?.(tried) ?? []) {
      const placed = at(c);
      if (placed) return placed;
    }
    if (raises && !r.crowdFirst) {
      const last = this.raised(r, owner!, { w, h, pad }, bounds, grids, marks, leaders, tried, lines);
      if (last) return last;
    }
    const leadable = !!owner && r.candidates.length > 0 && r.optionalIn === undefined && this.mayLead(r, tried, grids, { w, h, pad }, owner, marks);
    return { tried, lines, leadable, size: { w, h } };
  }

  // A value a crowded row keeps, off its mark on a leader (`crowdPlaces`).
  private raised(r: LabelRequest, owner: MarkOwner, size: { w: number; h: number; pad: number }, bounds: Box, grids: BoxLookup[], marks: () => MarkIndex, leaders: LeaderSet, tried: Attempt['tried'], lines: string[]): Attempt | null {
    const { w, h, pad } = size;
    for (const c of r.crowdPlaces!(w)) {
      const b = this.boxFor(c, w, h, pad);
      const result = this.refusal(r, c, b, bounds, grids, leaders, (box) => marks().covers(box, true))
        ?? this.leaderRefusal(c.leader!, grids, leaders)
        ?? (marks().pointOn({ x: c.leader!.x1, y: c.leader!.y1 }, { x: c.leader!.x2, y: c.leader!.y2 }, owner) ? 'its leader runs through a line\'s marker' : null);
      tried.push({ candidate: c.name, result: result ?? 'placed' });
      if (!result) return { tried, lines, place: { c, font: r.font, b, pad } };
    }
    return null;
  }

  // The candidate (by its position in the list) a group of labels shares:
  // the first that all but a few of them can take, so that one place taken
  // does not move the rest, while a place taken at many marks is left for
  // one the series can keep; else the first of those the most can take.
  // Each label is tried alone against what stands; the labels of one
  // series stand at their own marks and do not meet one another.
  private sharedPlace(group: LabelRequest[], bounds: Box, grids: BoxLookup[], marks: () => MarkIndex, leaders: LeaderSet): number {
    let most = 0;
    for (const r of group) most = Math.max(most, r.candidates.length);
    // A few labels may move: one in five, and one of any group.
    const few = Math.max(1, Math.floor(group.length / 5));
    let best = 0;
    let bestCount = -1;
    for (let k = 0; k < most; k++) {
      let count = 0;
      for (const r of group) if (this.takes(r, k, bounds, grids, marks, leaders)) count++;
      if (group.length - count <= few) return k;
      if (count > bestCount) [best, bestCount] = [k, count];
    }
    return best;
  }

  // Whether label `r` may stand at its candidate `k`.
  private takes(r: LabelRequest, k: number, bounds: Box, grids: BoxLookup[], marks: () => MarkIndex, leaders: LeaderSet): boolean {
    const c = r.candidates[k];
    if (!c) return false;
    const owner = ownerOf(r);
    const { w, h } = textBlockSize(this.ctx, r.text.split('\n'), r.font);
    const b = this.boxFor(c, w, h, r.padding ?? 0);
    return !this.refusal(r, c, b, bounds, grids, leaders, owner && ((box: Box) => marks().refusal(box, owner, c.overFills, c.row?.band, !c.pastLine)));
  }

  // A place on a leader for a label its own places refused, or the attempt
  // as it stands.
  private lead(r: LabelRequest, refused: Attempt, bounds: Box, grids: BoxLookup[], marks: () => MarkIndex, leaders: LeaderSet): Attempt {
    const { lines } = refused;
    const tried = refused.tried;
    const owner = ownerOf(r)!;
    const font = r.font;
    const { w, h } = refused.size ?? textBlockSize(this.ctx, lines, font);
    const pad = r.padding ?? 0;
    // Its own mark, to stand off and draw the leader from.
    const own = marks().own(owner);
    if (!own.length) return { tried, lines };
    const mark = own.length === 1 ? own[0] : spanOf(own);
    const home = this.boxFor(r.candidates[0], w, h, pad);
    const reach = this.ctx.s * LEADER_REACH;
    const within = r.leaderWithin ?? bounds;
    const candidate = (p: LeaderPlace, name = placeName(p)): Candidate => ({
      name, x: p.b.x, y: p.b.y, align: 'start', valign: 'top', leader: leaderTo(mark, p.b),
    });
    const bare: Candidate = { name: 'leader', x: 0, y: 0, align: 'start', valign: 'top' };
    const outside = (b: Box) => (contains(within, b) ? null : within === bounds ? 'would be clipped by the canvas edge' : 'would leave the room its renderer gives it');
    // A place clear of every mark, nearest first. A named label's leader
    // says whose it is wherever it stands; another label's place is also
    // nearer its own mark than any other, so a total never stands over the
    // next column, where that column's total is read.
    const clear = (box: Box) => marks().leaderClash(box, owner, !r.named, r.role !== 'total');
    let first: string | undefined;
    // A point's name the caller gave goes farther before it stands over
    // other points: out of a dense cloud to the background beside it.
    const farther = !!r.named && !!mark.circle;
    // A total stands off any of its places past its stack's end, ring by
    // ring from all of them: the one at the centre may have a line's
    // marker under its every leader.
    const homes = r.role === 'total' ? r.candidates.map((k) => this.boxFor(k, w, h, pad)) : [home];
    for (const p of zipped(homes.map((b) => leaderPlaces(mark, b, reach, this.ctx.s, !!r.named, farther)))) {
      // A place over a point's centre covers that point: refused at one
      // look, where the grids would read the crowd under it. The nearest
      // place is asked in full, as the reason it names is shown.
      if (first !== undefined && marks().holdsCentre(p.b)) continue;
      let result = outside(p.b) ?? this.refusal(r, bare, p.b, bounds, grids, leaders, clear);
      let c = result ? null : candidate(p);
      if (c && owner.bars) {
        // A total's leader starts on its stack and passes no line's marker,
        // whose value it would seem to point at, nor its label: it may
        // meet its box toward either end instead.
        const fit = leadersTo(mark, p.b).find((l) => !this.leaderRefusal(l, grids, leaders) && !marks().pointOn({ x: l.x1, y: l.y1 }, { x: l.x2, y: l.y2 }, owner));
        if (fit) c = { ...c, leader: fit };
        else {
          const through = marks().pointOn({ x: c.leader!.x1, y: c.leader!.y1 }, { x: c.leader!.x2, y: c.leader!.y2 }, owner);
          result = this.leaderRefusal(c.leader!, grids, leaders) ?? `its leader runs through ${through}`;
        }
      } else if (c) result = this.leaderRefusal(c.leader!, grids, leaders);
      if (c && !result) {
        tried.push({ candidate: c.name, result: 'placed' });
        return { tried, lines, place: { c, font, b: p.b, pad } };
      }
      first ??= result!;
    }
    tried.push({ candidate: 'leader', result: `no place within ${Math.round(farther ? farthestLeaderGap(reach) : reach)} px is free (nearest: ${first})` });
    if (!r.named) return { tried, lines };
    // A name the caller gave is not lost to marks: it stands over them with
    // its halo, on its leader, where no label and no fixed text stands,
    // over the fewest marks (the nearer place of those that tie).
    let lostTo: string | undefined;
    const textOnly = grids.filter((g) => g !== this.obstacles);
    textOnly.push(this.texts);
    let best: { p: LeaderPlace; covered: number } | null = null;
    for (const p of leaderPlaces(mark, home, reach, this.ctx.s)) {
      let result = outside(p.b) ?? this.refusal(r, bare, p.b, bounds, textOnly, leaders, null);
      if (!result) result = this.leaderRefusal(leaderTo(mark, p.b), textOnly, leaders);
      if (result) {
        lostTo ??= /^overlaps (label:\S+)/.exec(result)?.[1];
        continue;
      }
      const covered = marks().coverCount(p.b, best ? best.covered : Infinity);
      if (!best || covered < best.covered) best = { p, covered };
      if (covered === 0) break;
    }
    if (best) {
      const c = candidate(best.p, `${placeName(best.p)} over marks`);
      tried.push({ candidate: c.name, result: 'placed' });
      return { tried, lines, place: { c, font, b: best.p.b, pad } };
    }
    tried.push({ candidate: 'leader over marks', result: lostTo ? `its place is taken by ${lostTo}` : `no place within ${Math.round(reach)} px is free` });
    return { tried, lines, lostTo };
  }

  // The line a value may stand over that runs through the middle of its
  // box (the middle half across the line): broken there, the line frames
  // the figure as its own label, where one crossing the glyphs' top or
  // bottom reads as passing behind them. Asked only where a line meets the
  // box, of the few lines values stand over.
  private throughMiddle(b: Box, gap: number): string | undefined {
    for (const line of this.crossLines) {
      layoutWork.visits++;
      const l = line.box;
      if (!overlaps(l, b, gap)) continue;
      const across = l.w >= l.h;
      const centre = across ? l.y + l.h / 2 : l.x + l.w / 2;
      const [lo, size] = across ? [b.y, b.h] : [b.x, b.w];
      if (centre > lo + size / 4 && centre < lo + (3 * size) / 4) return line.id;
    }
    return undefined;
  }

  // Why a label may not stand at `b` by candidate `c`, or null when it may.
  private refusal(r: LabelRequest, c: Candidate, b: Box, bounds: Box, grids: BoxLookup[], leaders: LeaderSet, clash: ((b: Box, c: Candidate) => { reason: string } | null) | null): string | null {
    layoutWork.places++;
    if (c.row && (b.y < c.row.top - 0.5 || b.y + b.h > c.row.bottom + 0.5)) return TALLER_THAN_ROW;
    if (c.within && !contains(c.within, b)) return c.withinWhy ?? OWN_MARK_TOO_SMALL;
    if (!contains(bounds, b)) return 'would be clipped by the canvas edge';
    let hit: string | undefined;
    // Glyphs in rows may touch those of the next row, as the rows' names do;
    // along its row a value keeps a space from other text (its own name
    // beside a negative bar: "R&D −140.8", never "R&D−140.8").
    const gap = c.row ? 0 : GAP;
    const space = c.row ? this.ctx.width(' ', r.font) : 0;
    const spaced = space ? box(b.x - space, b.y, b.w + 2 * space, b.h) : b;
    for (const grid of grids) {
      // Marks among the fixed boxes (a bridge's connectors at its bars'
      // ends) are met as before; its text, as the labels, a space off.
      hit = grid === this.obstacles ? grid.first(b, gap) ?? (space ? this.texts.first(spaced, gap) : undefined) : grid.first(spaced, gap);
      if (hit) break;
    }
    // The lines values stand over are fixed obstacles to any other place.
    if (!hit && grids.includes(this.obstacles)) {
      if (!c.overPaths && this.paths.size) hit = this.pathHit(b, gap, c.overPath);
      if (!hit && this.crossable.size) {
        hit = this.crossable.first(b, gap);
        if (hit && c.overLines) {
          // A figure on its background box stands on its own arrow.
          const run = c.offMiddle ? this.throughMiddle(b, gap) : undefined;
          if (run) return `would read as the label of ${run}`;
          hit = undefined;
        }
      }
    }
    if (hit) return `overlaps ${hit}`;
    const through = leaders.through(b);
    if (through) return `overlaps ${through}`;
    const spot = r.notIn?.find((z) => overlaps(z.box, b));
    if (spot) return `would read as the value of ${spot.mark}`;
    // A place offered over the bars (`overFills`) is one the label takes on
    // its background where every place clear of them is refused.
    const own = c.overFills || c.pastLine || !this.marksNow ? null : r.refuse?.(b, this.marksNow);
    if (own) return own;
    return clash?.(b, c)?.reason ?? null;
  }

  // The first line whose path `b` meets, `own` aside: where the first met
  // is `own`, none drawn before it is, and the lines drawn after it are
  // asked.
  private pathHit(b: Box, gap: number, own: string | undefined): string | undefined {
    const hit = this.paths.first(b, gap);
    if (hit === undefined || hit !== own) return hit;
    return this.paths.first(b, gap, this.pathSpans.get(own)!.end);
  }

  // Why a leader may not be drawn: it would run through a label, through
  // fixed text or across another leader.
  private leaderRefusal(l: NonNullable<Candidate['leader']>, grids: BoxLookup[], leaders: LeaderSet): string | null {
    const seg = leaderSegment(l);
    const lb = leaderBox(l);
    for (const grid of grids) {
      if (!(grid instanceof BoxGrid)) continue;
      const hit = grid.some(lb, (item) => segmentCrossesBox(seg, item.box));
      if (hit) return `its leader crosses ${hit.id}`;
    }
    const hit = this.texts.some(lb, (item) => segmentCrossesBox(seg, item.box));
    if (hit) return `its leader crosses ${hit.id}`;
    const other = leaders.crossing(l);
    return other ? `its leader crosses ${other}` : null;
  }

  // Whether a label refused everywhere may try a leader. A name the caller
  // gave always may. Another label may when it had but one place (a total,
  // a bar's net step) and a mark, an axis' text or the canvas edge refused
  // it; not when a label ranked before it took that place (the guide drops
  // the rest then), nor when its renderer left it out by rule (a part too
  // thin for its value, one of a long line's optional labels). A total's
  // places all stand past its stack's one end: still its one place.
  private mayLead(r: LabelRequest, tried: { result: string }[], grids: BoxLookup[], size: { w: number; h: number; pad: number }, owner: MarkOwner, marks: () => MarkIndex): boolean {
    if (r.named) return true;
    if ((r.candidates.length !== 1 && r.role !== 'total') || r.optionalIn !== undefined || tried.some((t) => t.result === OWN_MARK_TOO_SMALL)) return false;
    const home = this.boxFor(r.candidates[0], size.w, size.h, size.pad);
    // A total whose place a line's value took, ranked before it there, still
    // stands on a leader: it has places to go to, the line's value has not.
    const taken = grids.map((g) => (g !== this.obstacles ? g.first(home, GAP) : undefined)).find((id) => id !== undefined);
    return (taken === undefined || (r.role === 'total' && taken.startsWith('label:'))) && this.pointable(owner, marks());
  }

  // Whether a leader can say which mark it comes from: not from a column
  // thinner than its own line, which a reader cannot tell from the next at
  // the leader's end. So a chart of thousands of hair-thin columns, whose
  // values crowd each other out, leaves them out as it always did, and the
  // labels that try leaders are never more than the columns a plot's
  // pixels can hold.
  private pointable(owner: MarkOwner, marks: MarkIndex): boolean {
    const own = marks.own(owner);
    if (!own.length) return false;
    const mark = own.length === 1 ? own[0] : spanOf(own);
    return !!mark.circle || marks.across(mark.box) >= Math.max(1, this.ctx.s);
  }

  private commit(r: LabelRequest, attempt: Attempt, placed: BoxGrid): void {
    const { tried, lines, place } = attempt;
    if (!place) {
      // Why its own places were refused; `tried` says where else it looked.
      // A value not fitting inside its mark is not why it is hidden when a
      // place past the mark was refused for something else (a label, the
      // canvas edge): that is said instead.
      const last = attempt.lostTo ? `its place is taken by ${attempt.lostTo}` : lastRefusal(tried);
      if (r.role === 'dataLabel' || r.role === 'total') this.missing++;
      for (const n of r.marksIfHidden ?? []) this.ctx.add(n);
      const remedy = this.crowds.remedyFor(r.crowdRow);
      this.ctx.scene.labels.push({
        id: r.id, text: r.text, placed: false, candidate: null,
        reason: `hidden: ${last}${remedy ? `; ${remedy}` : ''}`, tried, fontSize: r.font.size,
      });
      return;
    }
    const { c, font, b, pad } = place;
    this.placedText++;
    placed.add(r.id, b);
    this.emit(r, c, font, b, pad, lines);
    this.ctx.scene.labels.push({
      id: r.id, text: r.text, placed: true, candidate: c.name,
      reason: c.leader ? `placed on a leader (${c.name})` : `placed ${c.name}`,
      tried, fontSize: font.size,
    });
  }

  private emit(r: LabelRequest, c: Candidate, font: FontSpec, b: Box, pad: number, lines: string[]): void {
    for (const n of c.marks ?? []) this.ctx.add(n);
    if (c.leader) {
      const l = c.leader;
      const d = `M${l.x1},${l.y1}L${l.x2},${l.y2}` + (l.x3 !== undefined ? `L${l.x3},${l.y3}` : '');
      this.ctx.add({
        kind: 'path', id: `leader:${r.id}`, role: 'leader', d, fill: 'none', stroke: this.ctx.ink('#595959', 3),
        strokeWidth: Math.max(1, this.ctx.s), box: box(Math.min(l.x1, l.x3 ?? l.x2), Math.min(l.y1, l.y2), Math.abs((l.x3 ?? l.x2) - l.x1), Math.abs(l.y2 - l.y1)),
      });
    }
    const lh = lineHeight(font);
    const anchorX = c.align === 'start' ? b.x + pad : c.align === 'middle' ? b.x + b.w / 2 : b.x + b.w - pad;
    // A label in a row has its glyphs' box: its lines start above it.
    const top = b.y - (c.row?.inset ?? 0);
    const node: TextNode = {
      kind: 'text', id: r.id, role: r.role, font, color: c.color ?? r.color, anchor: c.align, box: b,
      lines: lines.map((text, i) => ({ text, x: anchorX, baseline: top + pad + i * lh + baselineOffset(font) })),
      text: r.text, halo: c.halo === null ? undefined : c.halo ?? r.halo, background: c.background ?? r.background, data: r.data,
    };
    if (c.row) node.row = [c.row.band[0], c.row.band[1]];
    this.ctx.add(node);
  }
}

// A line broken where a value, a total or an annotation's figure stands
// on it: a reference line or a projection that passes behind values, and
// every gridline.
function breaksUnderText(n: SceneNode): boolean {
  return n.kind === 'line' && (!!n.passesValues || n.role === 'gridline');
}

// The labels of each measure, in the order they are placed.
function reprintMeasures(requests: LabelRequest[]): Map<LabelMeasure, LabelRequest[]> {
  const out = new Map<LabelMeasure, LabelRequest[]>();
  for (const r of requests) {
    if (!r.reprint) continue;
    const members = out.get(r.reprint.measure);
    if (members) members.push(r);
    else out.set(r.reprint.measure, [r]);
  }
  return out;
}

// Prints the labels `members` of a measure by the printing that their own
// values decide; whether a text changed.
function reprintAll(measure: LabelMeasure, members: LabelRequest[]): boolean {
  const decision = measure.decide(members.map((r) => r.reprint!.value));
  let changed = false;
  for (const r of members) {
    if (r.reprint!.printedBy === decision) continue;
    r.reprint!.printedBy = decision;
    layoutWork.reprinted++;
    const text = r.reprint!.text(decision);
    if (text !== r.text) {
      r.text = text;
      changed = true;
    }
  }
  return changed;
}

// The last of a hidden label's own places' refusals (not on a leader), the
// last that is not its mark's being too small where there is one; read
// from the end, as thousands of hidden labels are, with no list made.
function lastRefusal(tried: Attempt['tried']): string {
  let own: string | undefined;
  for (let i = tried.length - 1; i >= 0; i--) {
    const t = tried[i];
    if (t.candidate.startsWith('leader')) continue;
    if (t.result !== OWN_MARK_TOO_SMALL) return t.result;
    own ??= t.result;
  }
  return own ?? 'no candidate position';
}

// A series' end value left out with its pair: its own refusal where it was
// the one refused, else the pair's.
function pairLeftOut(r: LabelRequest, refusedMember: LabelRequest, own: Attempt | null): Attempt {
  if (own) return own;
  return { tried: [{ candidate: 'with its pair', result: `the series' other end, ${refusedMember.id}, has no place: its two ends are drawn both or neither` }], lines: r.text.split('\n') };
}

// The mark a data label or total stands for, or null for other labels: a
// total speaks for its column's bars (mark_index.ts).
function ownerOf(r: LabelRequest): MarkOwner | null {
  if ((r.role !== 'dataLabel' && r.role !== 'total') || r.data?.category === undefined) return null;
  return r.role === 'total' ? { ...r.data, bars: true } : r.data;
}

// The items of several sequences taken in turn, one of each at a time.
function* zipped<T>(lists: Iterator<T>[]): Generator<T> {
  let open = lists;
  while (open.length) {
    const next: Iterator<T>[] = [];
    for (const list of open) {
      const item = list.next();
      if (item.done) continue;
      yield item.value;
      next.push(list);
    }
    open = next;
  }
}

// One mark spanning several (a stack a total stands for), to lead from.
function spanOf(marks: Mark[]): Mark {
  const span = spanOfMarks(marks);
  return { id: marks[0].id, box: box(span.x, span.y, span.w, span.h), barrier: false };
}
