// Which regions of a chart meet which slices of its pie. Every slice's box
// is its whole pie's, so filing slices among boxes would pair each with
// every other and with everything over the pie: on a pie of 10,000 slices,
// 50 million pairs to look at. The slices lie in order round the centre
// instead, so a box is compared with the few slices in the angle it covers
// as seen from the centre, and then with their true shapes.

import type { Box } from './scene';
import { boxMeetsSlice, type SliceShape } from './segments';

const TURN = 2 * Math.PI;

// The angle of a point round (cx, cy), clockwise from 12 o'clock, in [0, 2π).
function angleOf(x: number, y: number, cx: number, cy: number): number {
  const a = Math.atan2(x - cx, -(y - cy));
  return a < 0 ? a + TURN : a;
}

// The angles a box covers as seen from a point outside it: the circle less
// the widest gap between its corners' angles, as [from, to] with `to` past
// 2π when it wraps.
function anglesOf(x0: number, y0: number, x1: number, y1: number, cx: number, cy: number): [number, number] {
  const corners = [angleOf(x0, y0, cx, cy), angleOf(x1, y0, cx, cy), angleOf(x0, y1, cx, cy), angleOf(x1, y1, cx, cy)].sort((a, b) => a - b);
  let widest = corners[0] + TURN - corners[3];
  let from = corners[0];
  for (let k = 1; k < 4; k++) {
    const gap = corners[k] - corners[k - 1];
    if (gap > widest) [widest, from] = [gap, corners[k]];
  }
  return [from, from + TURN - widest];
}

// Each pair [i, j] (i < j) of a region `others` names and a slice
// `slices` names (by their numbers among `boxes`) whose shapes share some
// area, in no set order. The slices are given in the order the pie draws
// them, clockwise; a slice drawn out of the pie has a centre of its own.
export function slicePairs(boxes: readonly Box[], others: readonly number[], slices: readonly { index: number; shape: SliceShape }[]): [number, number][] {
  if (!slices.length) return [];
  const { cx, cy } = slices[0].shape;
  // How far a slice's centre lies from the first's, and the pie's reach.
  const drawnOut = slices.reduce((most, s) => Math.max(most, Math.hypot(s.shape.cx - cx, s.shape.cy - cy)), 0);
  const reach = slices.reduce((most, s) => Math.max(most, s.shape.r), 0) + drawnOut;
  const out: [number, number][] = [];
  const meet = (k: number, s: { index: number; shape: SliceShape }) => {
    if (boxMeetsSlice(boxes[k], s.shape)) out.push(k < s.index ? [k, s.index] : [s.index, k]);
  };
  for (const k of others) {
    const b = boxes[k];
    const [x0, x1] = [Math.min(b.x, b.x + b.w), Math.max(b.x, b.x + b.w)];
    const [y0, y1] = [Math.min(b.y, b.y + b.h), Math.max(b.y, b.y + b.h)];
    if (!(x1 > x0 && y1 > y0) || x1 <= cx - reach || x0 >= cx + reach || y1 <= cy - reach || y0 >= cy + reach) continue;
    const nearest = Math.hypot(Math.max(x0 - cx, 0, cx - x1), Math.max(y0 - cy, 0, cy - y1));
    // Near the centre every slice may be met.
    if (nearest <= 2 * drawnOut + 1e-6) {
      for (const s of slices) meet(k, s);
      continue;
    }
    // A slice drawn out of the pie is seen turned by at most this much.
    const turned = Math.asin(Math.min(1, drawnOut / nearest)) + 1e-9;
    const [from, to] = anglesOf(x0, y0, x1, y1, cx, cy);
    const met = new Set<number>();
    // The angles, widened, in [0, 2π): one range, or two where it wraps.
    const [lo, hi] = [from - turned, to + turned];
    const ranges = lo < 0 ? [[lo + TURN, TURN], [0, hi]] : hi > TURN ? [[lo, TURN], [0, hi - TURN]] : [[lo, hi]];
    for (const [start, end] of ranges) {
      // The first slice that ends at or after `start`: slices end in order.
      let [first, last] = [0, slices.length];
      while (first < last) {
        const mid = (first + last) >> 1;
        if (slices[mid].shape.a1 < start) first = mid + 1;
        else last = mid;
      }
      for (let n = first; n < slices.length && slices[n].shape.a0 <= end; n++) met.add(n);
    }
    for (const n of met) meet(k, slices[n]);
  }
  return out;
}
