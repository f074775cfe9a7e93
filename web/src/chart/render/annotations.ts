// Story annotations drawn over a cartesian chart.

import type { RenderContext } from '../context';
import type { Geometry } from './cartesian';

export function annotationHeadroom(_ctx: RenderContext, _type: string): number {
  return 0;
}

export function drawAnnotations(_g: Geometry): void {}
