// Where the values of the bars at the plot's two ends first stand: past a
// bar's end (a stacked part's at its centre). A reference line's level
// offered a place at the line's ends keeps off them, so that it never
// takes a bar's value's place (the January bar's value under a level
// standing on its box at the line's left end).

import { textBlockSize, type ValueSpot } from '../../labels';
import { box } from '../../scene';
import type { Geometry } from './geometry';
import { labelFont } from './label_text';

export function endColumnValueHomes(g: Geometry): ValueSpot[] {
  const { ctx, horizontal } = g;
  if (!ctx.doc.dataLabels.visible || !g.bars.length) return [];
  const last = g.uBand.length - 1;
  const font = labelFont(ctx);
  const pad = ctx.px(4);
  const spots: ValueSpot[] = [];
  for (const b of g.bars) {
    if ((b.c !== 0 && b.c !== last) || !b.label || b.s < 0) continue;
    const { w, h } = textBlockSize(ctx, b.label.split('\n'), font);
    const a = g.v(b.v0);
    const z = g.v(b.v1);
    const uc = (b.u0 + b.u1) / 2;
    const neg = b.v1 < b.v0;
    const at = b.stacked ? (a + z) / 2 : horizontal ? (neg ? z - pad - w / 2 : z + pad + w / 2) : neg ? z + pad + h / 2 : z - pad - h / 2;
    const spot = horizontal ? box(at - w / 2, uc - h / 2, w, h) : box(uc - w / 2, at - h / 2, w, h);
    spots.push({ box: spot, mark: `label:${b.c}:${b.s}` });
  }
  return spots;
}
