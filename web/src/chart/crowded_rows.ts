// Which values a crowded row keeps. Where most values of a series find no
// room (more than half of them hidden, for any reason: a neighbour's value
// or bar over the place, a row too low), those that happened to fit read as
// picked out: the one value left on 48 bars reads as a highlight, five
// weeks of 26 as a choice. Such a row keeps a rule a reader can see: its
// first and last values, its largest and smallest, and those the caller
// singled out. The rest are left out, and the rule's own values are then
// placed with the row's other values out of their way; those of them a mark
// or fixed text still refuses are hidden with that reason. One value alone
// is no rule either: a row left with a single value drawn that the caller
// did not single out draws none. A row of half its values or more drawn,
// and a row of fewer than eight values, keep what they draw.
//
// Every value hidden in a crowded row names the remedy: the values turned
// off, or the canvas on which each has room (its renderer works that out).

import { MAX_CANVAS } from './model';

// What the rule reads of a value's label and of the placer's decision on it
// (the placer's own types satisfy these; the placer imports this file).
interface RowLabel {
  text: string;
  named?: boolean;
  crowdRow?: string;
  crowdKept?: boolean;
}
interface RowDecision {
  tried: { candidate: string; result: string }[];
  lines: string[];
  place?: unknown;
}

// A row of fewer values is not crowded: its first and last, largest and
// smallest would be most of it.
export const CROWDED_LEAST = 8;

export const CROWDED_OUT = 'left out: most of its row\'s values have no room, so only each series\' first and last, largest and smallest and those the caller picked out are drawn';
export const CROWDED_LONE = 'left out: the one value of its crowded series that found room, which alone would read as picked out';

// The remedy a hidden value of a crowded row names.
export function crowdRemedy(canvas: { width: number; height: number } | null, across: boolean): string {
  const off = 'turn the values off (set_chart_furniture with dataLabels false)';
  if (!canvas) return `${off}; no canvas up to ${MAX_CANVAS} px ${across ? 'wide' : 'tall'} has room for every value`;
  return `${off} or draw on a ${canvas.width} x ${canvas.height} canvas, where every value has room`;
}

interface Row {
  total: number; // values asked for, those hidden without a place included
  remedy: () => string;
  said: string | null; // the remedy, once the row is found crowded
  // The rows read along the same categories (the series of a cluster): one
  // crowded makes them all so.
  group?: string;
}

// The rows of one chart, as its renderers file their labels. A label of a
// row carries the row's key (`crowdRow`) and whether the rule keeps it
// (`crowdKept`): no record is made per value.
export class CrowdedRows {
  private readonly rows = new Map<string, Row>();
  // The rows found crowded, once the values' first places are decided.
  private readonly crowded = new Set<string>();

  get any(): boolean {
    return this.rows.size > 0;
  }

  // A row, with what would hold all its values, worked out only for a row
  // found crowded; `group` names the rows it shares its categories with.
  row(key: string, remedy: () => string, group?: string): void {
    if (!this.rows.has(key)) this.rows.set(key, { total: 0, remedy, said: null, group });
  }

  // A value of the row asked for, placed or hidden without a place.
  counted(key: string): void {
    const row = this.rows.get(key);
    if (row) row.total++;
  }

  // The values of crowded rows past their rule, decided again as left out,
  // then a lone value a row is left with. `decide` decides every label
  // again with those in `out` standing as they are; the decisions come back
  // and `out` holds what was left out.
  thin<R extends RowLabel, A extends RowDecision>(sorted: readonly R[], decided: Map<R, A>, out: Map<R, A>, decide: (out: Map<R, A>) => Map<R, A>): Map<R, A> {
    if (!this.rows.size) return decided;
    const drawn = this.drawnPerRow(sorted, decided);
    const crowded = this.crowded;
    // Series side by side along one row of categories keep one rule: where
    // one of them is crowded, each keeps its own first and last, largest
    // and smallest, rather than one drawing every value and crowding out
    // all of the other's.
    const crowdedGroups = new Set<string>();
    for (const [key, row] of this.rows) {
      if (row.group !== undefined && row.total >= CROWDED_LEAST && (drawn.get(key) ?? 0) * 2 < row.total) crowdedGroups.add(row.group);
    }
    for (const [key, row] of this.rows) {
      if (row.total < CROWDED_LEAST) continue;
      if ((drawn.get(key) ?? 0) * 2 >= row.total && !(row.group !== undefined && crowdedGroups.has(row.group))) continue;
      crowded.add(key);
      row.said = row.remedy();
    }
    if (!crowded.size) return decided;
    let leftOut = 0;
    for (const r of sorted) {
      if (r.crowdRow === undefined || r.crowdKept || r.named || !crowded.has(r.crowdRow)) continue;
      // One refused its places keeps that reason; one that found room is
      // left out by the rule.
      const first = decided.get(r);
      out.set(r, first && !first.place ? first : { tried: [...(first?.tried ?? []), { candidate: 'crowded row', result: CROWDED_OUT }], lines: r.text.split('\n') } as A);
      leftOut++;
    }
    // Decided again where the rule left values out, and where labels wait
    // for places offered only over crowded rows (a line over crowded bars),
    // even when the row's every value was hidden for want of room.
    if (leftOut || this.waiting) decided = decide(out);
    // A row left with one value: the rule's other values found no room.
    const now = this.drawnPerRow(sorted, decided);
    let lone = 0;
    for (const r of sorted) {
      if (r.crowdRow === undefined || r.named || !crowded.has(r.crowdRow) || now.get(r.crowdRow) !== 1 || !decided.get(r)?.place) continue;
      out.set(r, { tried: [...decided.get(r)!.tried, { candidate: 'crowded row', result: CROWDED_LONE }], lines: r.text.split('\n') } as A);
      lone++;
    }
    return lone ? decide(out) : decided;
  }

  private drawnPerRow<R extends RowLabel, A extends RowDecision>(sorted: readonly R[], decided: Map<R, A>): Map<string, number> {
    const drawn = new Map<string, number>();
    for (const r of sorted) if (r.crowdRow !== undefined && decided.get(r)?.place) drawn.set(r.crowdRow, (drawn.get(r.crowdRow) ?? 0) + 1);
    return drawn;
  }

  // Whether any row was found crowded (a line over crowded bars keeps its
  // own values on a box over them).
  get anyCrowded(): boolean {
    return this.crowded.size > 0;
  }

  // A label with places offered only once a row is found crowded.
  awaits(): void {
    this.waiting++;
  }

  private waiting = 0;

  // Whether a value is one a crowded row's rule keeps: it may then take
  // places off its mark that its renderer offers for it.
  raises(r: RowLabel): boolean {
    return r.crowdRow !== undefined && (!!r.crowdKept || !!r.named) && this.crowded.has(r.crowdRow);
  }

  // The remedy a hidden value of a crowded row names, or null.
  remedyFor(key: string | undefined): string | null {
    return key === undefined ? null : this.rows.get(key)?.said ?? null;
  }
}
