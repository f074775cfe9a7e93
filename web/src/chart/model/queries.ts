import type { ChartDocument, Series } from './types';

// The chart-specific pieces the renderer asks for often.
export function legendShown(doc: ChartDocument): boolean {
  return doc.legend.visible ?? !(doc.chartType === 'pie' || doc.chartType === 'donut');
}

export function visibleSeries(doc: ChartDocument): { series: Series; index: number }[] {
  return doc.data.series.map((series, index) => ({ series, index })).filter((s) => s.series.visible !== false);
}

// The series whose points a scatter or bubble chart draws: every visible
// series after the first on a scatter (series 0 is x), series 1 alone on a
// bubble (series 2 sizes it); none while the x series is hidden. A point
// belongs to the series it is drawn from.
export function pointSeries(doc: ChartDocument): number[] {
  const [x] = doc.data.series;
  if (!x || x.visible === false) return [];
  const ys = doc.chartType === 'bubble' ? [1] : doc.data.series.map((_, i) => i).filter((i) => i >= 1);
  return ys.filter((i) => doc.data.series[i] && doc.data.series[i].visible !== false);
}
