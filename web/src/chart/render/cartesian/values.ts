// The values of a category chart in value space, as its family stacks them
// (side by side, stacked, 100 %, running totals, stacked areas): what the
// value axes are fitted to. Shared by the drawing and by the operations'
// check that every axis keeps finite bounds.

import { plotsShares, type ChartDocument } from '../../model';
import { areaValues } from './areas';
import { barValues } from './bars';
import type { ColumnValues } from './geometry';
import type { SeriesPlan } from './plans';
import { waterfallValues } from './waterfall';

export interface PlottedValues {
  values: ColumnValues;
  percent: boolean;
  stacked: boolean;
}

export function plottedValues(doc: ChartDocument, n: number, barPlans: SeriesPlan[], linePlans: SeriesPlan[]): PlottedValues {
  const t = doc.chartType;
  const percent = plotsShares(doc);
  const stacked = t === 'stackedBar' || t === 'stackedBar100' || t === 'barMekko' || t === 'mekko' || (t === 'combo' && doc.setup.combo.barLayout === 'stacked');
  const values: ColumnValues = { raws: [], stackTop: new Array(n).fill(0), stackBottom: new Array(n).fill(0), connectors: [], areaStack: [] };
  if (t === 'waterfall') Object.assign(values, waterfallValues(doc, n, barPlans));
  else if (barPlans.length) Object.assign(values, barValues(doc, n, barPlans, percent, stacked));
  if (t === 'stackedArea' || t === 'stackedArea100') Object.assign(values, areaValues(doc, n, linePlans, percent));
  return { values, percent, stacked };
}
