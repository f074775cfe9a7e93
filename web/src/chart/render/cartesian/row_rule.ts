// The rule a crowded row of bar values keeps (crowded_rows.ts), as the
// bars know it: each series' first and last values along its row, its
// largest and smallest, and the bars the caller singled out; and the canvas
// on which every value of a row has room.

import { crowdRemedy, widerCanvas } from '../../crowded_rows';
import { textBlockSize } from '../../labels';
import type { FontSpec } from '../../measure';
import { rowsCanvas } from './name_room';
import type { BarMark, Geometry } from './geometry';

// The labels a widest value is looked for among: those with the most
// characters (figures are of one width), a few of them.
const MEASURED = 50;

export function barRowRule(bars: readonly BarMark[], singled: (b: BarMark) => boolean) {
  const ends = new Map<string, { first: BarMark; last: BarMark; high: BarMark; low: BarMark; longest: string[] }>();
  for (const b of bars) {
    const key = `bars:${b.s}`;
    const e = ends.get(key);
    const text = b.label ?? '';
    if (!e) {
      ends.set(key, { first: b, last: b, high: b, low: b, longest: [text] });
      continue;
    }
    if (b.c < e.first.c) e.first = b;
    if (b.c > e.last.c) e.last = b;
    if (b.value > e.high.value) e.high = b;
    if (b.value < e.low.value) e.low = b;
    const most = e.longest[0].length;
    if (text.length > most) e.longest = [text];
    else if (text.length === most && e.longest.length < MEASURED) e.longest.push(text);
  }
  return {
    rows: [...ends.keys()],
    kept: (b: BarMark) => {
      const e = ends.get(`bars:${b.s}`);
      return singled(b) || (!!e && (b === e.first || b === e.last || b === e.high || b === e.low));
    },
    longest: (key: string) => ends.get(key)?.longest ?? [],
  };
}

// What would hold every value of a row: on columns a canvas wide enough
// that each value stands within its column's step, on bars one tall
// enough that each row holds a value.
export function barRowRemedy(g: Geometry, font: FontSpec, texts: readonly string[]): string {
  const { ctx } = g;
  const n = g.uBand.length;
  const canvas = ctx.doc.canvas;
  if (n < 2) return crowdRemedy(null, !g.horizontal);
  const step = Math.abs(g.uBand[1][0] - g.uBand[0][0]);
  if (g.horizontal) return crowdRemedy(rowsCanvas(ctx, n, canvas.height - n * step, true), false);
  const widest = Math.max(0, ...texts.map((t) => textBlockSize(ctx, t.split('\n'), font).w));
  return crowdRemedy(widerCanvas(canvas, n, step, widest + ctx.px(8)), true);
}
