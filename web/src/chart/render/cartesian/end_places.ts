// A line's first and last values are read as where the series starts and
// ends, so each must be drawn, or neither. Its end marker stands at the
// plot's edge, against the axis's numbers (the first) or the room kept past
// the last category (the last): where the line's own swings fill the places
// beside the marker, the value stands on the plot's side of it over its own
// line, on its halo, rather than among the numbers or not at all. Another
// series' line is still in the way: a value over it reads as that line's.

import type { Candidate } from '../../labels';

// `inward`: +1 where the plot runs on past the marker along the categories
// (the first point), -1 where it lies before it (the last). `reach`: how
// much farther out than `pad` the places go, in three steps (a line's
// height from the marker at most).
export function endPlaces(q: readonly [number, number], pad: number, reach: number, horizontal: boolean, inward: 1 | -1, own: string): Candidate[] {
  const [x, y] = q;
  const side = pad / 2;
  const out: Candidate[] = [];
  for (const k of [0, 1, 2, 3]) {
    const d = pad + (reach * k) / 3;
    out.push(...(horizontal
      ? [
        { name: 'right-inward', x: x + d, y: y + inward * side, align: 'start', valign: inward > 0 ? 'top' : 'bottom' },
        { name: 'left-inward', x: x - d, y: y + inward * side, align: 'end', valign: inward > 0 ? 'top' : 'bottom' },
      ] as const
      : [
        { name: 'above-inward', x: x + inward * side, y: y - d, align: inward > 0 ? 'start' : 'end', valign: 'bottom' },
        { name: 'below-inward', x: x + inward * side, y: y + d, align: inward > 0 ? 'start' : 'end', valign: 'top' },
      ] as const).map((c) => ({ ...c, name: k ? `${c.name}-${k}` : c.name, overPath: own, overLines: true, offMiddle: true })));
  }
  return out;
}
