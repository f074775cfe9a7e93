// Which values a crowded row keeps. Where most values of a series find no
// room (more than half of them hidden, for any reason: a neighbour's bar
// over the place, a part too thin, a row too low), those that happened to
// fit would read as picked out: the one value left on 48 bars reads as a
// highlight. So such a row keeps a rule a reader can see: its first and
// last values, its largest and smallest, and those the caller singled out;
// the rest are left out. One of them alone is no rule either: a row that
// ends with a single value drawn, not one the caller singled out, draws
// none. Every value left out says what would hold them all: the values
// turned off, or a canvas on which each has room.

import { MAX_CANVAS } from './model';

// A row of fewer values is not crowded: its first and last, largest and
// smallest would be most of it.
const CROWDED_LEAST = 8;

// A label's place in its series' row: `kept` when the rule keeps it.
export interface CrowdMember {
  row: string;
  kept: boolean;
}

export const CROWDED_LONE = 'left out: the one value of its crowded series that found room, which alone would read as singled out';
export const CROWDED_ROW = 'left out: most of its series\' values have no room, so only its first and last, its largest and smallest and those singled out are drawn';

// The remedy the check names: values off, or the canvas that holds them.
export function crowdRemedy(canvas: { width: number; height: number } | null, across: boolean): string {
  const off = 'turn the values off (set_chart_furniture with dataLabels false)';
  if (!canvas) return `${off}; no canvas up to ${MAX_CANVAS} px ${across ? 'wide' : 'tall'} has room for every value`;
  return `${off} or draw on a ${canvas.width} x ${canvas.height} canvas, where every value has room`;
}

// The canvas as tall, and wide enough that `n` places `step` apart along
// the width each hold `need` (a value's width and a gap): the plot grows
// by what the canvas grows, and text keeps its size on a landscape canvas
// growing wider.
export function widerCanvas(canvas: { width: number; height: number }, n: number, step: number, need: number): { width: number; height: number } | null {
  if (!(need > step)) return { width: canvas.width, height: canvas.height };
  const width = Math.ceil(canvas.width + n * (need - step));
  return width <= MAX_CANVAS ? { width, height: canvas.height } : null;
}

interface Row {
  members: { id: string; kept: boolean; named: boolean }[];
  hiddenByRule: number;
  remedy: (() => string) | null;
}

// The rows of one chart, as its renderers file their labels.
export class CrowdedRows {
  private readonly rows = new Map<string, Row>();
  private readonly remedies = new Map<string, string>();

  get any(): boolean {
    return this.rows.size > 0;
  }

  private rowOf(key: string): Row {
    let row = this.rows.get(key);
    if (!row) this.rows.set(key, (row = { members: [], hiddenByRule: 0, remedy: null }));
    return row;
  }

  // A label of the row its renderer left out without asking for a place.
  hidden(key: string): void {
    this.rowOf(key).hiddenByRule++;
  }

  member(id: string, crowd: CrowdMember, named: boolean): void {
    this.rowOf(crowd.row).members.push({ id, kept: crowd.kept, named });
  }

  // What would hold every value of the row, worked out only for a row that
  // is crowded.
  remedy(key: string, remedy: () => string): void {
    this.rowOf(key).remedy = remedy;
  }

  // The ids of the labels each crowded row leaves out, given which are
  // drawn: the row's labels past its rule, and then a lone value the rule
  // kept where nothing else of the row is drawn.
  leftOut(shown: (id: string) => boolean, lone: boolean): Set<string> {
    const out = new Set<string>();
    for (const [key, row] of this.rows) {
      const total = row.members.length + row.hiddenByRule;
      const drawn = row.members.filter((m) => shown(m.id));
      if (lone) {
        if (!this.remedies.has(key) || drawn.length !== 1 || drawn[0].named) continue;
        out.add(drawn[0].id);
        continue;
      }
      if (total < CROWDED_LEAST || drawn.length * 2 >= total) continue;
      this.remedies.set(key, row.remedy?.() ?? crowdRemedy(null, true));
      for (const m of row.members) if (!m.kept && !m.named) out.add(m.id);
    }
    return out;
  }

  // The remedy for a label hidden in a crowded row, or null.
  remedyFor(crowd: CrowdMember | undefined): string | null {
    return crowd ? this.remedies.get(crowd.row) ?? null : null;
  }
}
