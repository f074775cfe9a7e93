// The document every chart starts from, and the default of each member a
// client may leave out.

import { CURRENT_VERSION, type AxisConfig, type AxisRole, type ChartDocument, type NumberFormat } from './types';

export const DEFAULT_PALETTE = ['#12436D', '#28A197', '#801650', '#F46A25', '#3D3D3D', '#A285D1'];
export const DEFAULT_FONT_FAMILY = 'Carlito';

export function defaultNumberFormat(): NumberFormat {
  return { prefix: '', postfix: '', decimals: null, thousandSeparator: ',', decimalSeparator: '.', scale: 'none' };
}

export function defaultAxis(role: AxisRole): AxisConfig {
  return {
    side: null,
    title: '',
    titleVisible: true,
    // The second axis shows whenever a series is on it, unless hidden.
    visible: true,
    labelsVisible: true,
    labelFont: {},
    labelPosition: 'auto',
    overflowStrategy: 'wrap',
    min: null,
    max: null,
    tickInterval: null,
    gridlines: role === 'primaryRange',
    tickMarks: false,
    axisLineColor: null,
    axisLineWidth: null,
    dateFormat: null,
    numberFormat: defaultNumberFormat(),
  };
}

// The least and the most pixels a canvas side may have.
export const MIN_CANVAS = 50;
export const MAX_CANVAS = 10000;

export function defaultChartDocument(): ChartDocument {
  return {
    version: CURRENT_VERSION,
    chartType: 'clusteredBar',
    canvas: { width: 1280, height: 720 },
    data: {
      categories: ['2022', '2023', '2024'],
      series: [{ name: 'Revenue', values: [120, 135, 152] }],
    },
    texts: { title: '', subtitle: '', footnote: '' },
    style: {
      fontFamily: DEFAULT_FONT_FAMILY,
      palette: [...DEFAULT_PALETTE],
      title: {}, subtitle: {}, footnote: {}, axisLabels: {}, legend: {}, dataLabels: {}, totals: {},
    },
    axes: { domain: defaultAxis('domain'), primaryRange: defaultAxis('primaryRange'), secondaryRange: defaultAxis('secondaryRange') },
    legend: { visible: null, position: 'top', orientation: 'horizontal', reverseOrder: false },
    dataLabels: { visible: true, parts: ['absolute'], texts: [] },
    totals: { visible: false },
    annotations: [],
    axisBreaks: [],
    textBoxes: [],
    setup: {
      waterfall: { totals: [], colors: {}, connectors: true },
      combo: { seriesTypes: [], barLayout: 'stacked', rightAxisSeries: [] },
      pie: { scaleFactor: 0.9, innerRadiusRatio: null, explode: [], labelPosition: null },
    },
    layout: {
      plotMargins: { left: null, right: null, top: null, bottom: null },
      backgroundColor: '#FFFFFF',
      orientation: 'vertical',
      aspectPreset: null,
    },
  };
}
