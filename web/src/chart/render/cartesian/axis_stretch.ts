// The reference lines that stretched a chart's automatic value axes past
// its data, found by working the scales out again without them: the ends
// the data alone would take. Only charts with reference lines pay for it,
// one more pass over the values.

import type { ChartDocument } from '../../model';
import type { LineStretch } from '../../scene';
import { lineStretch } from '../line_stretch';
import type { ColumnValues } from './geometry';
import type { SeriesPlan } from './plans';
import { valueScales } from './scales';

export interface AxisStretches {
  primary?: LineStretch;
  secondary?: LineStretch;
}

// `drawn` are the ends of the axes as drawn, in data values (a broken
// axis' expanded); `right` whether the chart has a right axis, on which
// the lines sent for it stand.
export function axisStretches(
  doc: ChartDocument, n: number, barPlans: SeriesPlan[], linePlans: SeriesPlan[], values: ColumnValues, percent: boolean,
  drawn: { primary: [number, number]; secondary: [number, number] | null },
): AxisStretches {
  const lines = doc.annotations.filter((a) => a.kind === 'horizontalLine' && a.value !== undefined && Number.isFinite(a.value));
  if (!lines.length) return {};
  const own = valueScales({ ...doc, annotations: doc.annotations.filter((a) => a.kind !== 'horizontalLine') }, n, barPlans, linePlans, values, percent);
  const expand = own.breaks ? own.breaks.expand : (v: number) => v;
  const onRight = (a: (typeof lines)[number]) => a.rangeAxis === 'secondaryRange' && drawn.secondary !== null;
  const primary = lineStretch(lines.filter((a) => !onRight(a)), [expand(own.scale.domain[0]), expand(own.scale.domain[1])], drawn.primary);
  const secondary = drawn.secondary && own.scale2 ? lineStretch(lines.filter(onRight), own.scale2.domain, drawn.secondary) : undefined;
  return { ...(primary ? { primary } : {}), ...(secondary ? { secondary } : {}) };
}
