// The chart document: what a chart is, independent of how it is drawn.
// Everything an AI client or the editor can set lives here; the renderer
// reads it and never writes it.

import { chartLimitError } from './limits';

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

export const CURRENT_VERSION = 2;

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
  legend: { visible: boolean; position: LegendDock; orientation: 'horizontal' | 'vertical'; reverseOrder: boolean };
  dataLabels: {
    visible: boolean;
    parts: ('absolute' | 'percentage' | 'text')[];
    texts: { seriesIndex: number; categoryIndex: number; text: string }[];
  };
  totals: { visible: boolean };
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
    legend: { visible: true, position: 'top', orientation: 'horizontal', reverseOrder: false },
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

// ---- colours -------------------------------------------------------------

const NAMED_COLOURS: Record<string, string> = {
  black: '#000000', white: '#FFFFFF', red: '#FF0000', green: '#008000', blue: '#0000FF', grey: '#808080',
  gray: '#808080', orange: '#FFA500', yellow: '#FFFF00', purple: '#800080', navy: '#000080', teal: '#008080',
  transparent: 'none', none: 'none',
};

// Accepts #rgb, #rrggbb, #rrggbbaa and a few names; returns the canonical
// form written into SVG, or null when the text is not a colour. Nothing
// else ever reaches an attribute, so a colour cannot smuggle markup.
export function normaliseColour(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const value = text.trim().toLowerCase();
  if (value in NAMED_COLOURS) return NAMED_COLOURS[value];
  let m = /^#([0-9a-f]{3})$/.exec(value);
  if (m) return '#' + m[1].split('').map((c) => c + c).join('').toUpperCase();
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/.exec(value);
  if (m) return '#' + (m[1] + (m[2] ?? '')).toUpperCase();
  m = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([01]?(?:\.\d+)?)\s*)?\)$/.exec(value);
  if (m) {
    const parts = [m[1], m[2], m[3]].map(Number);
    if (parts.some((p) => p > 255)) return null;
    const hex = parts.map((p) => p.toString(16).padStart(2, '0')).join('').toUpperCase();
    if (m[4] === undefined || m[4] === '') return '#' + hex;
    const alpha = Math.round(Math.min(1, Number(m[4])) * 255).toString(16).padStart(2, '0').toUpperCase();
    return '#' + hex + alpha;
  }
  return null;
}

// ---- validation ----------------------------------------------------------

export type Validation = { ok: true; error: null } | { ok: false; error: string };

// How a document is looked at: a stored one must be complete; one sent by a
// client may leave members out (they are filled from the defaults) and,
// when it states the current version, may not carry members we do not know.
interface Mode {
  partial: boolean;
  unknownFields: boolean;
}

// Each check adds one line per wrong field to `out`.
type Check = (value: unknown, path: string, out: string[], mode: Mode) => void;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown) => typeof v === 'number' && Number.isFinite(v);

// A check written as "the problem, or null".
function simple(test: (value: unknown, path: string) => string | null): Check {
  return (v, p, out) => {
    const problem = test(v, p);
    if (problem) out.push(problem);
  };
}

function str(): Check {
  return simple((v, p) => (typeof v === 'string' ? null : `${p} must be a string`));
}
function bool(): Check {
  return simple((v, p) => (typeof v === 'boolean' ? null : `${p} must be true or false`));
}
function rangeProblem(v: unknown, p: string, min?: number, max?: number, nullable = false): string | null {
  if (v === null && nullable) return null;
  if (!finite(v)) return `${p} must be a number${nullable ? ' or null' : ''}`;
  if (min !== undefined && (v as number) < min) return `${p} must be at least ${min}`;
  if (max !== undefined && (v as number) > max) return `${p} must be at most ${max}`;
  return null;
}
function num(min?: number, max?: number, nullable = false): Check {
  return simple((v, p) => rangeProblem(v, p, min, max, nullable));
}
function int(min?: number, max?: number, nullable = false): Check {
  return simple((v, p) => (v === null && nullable ? null : Number.isInteger(v) ? rangeProblem(v, p, min, max) : `${p} must be a whole number${nullable ? ' or null' : ''}`));
}
function oneOf(values: readonly (string | null)[]): Check {
  return simple((v, p) => (values.includes(v as string) ? null : `${p} must be one of ${values.filter((x) => x !== null).join(', ')}${values.includes(null) ? ' or null' : ''}`));
}
function colour(nullable = false): Check {
  return simple((v, p) => (v === null && nullable ? null : normaliseColour(v) ? null : `${p} is not a colour: ${JSON.stringify(v)}`));
}
function optional(check: Check): Check {
  return (v, p, out, mode) => {
    if (v !== undefined) check(v, p, out, mode);
  };
}
function obj(shape: Record<string, Check>, open = false): Check {
  return (v, p, out, mode) => {
    if (!isObject(v)) {
      out.push(`${p || 'the document'} must be an object`);
      return;
    }
    for (const [key, check] of Object.entries(shape)) {
      if (mode.partial && v[key] === undefined) continue;
      check(v[key], p ? `${p}.${key}` : key, out, mode);
    }
    if (!open && mode.unknownFields)
      for (const key of Object.keys(v)) if (!(key in shape)) out.push(`${p ? p + '.' : ''}${key} is not a known field`);
  };
}
function arr(item: Check, maxItems = 10000): Check {
  return (v, p, out, mode) => {
    if (!Array.isArray(v)) {
      out.push(`${p} must be an array`);
      return;
    }
    if (v.length > maxItems) {
      out.push(`${p} has more than ${maxItems} items`);
      return;
    }
    // Items are whole values even in a partial document.
    const whole = { ...mode, partial: false };
    for (let i = 0; i < v.length; i++) item(v[i], `${p}[${i}]`, out, whole);
  };
}

const fontStyle = obj({ fontFamily: optional(str()), fontSize: optional(num(4, 200)), fontColor: optional(colour()) });
const numberFormat = obj({
  prefix: str(), postfix: str(), decimals: int(0, 10, true),
  thousandSeparator: str(), decimalSeparator: str(), scale: oneOf(['none', 'K', 'M', 'B']),
});
const axis = obj({
  side: oneOf(['left', 'right', 'top', 'bottom', null]), title: str(), titleVisible: bool(), visible: bool(),
  labelsVisible: bool(), labelFont: fontStyle, labelPosition: oneOf(['auto', 'bottom', 'top', 'chart-top']),
  overflowStrategy: oneOf(['rotation', 'alternating', 'wrap', 'none']), min: num(undefined, undefined, true),
  max: num(undefined, undefined, true), tickInterval: simple((v, p) => (v === null ? null : finite(v) && (v as number) > 0 ? null : `${p} must be a positive number or null`)),
  gridlines: bool(), tickMarks: bool(), axisLineColor: colour(true), axisLineWidth: num(0, 20, true),
  dateFormat: simple((v, p) => (v === null || typeof v === 'string' ? null : `${p} must be a string or null`)), numberFormat,
});
const dash = oneOf(['solid', 'dashed', 'dotted']);
const series = obj({
  name: str(),
  values: arr(simple((v, p) => (v === null || finite(v) ? null : `${p} must be a number or null`))),
  color: optional(colour()),
  categoryColors: optional((v, p, out) => {
    if (!isObject(v)) {
      out.push(`${p} must be an object`);
      return;
    }
    for (const [k, c] of Object.entries(v)) {
      if (!/^\d+$/.test(k)) out.push(`${p}.${k} must be keyed by a category index`);
      else colour()(c, `${p}.${k}`, out, { partial: false, unknownFields: true });
    }
  }),
  visible: optional(bool()),
  line: optional(obj({ width: optional(num(0, 50)), dashStyle: optional(dash), drawPoints: optional(bool()) })),
  bar: optional(obj({ cornerRadius: optional(num(0, 100)), padding: optional(num(0, 0.95)) })),
  area: optional(obj({ fillOpacity: optional(num(0, 1)), drawPoints: optional(bool()) })),
  scatter: optional(obj({ diameter: optional(num(1, 200)), shape: optional(oneOf(['circle', 'square', 'triangle', 'diamond'])) })),
});
const idx = optional(int(0));
const annotation = obj({
  id: str(), kind: oneOf(['cagr', 'levelArrow', 'differenceArrow', 'horizontalLine']),
  startCategory: idx, endCategory: idx, seriesIndex: idx, startSeriesIndex: idx, endSeriesIndex: idx,
  label: optional(str()), color: optional(colour()), width: optional(num(0, 50)), dashStyle: optional(dash),
  value: optional(num()), rangeAxis: optional(oneOf(['primaryRange', 'secondaryRange'])),
});
const axisBreak = obj({
  id: str(), domainStart: num(), domainEnd: num(), gapPixels: num(3, 12), style: oneOf(['wave', 'slashPair']),
  coverageMode: oneOf(['local', 'fullWidth', null]),
});
const textBox = obj({
  id: str(), text: str(), leftXPercentage: num(0, 1), topYPercentage: num(0, 1),
  positionRelativeTo: oneOf(['drawableChartArea', 'fullChart']), width: num(1, 10000, true),
  fontSize: optional(num(4, 200)), fontFamily: optional(str()), fontColor: optional(colour()),
  backgroundColor: optional(colour()), textAlign: oneOf(['left', 'center', 'right']), visible: bool(),
});
const ref = simple((v, p) => (typeof v === 'string' || Number.isInteger(v) ? null : `${p} must be a name or an index`));
const documentCheck = obj({
  version: int(1, CURRENT_VERSION),
  chartType: oneOf(CHART_TYPES),
  canvas: obj({ width: num(50, 10000), height: num(50, 10000) }),
  data: obj({ categories: arr(str()), series: arr(series, 200) }),
  texts: obj({ title: str(), subtitle: str(), footnote: str() }),
  style: obj({
    fontFamily: str(), palette: arr(colour(), 64), title: fontStyle, subtitle: fontStyle, footnote: fontStyle,
    axisLabels: fontStyle, legend: fontStyle, dataLabels: fontStyle, totals: fontStyle,
  }),
  axes: obj({ domain: axis, primaryRange: axis, secondaryRange: axis }),
  legend: obj({ visible: bool(), position: oneOf(LEGEND_DOCKS), orientation: oneOf(['horizontal', 'vertical']), reverseOrder: bool() }),
  dataLabels: obj({
    visible: bool(), parts: arr(oneOf(['absolute', 'percentage', 'text']), 3),
    texts: arr(obj({ seriesIndex: int(0), categoryIndex: int(0), text: str() })),
  }),
  totals: obj({ visible: bool() }),
  annotations: arr(annotation, 200),
  axisBreaks: arr(axisBreak, 20),
  textBoxes: arr(textBox, 100),
  setup: obj({
    waterfall: obj({
      totals: arr(obj({ columnIndex: int(0), isTotal: bool(), showSegments: optional(bool()), startBar: optional(bool()) })),
      colors: obj({ increase: optional(colour()), decrease: optional(colour()), total: optional(colour()) }),
      connectors: bool(),
    }),
    combo: obj({
      seriesTypes: arr(obj({ name: optional(str()), index: idx, type: oneOf(['bar', 'line']) })),
      barLayout: oneOf(['stacked', 'clustered']),
      rightAxisSeries: arr(ref),
    }),
    pie: obj({
      scaleFactor: num(0.1, 1), innerRadiusRatio: num(0, 0.95, true), explode: arr(ref),
      labelPosition: oneOf(['inside', 'outside', null]),
    }),
  }),
  layout: obj({
    plotMargins: obj({ left: num(0, 5000, true), right: num(0, 5000, true), top: num(0, 5000, true), bottom: num(0, 5000, true) }),
    backgroundColor: colour(),
    orientation: oneOf(['vertical', 'horizontal']),
    aspectPreset: oneOf(['16:9', '4:3', 'square', 'slide', 'wide', null]),
  }),
});

// The rules that span fields of a complete document.
function crossFieldProblems(d: ChartDocument): string[] {
  const out: string[] = [];
  const n = d.data.categories.length;
  for (let i = 0; i < d.data.series.length; i++) {
    if (d.data.series[i].values.length > n && n > 0)
      out.push(`data.series[${i}].values has ${d.data.series[i].values.length} values for ${n} categories`);
  }
  const ids = new Set<string>();
  for (const [i, a] of d.annotations.entries()) {
    if (ids.has(a.id)) out.push(`annotations[${i}].id ${JSON.stringify(a.id)} is used twice`);
    ids.add(a.id);
  }
  for (const [i, b] of d.axisBreaks.entries())
    if (!(b.domainEnd > b.domainStart)) out.push(`axisBreaks[${i}].domainEnd must be greater than domainStart`);
  return out;
}

// Checks a document in the current version; the error names the first
// field that is wrong, with its path ("data.series[1].values[3] ...").
export function validateChartDocument(doc: unknown): Validation {
  const tooLarge = chartLimitError(doc);
  if (tooLarge) return { ok: false, error: tooLarge };
  const out: string[] = [];
  documentCheck(doc, '', out, { partial: false, unknownFields: true });
  if (!out.length) out.push(...crossFieldProblems(doc as ChartDocument));
  return out.length ? { ok: false, error: out[0] } : { ok: true, error: null };
}

// Every problem of a document as a client sent it, one line per field: the
// types and ranges of the members it has (missing ones are filled from the
// defaults), and, when it states the current version, members we do not
// know. An earlier or unversioned document is checked after the renames of
// the migration, and its unknown members are dropped as they always were.
export function chartDocumentProblems(input: unknown): string[] {
  if (!isObject(input)) return ['chart_data must be an object'];
  const out: string[] = [];
  // The tool's own argument wrapped around the document: its fields would
  // all be unknown and the chart would silently become the default one.
  if (isObject(input.chart_data)) out.push('chart_data is wrapped twice: pass the document itself, not {"chart_data": {...}}');
  const current = input.version === CURRENT_VERSION;
  const renamed = renameEarlyFields(structuredCloneJson(input));
  documentCheck(renamed, '', out, { partial: true, unknownFields: current });
  return out;
}

// ---- migration -----------------------------------------------------------

// The renames of early documents: "bar" for clusteredBar, type names in any
// case, and version 1's texts at the top level.
function renameEarlyFields(src: Record<string, unknown>): Record<string, unknown> {
  if (src.chartType === 'bar') src.chartType = 'clusteredBar';
  if (typeof src.chartType === 'string') {
    const match = CHART_TYPES.find((t) => t.toLowerCase() === (src.chartType as string).toLowerCase());
    if (match) src.chartType = match;
  }
  if (src.version === undefined || src.version === 1) {
    // Version 1 kept no texts or styling; a missing data block means empty.
    if (!isObject(src.data)) src.data = { categories: [], series: [] };
    // Early documents kept their texts at the top level.
    if (!isObject(src.texts)) {
      const texts: Record<string, unknown> = {};
      for (const key of ['title', 'subtitle', 'footnote']) if (typeof src[key] === 'string') texts[key] = src[key];
      src.texts = texts;
    }
  }
  return src;
}

// Brings any earlier document (version 1: the shell's first placeholder,
// with chartType "bar" and only canvas and data) up to the current shape by
// filling every missing field from the defaults. Unknown fields are dropped.
// Throws with a field-naming message only when the input is not an object.
export function migrateChartDocument(input: unknown): ChartDocument {
  if (!isObject(input)) throw new Error('chart document must be an object');
  const base = defaultChartDocument();
  const src = renameEarlyFields(structuredCloneJson(input));
  const merged = mergeDefaults(base, src) as unknown as ChartDocument;
  merged.version = CURRENT_VERSION;
  return merged;
}

function structuredCloneJson(v: Record<string, unknown>): Record<string, unknown> {
  return JSON.parse(JSON.stringify(v)) as Record<string, unknown>;
}

// Takes the value from `src` where it has one of the same kind as the
// default; objects merge member by member, arrays and scalars replace.
function mergeDefaults(base: unknown, src: unknown): unknown {
  if (src === undefined) return base;
  if (isObject(base)) {
    if (!isObject(src)) return base;
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(base)) out[key] = mergeDefaults(base[key], src[key]);
    // Series and fonts carry optional members the defaults do not list.
    if (Object.keys(base).length === 0) return src;
    return out;
  }
  if (Array.isArray(base)) return Array.isArray(src) ? src : base;
  if (base === null) return src;
  return typeof src === typeof base ? src : base;
}

// The chart-specific pieces the renderer asks for often.
export function visibleSeries(doc: ChartDocument): { series: Series; index: number }[] {
  return doc.data.series.map((series, index) => ({ series, index })).filter((s) => s.series.visible !== false);
}

export function seriesColour(doc: ChartDocument, index: number): string {
  const own = normaliseColour(doc.data.series[index]?.color);
  if (own) return own;
  const palette = doc.style.palette.length ? doc.style.palette : DEFAULT_PALETTE;
  return normaliseColour(palette[index % palette.length]) ?? DEFAULT_PALETTE[index % DEFAULT_PALETTE.length];
}
