import type { AxisRole, ChartDocument, NumberFormat, Series } from './types';
import { defaultNumberFormat } from './defaults';

// The chart-specific pieces the renderer asks for often.

// A 100 % chart's value axis reads shares of each column, in percent.
export function plotsShares(doc: ChartDocument): boolean {
  return doc.chartType === 'stackedBar100' || doc.chartType === 'stackedArea100' || doc.chartType === 'mekko';
}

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

// The format a data label prints with: the members the labels' own format
// sets, and for the rest the format of the axis the label is read against.
// A label never mixes the fields of two measures' formats: a line on the
// right axis (a rate beside amounts) is labelled in that axis's whole
// format when the axis has one of its own, so "€" set for the bars' labels
// never reaches "16.4%"; with none, as the labels' own members say.
export function dataLabelFormat(doc: ChartDocument, role: AxisRole = 'primaryRange'): NumberFormat {
  const axis = doc.axes[role].numberFormat;
  if (role === 'secondaryRange' && !sameNumberFormat(axis, defaultNumberFormat())) return axis;
  const own = doc.dataLabels.numberFormat;
  return own ? { ...axis, ...own } : axis;
}

// The format a bubble's label prints its size with: the labels' own
// members over the default format. The size is a measure of neither axis,
// so nothing of theirs (a "%" of the y axis) reaches it.
export function sizeLabelFormat(doc: ChartDocument): NumberFormat {
  const own = doc.dataLabels.numberFormat;
  return own ? { ...defaultNumberFormat(), ...own } : defaultNumberFormat();
}

// The format a total prints with (a stack's, a bridge's total columns, a
// mekko's headers, a donut's hole): the totals' own members over the
// primary value axis's format.
export function totalsFormat(doc: ChartDocument): NumberFormat {
  const own = doc.totals.numberFormat;
  return own ? { ...doc.axes.primaryRange.numberFormat, ...own } : doc.axes.primaryRange.numberFormat;
}

export function sameNumberFormat(a: NumberFormat, b: NumberFormat): boolean {
  return a === b || (a.prefix === b.prefix && a.postfix === b.postfix && a.decimals === b.decimals && a.thousandSeparator === b.thousandSeparator
    && a.decimalSeparator === b.decimalSeparator && a.scale === b.scale);
}

// Whether the labels' own format is one of amounts rather than shares: a
// prefix, a scale, or a postfix other than "%". A 100 % chart's parts say
// their shares (the default) unless the caller formats its labels so.
export function labelsSayAmounts(doc: ChartDocument): boolean {
  const own = doc.dataLabels.numberFormat;
  return !!own && (!!own.prefix || (own.scale !== undefined && own.scale !== 'none') || (!!own.postfix && own.postfix.trim() !== '%'));
}
