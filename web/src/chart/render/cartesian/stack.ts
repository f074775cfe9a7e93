// The one stack transform of every cartesian family: a column of values
// becomes parts [from, to] in value space. How negative values stack is an
// explicit mode, never a side effect of the family:
//   'fromZero'   each part on its own, from zero (clustered bars);
//   'diverging'  positives pile up from zero and negatives hang down from it,
//                each on its own side, so no value hides another and every
//                part is as long as its value (stacked bars and areas, 100 %);
//   'running'    parts float from a running total: rises pile up from it and
//                falls hang down from it, each on its own side, and the
//                column ends at the total plus its sum (a waterfall's steps).
//                A rise walked on from a fall would lie over it and hide
//                the part of it both span.

export type NegativeMode = 'fromZero' | 'diverging' | 'running';

export interface StackedColumn {
  parts: ([number, number] | null)[]; // per value; null where the value is missing
  top: number; // the highest and lowest value the column reaches
  bottom: number;
  end: number; // where a running stack ends (the next column's start)
}

export function stackColumn(values: readonly (number | null)[], mode: NegativeMode, start = 0): StackedColumn {
  const parts: ([number, number] | null)[] = [];
  if (mode === 'fromZero') {
    const ends: number[] = [];
    for (const v of values) {
      parts.push(v === null ? null : [0, v]);
      if (v !== null) ends.push(v);
    }
    return { parts, top: Math.max(0, ...ends), bottom: Math.min(0, ...ends), end: start };
  }
  if (mode === 'running') {
    let up = start;
    let down = start;
    // Summed in order, as a walk would: where every part has one sign, the
    // end is exactly that side's.
    let end = start;
    for (const v of values) {
      if (v === null) {
        parts.push(null);
        continue;
      }
      if (v >= 0) {
        parts.push([up, up + v]);
        up += v;
      } else {
        parts.push([down, down + v]);
        down += v;
      }
      end += v;
    }
    return { parts, top: up, bottom: down, end };
  }
  let pos = 0;
  let neg = 0;
  for (const v of values) {
    if (v === null) parts.push(null);
    else if (v >= 0) {
      parts.push([pos, pos + v]);
      pos += v;
    } else {
      parts.push([neg, neg + v]);
      neg += v;
    }
  }
  return { parts, top: pos, bottom: neg, end: start };
}

// 100 % charts: each value as its share of the column's sum of absolute
// values, so a negative part keeps its sign and its true share.
export function columnShares(values: readonly (number | null)[]): (number | null)[] {
  const sum = values.reduce<number>((s, v) => s + Math.abs(v ?? 0), 0) || 1;
  return values.map((v) => (v === null ? null : v / sum));
}
