// Axis breaks: a skipped interval of the primary value axis.

import type { ChartDocument } from '../model';
import type { ValueScale } from '../axes';
import type { Geometry } from './cartesian';

export interface BreakMapper {
  compress(v: number): number;
  expand(v: number): number;
  ticks(scale: ValueScale, max: number): number[];
}

export function breakMapper(_doc: ChartDocument, _type: string): BreakMapper | null {
  return null;
}

export function drawBreakMarks(_g: Geometry): void {}
