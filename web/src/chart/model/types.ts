// The chart document: what a chart is, independent of how it is drawn.
// Everything an AI client or the editor can set lives here; the renderer
// reads it and never writes it. These are its types and fixed vocabularies.

export const CHART_TYPES = [
  'clusteredBar', 'stackedBar', 'stackedBar100', 'line', 'stackedArea', 'stackedArea100', 'pie', 'donut',
  'scatter', 'bubble', 'waterfall', 'mekko', 'barMekko', 'combo',
] as const;
export type ChartType = (typeof CHART_TYPES)[number];

export const LEGEND_DOCKS = [
  'top', 'bottom', 'left', 'right', 'topLeft', 'topCenter', 'topRight', 'bottomLeft', 'bottomCenter', 'bottomRight',
  'leftTop', 'leftCenter', 'leftBottom', 'rightTop', 'rightCenter', 'rightBottom',
] as const;
export type LegendDock = (typeof LEGEND_DOCKS)[number];

export const AXIS_ROLES = ['domain', 'primaryRange', 'secondaryRange'] as const;
export type AxisRole = (typeof AXIS_ROLES)[number];
export type Side = 'left' | 'right' | 'top' | 'bottom';
export type DashStyle = 'solid' | 'dashed' | 'dotted';

export const CURRENT_VERSION = 3;

export interface FontStyle {
  fontFamily?: string;
  fontSize?: number;
  fontColor?: string;
}

export interface NumberFormat {
  prefix: string;
  postfix: string;
  decimals: number | null; // null: as many as the values need, at most 2
  thousandSeparator: string;
  decimalSeparator: string;
  scale: 'none' | 'K' | 'M' | 'B';
}

export interface AxisConfig {
  side: Side | null; // null: the usual side for the orientation
  title: string;
  titleVisible: boolean;
  visible: boolean;
  labelsVisible: boolean;
  labelFont: FontStyle;
  labelPosition: 'auto' | 'bottom' | 'top' | 'chart-top';
  overflowStrategy: 'rotation' | 'alternating' | 'wrap' | 'none';
  min: number | null;
  max: number | null;
  tickInterval: number | null;
  gridlines: boolean;
  tickMarks: boolean;
  axisLineColor: string | null;
  axisLineWidth: number | null;
  dateFormat: string | null;
  numberFormat: NumberFormat;
}

export interface Series {
  name: string;
  values: (number | null)[];
  color?: string;
  categoryColors?: Record<string, string>; // category index -> colour
  visible?: boolean;
  line?: { width?: number; dashStyle?: DashStyle; drawPoints?: boolean };
  bar?: { cornerRadius?: number; padding?: number };
  area?: { fillOpacity?: number; drawPoints?: boolean };
  scatter?: { diameter?: number; shape?: 'circle' | 'square' | 'triangle' | 'diamond' };
}

export type AnnotationKind = 'cagr' | 'levelArrow' | 'differenceArrow' | 'horizontalLine';
export interface Annotation {
  id: string;
  kind: AnnotationKind;
  startCategory?: number;
  endCategory?: number;
  seriesIndex?: number;
  startSeriesIndex?: number;
  endSeriesIndex?: number;
  label?: string;
  color?: string;
  width?: number;
  dashStyle?: DashStyle;
  value?: number;
  rangeAxis?: 'primaryRange' | 'secondaryRange';
}

export interface AxisBreak {
  id: string;
  domainStart: number;
  domainEnd: number;
  gapPixels: number;
  style: 'wave' | 'slashPair';
  coverageMode: 'local' | 'fullWidth' | null;
}

export interface TextBox {
  id: string;
  text: string; // inline HTML, sanitised when drawn
  leftXPercentage: number;
  topYPercentage: number;
  positionRelativeTo: 'drawableChartArea' | 'fullChart';
  width: number | null;
  fontSize?: number;
  fontFamily?: string;
  fontColor?: string;
  backgroundColor?: string;
  textAlign: 'left' | 'center' | 'right';
  visible: boolean;
}

export interface WaterfallTotal {
  columnIndex: number;
  isTotal: boolean;
  showSegments?: boolean;
  startBar?: boolean;
}

export interface ChartSetup {
  waterfall: {
    totals: WaterfallTotal[];
    colors: { increase?: string; decrease?: string; total?: string };
    connectors: boolean;
  };
  combo: {
    seriesTypes: { name?: string; index?: number; type: 'bar' | 'line' }[];
    barLayout: 'stacked' | 'clustered';
    rightAxisSeries: (string | number)[];
  };
  pie: {
    scaleFactor: number;
    innerRadiusRatio: number | null; // null: 0 for pie, 0.5 for donut
    explode: (string | number)[];
    labelPosition: 'inside' | 'outside' | null; // null: chosen per slice
  };
}

export interface ChartDocument {
  version: number;
  chartType: ChartType;
  canvas: { width: number; height: number };
  data: { categories: string[]; series: Series[] };
  texts: { title: string; subtitle: string; footnote: string };
  style: {
    fontFamily: string;
    palette: string[];
    title: FontStyle;
    subtitle: FontStyle;
    footnote: FontStyle;
    axisLabels: FontStyle;
    legend: FontStyle;
    dataLabels: FontStyle;
    totals: FontStyle;
  };
  axes: Record<AxisRole, AxisConfig>;
  // visible null: as the chart type has it (pies and donuts name their
  // slices in their labels and show no legend; every other type shows it).
  legend: { visible: boolean | null; position: LegendDock; orientation: 'horizontal' | 'vertical'; reverseOrder: boolean };
  dataLabels: {
    visible: boolean;
    parts: ('absolute' | 'percentage' | 'text')[];
    texts: { seriesIndex: number; categoryIndex: number; text: string }[];
    // Labels that say every bar's value stand in for the value axis and its
    // gridlines (the style guide's default). False once the caller asks for
    // that axis or its gridlines: what they set is drawn beside the labels.
    // Absent means true: a field added since the last release is held only
    // where a document departs from its default (see FIELDS_SINCE_LAST_RELEASE).
    replaceValueAxis?: false;
    // The members of the labels' own number format, each one the caller set
    // for the labels; every other member follows the axis a label is read
    // against. Absent (no member set) on every chart before it; held only
    // where set, as the field above is.
    numberFormat?: Partial<NumberFormat>;
  };
  // A total's own number format: as the labels', members set for the totals
  // alone, the rest following the primary value axis.
  totals: { visible: boolean; numberFormat?: Partial<NumberFormat> };
  annotations: Annotation[];
  axisBreaks: AxisBreak[];
  textBoxes: TextBox[];
  setup: ChartSetup;
  layout: {
    plotMargins: { left: number | null; right: number | null; top: number | null; bottom: number | null };
    backgroundColor: string;
    orientation: 'vertical' | 'horizontal';
    aspectPreset: '16:9' | '4:3' | 'square' | 'slide' | 'wide' | null;
  };
}
