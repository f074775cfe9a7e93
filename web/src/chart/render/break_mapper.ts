// An axis break's shape, as the break maths builds it and the cartesian
// geometry maps values through it.

import type { ValueScale } from '../axes';

export interface BreakSpan {
  id: string;
  start: number; // true values
  end: number;
  gapPixels: number;
  style: 'wave' | 'slashPair';
  coverageMode: 'local' | 'fullWidth' | null;
}

export interface BreakMapper {
  spans: BreakSpan[];
  compress(v: number): number;
  expand(v: number): number;
  ticks(scale: ValueScale, max: number): number[];
}
