// The rule a crowded row of bar values keeps (crowded_rows.ts), as the
// bars know it: each series' first and last values along its row, its
// largest and smallest, and the bars the caller singled out; and the canvas
// on which every value of the bars has room.

import { crowdRemedy } from '../../crowded_rows';
import { MIN_TEXT_PX, textScale, type RenderContext } from '../../context';
import { MAX_CANVAS } from '../../model';
import type { FontSpec } from '../../measure';
import { rowsCanvas } from './name_room';
import type { BarMark, Geometry } from './geometry';

interface Ends {
  first: BarMark;
  last: BarMark;
  high: BarMark;
  low: BarMark;
}

// The rule of each series' row among `bars` (those of a row, in any
// order): the first met of equal values stands for them.
export function barRowRule(bars: readonly BarMark[], inRow: (b: BarMark) => boolean, singled: (b: BarMark) => boolean) {
  const ends = new Map<number, Ends>();
  // Indexed: an iterator's result for each of a long stack's parts is
  // garbage its draws would leave.
  for (let i = 0; i < bars.length; i++) {
    const b = bars[i];
    if (!inRow(b) || b.label === null) continue;
    const e = ends.get(b.s);
    if (!e) {
      ends.set(b.s, { first: b, last: b, high: b, low: b });
      continue;
    }
    if (b.c < e.first.c) e.first = b;
    if (b.c > e.last.c) e.last = b;
    if (b.value > e.high.value) e.high = b;
    if (b.value < e.low.value) e.low = b;
  }
  return {
    series: [...ends.keys()],
    kept: (b: BarMark) => {
      const e = ends.get(b.s);
      return singled(b) || (!!e && (b === e.first || b === e.last || b === e.high || b === e.low));
    },
  };
}

// What would hold every value of the bars: on columns a canvas wide enough
// that each value keeps within its bar's share of the row, a gap either
// side; on bars one tall enough that each bar's row holds a value. A canvas
// no larger than this one is no remedy (the values are hidden for something
// else): the values turned off are then the only one named.
export function barRowRemedy(g: Geometry, font: FontSpec, inRow: (b: BarMark) => boolean): string {
  const { ctx } = g;
  const canvas = ctx.doc.canvas;
  const n = g.uBand.length;
  let perCategory = 1;
  let widest = 0;
  // The nearest two bars along the row, centre to centre.
  let nearest = Infinity;
  let before: number | null = null;
  let count = 0;
  let category = -1;
  for (let i = 0; i < g.bars.length; i++) {
    const b = g.bars[i];
    if (!inRow(b) || b.label === null) continue;
    const centre = (b.u0 + b.u1) / 2;
    if (before !== null && Math.abs(centre - before) > 1e-9) nearest = Math.min(nearest, Math.abs(centre - before));
    before = centre;
    count = b.c === category ? count + 1 : 1;
    category = b.c;
    perCategory = Math.max(perCategory, count);
    if (!g.horizontal) for (const line of b.label.split('\n')) widest = Math.max(widest, ctx.width(line, font));
  }
  const step = n > 1 ? Math.abs(g.uBand[1][0] - g.uBand[0][0]) : Math.abs(g.uBand[0][1] - g.uBand[0][0]);
  if (!Number.isFinite(nearest)) nearest = step;
  const size = g.horizontal
    ? rowsCanvas(ctx, n * perCategory, canvas.height - n * step, true)
    : widerCanvas(ctx, n, n * step, nearest / step, widest + ctx.px(8));
  // Beside a cluster's longer bar or across a bridge's zero line a value is
  // refused for its neighbour, not for room: no canvas is named then.
  const forRoom = !(g.horizontal && perCategory > 1) && !g.levels;
  if (!forRoom || (size && size.width <= canvas.width && size.height <= canvas.height)) return crowdRemedy(null, !g.horizontal).replace(/; no canvas .*/, '');
  return crowdRemedy(size, !g.horizontal);
}

// The least canvas as tall as this one, no narrower, on which bars `share`
// of a category's step apart each hold `need` (at this canvas's text size)
// between them, the row of `n` categories taking `along` of the width now: the row grows by
// what the canvas grows (its frame scaled with the text), the text with
// the canvas's shorter side. Null when none up to the largest allowed does.
function widerCanvas(ctx: RenderContext, n: number, along: number, share: number, need: number): { width: number; height: number } | null {
  const { width, height } = ctx.doc.canvas;
  const own = ctx.doc.style.dataLabels.fontSize;
  const sizeAt = (s: number) => (own && own > 0 ? own : Math.max(19 * s, MIN_TEXT_PX));
  const frame = width - along;
  const fits = (w: number) => {
    const s = textScale({ width: w, height });
    const grow = sizeAt(s) / sizeAt(ctx.s);
    const row = w - (frame * s) / ctx.s;
    // A little over, for text not scaled alike.
    return (row * share) / n >= need * grow * 1.02 + 1;
  };
  if (!fits(MAX_CANVAS)) return null;
  let [lo, hi] = [width, MAX_CANVAS];
  if (fits(lo)) return { width, height };
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (fits(mid)) hi = mid;
    else lo = mid;
  }
  return { width: Math.min(MAX_CANVAS, Math.ceil(hi / 10) * 10), height };
}
