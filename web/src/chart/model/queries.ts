import type { ChartDocument, Series } from './types';

// The chart-specific pieces the renderer asks for often.
export function legendShown(doc: ChartDocument): boolean {
  return doc.legend.visible ?? !(doc.chartType === 'pie' || doc.chartType === 'donut');
}

export function visibleSeries(doc: ChartDocument): { series: Series; index: number }[] {
  return doc.data.series.map((series, index) => ({ series, index })).filter((s) => s.series.visible !== false);
}
