// The reference lines an automatic value axis was stretched past its data
// to hold, recorded with the ends the axis takes for its data alone: a
// target far past the data leaves them a sliver of the plot, which the
// check reports. Nothing here changes what is drawn.

import type { Annotation } from '../model';
import type { LineStretch } from '../scene';

// `lines` are the reference lines read against the axis; `own` the ends
// the axis takes without them and `drawn` the ends it has, both in data
// values. A line past the own ends but within the drawn ones is what the
// axis reached for (one past an end the caller pinned is not drawn, and
// is reported as such). Undefined when no line moved an end.
export function lineStretch(lines: Annotation[], own: readonly [number, number], drawn: readonly [number, number]): LineStretch | undefined {
  const [lo, hi] = [Math.min(own[0], own[1]), Math.max(own[0], own[1])];
  const [dlo, dhi] = [Math.min(drawn[0], drawn[1]), Math.max(drawn[0], drawn[1])];
  const slack = (dhi - dlo) * 1e-9;
  const ids: string[] = [];
  for (const a of lines) {
    const v = a.value;
    if (a.kind !== 'horizontalLine' || v === undefined || !Number.isFinite(v)) continue;
    if ((v < lo - slack || v > hi + slack) && v >= dlo - slack && v <= dhi + slack) ids.push(a.id);
  }
  return ids.length && [lo, hi].every(Number.isFinite) ? { ids, min: lo, max: hi } : undefined;
}
