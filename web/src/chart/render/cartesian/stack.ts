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
  const from: number[] = [];
  const to: number[] = [];
  const { top, bottom, end } = stackEnds(values, mode, from, to, start);
  const parts = values.map((v, i): [number, number] | null => (v === null ? null : [from[i], to[i]]));
  return { parts, top, bottom, end };
}

// The same transform with each part's ends written into `from` and `to` at
// its value's index (left as they were where the value is missing): a
// stack of 200,000 parts would otherwise make a pair for each of them.
export function stackEnds(values: readonly (number | null)[], mode: NegativeMode, from: number[], to: number[], start = 0): Omit<StackedColumn, 'parts'> {
  if (mode === 'fromZero') {
    let top = 0;
    let bottom = 0;
    for (let i = 0; i < values.length; i++) {
      const v = values[i];
      if (v === null) continue;
      from[i] = 0;
      to[i] = v;
      top = Math.max(top, v);
      bottom = Math.min(bottom, v);
    }
    return { top, bottom, end: start };
  }
  // A running stack piles from its start and ends at the start plus its
  // sum; a diverging one piles from zero and ends where it began.
  const piled = pile(values, mode === 'running' ? start : 0, from, to);
  return { top: piled.up, bottom: piled.down, end: mode === 'running' ? piled.end : start };
}

// Rises piled up from `base` and falls hung down from it, each on its own
// side; `end` is `base` plus the values summed in order, as a walk would,
// so that where every part has one sign it is exactly that side's end.
function pile(values: readonly (number | null)[], base: number, from: number[], to: number[]): { up: number; down: number; end: number } {
  let up = base;
  let down = base;
  let end = base;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (v === null) continue;
    if (v >= 0) {
      from[i] = up;
      to[i] = up + v;
      up += v;
    } else {
      from[i] = down;
      to[i] = down + v;
      down += v;
    }
    end += v;
  }
  return { up, down, end };
}

// 100 % charts: each value as its share of the column's sum of absolute
// values, so a negative part keeps its sign and its true share.
export function columnShares(values: readonly (number | null)[]): (number | null)[] {
  const sum = values.reduce<number>((s, v) => s + Math.abs(v ?? 0), 0) || 1;
  return values.map((v) => (v === null ? null : v / sum));
}
