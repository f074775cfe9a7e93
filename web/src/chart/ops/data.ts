// Whole-document and data edits: set_chart_data replaces the chart, edit
// patches its data, type, colours, size and texts while the rest of the
// exhibit carries over.

import { CHART_TYPES, CURRENT_VERSION, chartDocumentProblems, defaultChartDocument, keepDepartures, migrateChartDocument, normaliseColour, validateChartDocument, type ChartDocument, type ChartType, type Series, type UnknownFields } from '../model';
import { documentLimitError } from '../limits';
import { argsObject, fail, isObject, NoChangeError, optString, optStringArray, type Args } from './args';
import { canvasFromAspect, checkCanvasSide } from './canvas';
import type { ChartOp } from './op_types';

function replaceWhole(doc: ChartDocument, next: ChartDocument): void {
  for (const key of Object.keys(doc)) delete (doc as unknown as Record<string, unknown>)[key];
  Object.assign(doc, next);
}

// What every chart has and a document sent to replace one must bring: its
// type and its data. The defaults would fill them in, so a stray object
// (another library's options, a typo'd wrapper) would replace the chart with
// an empty default plot. Chart files are not held to this: a version-1 file
// without a data block still opens, as an empty chart.
function missingMembers(given: Record<string, unknown>): string[] {
  const out: string[] = [];
  // A document wrapped in the tool's own argument is refused for that alone.
  if (isObject(given.chart_data)) return out;
  if (given.chartType === undefined) out.push(`chartType is missing: every chart has a type, one of ${CHART_TYPES.join(', ')}`);
  if (given.data === undefined) out.push('data is missing: every chart has {"categories": [...], "series": [{"name": ..., "values": [...]}]}');
  else if (isObject(given.data)) {
    if (given.data.categories === undefined) out.push('data.categories is missing: every chart has its list of category names');
    if (given.data.series === undefined) out.push('data.series is missing: every chart has its list of series');
  }
  return out;
}

function setChartData(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('set_chart_data', raw, ['chart_data']);
  const given = args.chart_data;
  if (given === undefined || given === null) fail('chart_data is required');
  replaceWhole(doc, sentChartDocument(given));
  return {};
}

// A whole document a client sent to replace a chart (set_chart_data, a
// remote apply), brought to the current shape; throws the refusal, one line
// per wrong field. A chart file is not held to this: its loader repairs.
export function sentChartDocument(given: unknown, unknownFields: UnknownFields = 'refusedWhenCurrent'): ChartDocument {
  if (!isObject(given)) fail('chart_data must be an object');
  // Measured before migration copies it.
  const tooLarge = documentLimitError(given);
  if (tooLarge) fail(`invalid chart_data: ${tooLarge}`);
  // Checked as sent, before the defaults fill anything in: a wrong value is
  // refused with its field named rather than quietly replaced.
  const problems = [...missingMembers(given), ...chartDocumentProblems(given, unknownFields)];
  if (problems.length) fail(`chart_data was refused; the chart is unchanged:\n${problems.map((p) => `- ${p}`).join('\n')}`);
  // A complete document in the current version is kept exactly as sent.
  const complete = given.version === CURRENT_VERSION && validateChartDocument(given).ok;
  let next: ChartDocument;
  try {
    next = complete ? keepDepartures(given, JSON.parse(JSON.stringify(given)) as ChartDocument) : migrateChartDocument(given);
  } catch (error) {
    fail(`invalid chart_data: ${error instanceof Error ? error.message : String(error)}`);
  }
  const validation = validateChartDocument(next);
  if (!validation.ok) fail(`chart_data was refused; the chart is unchanged:\n- ${validation.error}`);
  return next;
}

const EDIT_FIELDS = ['type', 'title', 'subtitle', 'footnote', 'categories', 'series', 'colors', 'dimensions', 'aspect_ratio'] as const;

function chartTypeOf(value: unknown, path: string): ChartType {
  if (typeof value !== 'string') fail(`${path} must be a string`);
  const wanted = value.trim().toLowerCase() === 'bar' ? 'clusteredbar' : value.trim().toLowerCase();
  const match = CHART_TYPES.find((t) => t.toLowerCase() === wanted);
  if (!match) fail(`${path} must be one of ${CHART_TYPES.join(', ')}`);
  return match;
}

function seriesRows(value: unknown): { name: string; values: (number | null)[]; color?: string }[] {
  if (!Array.isArray(value)) fail('series must be an array');
  return value.map((row, i) => {
    if (!isObject(row)) fail(`series[${i}] must be an object`);
    for (const key of Object.keys(row)) if (!['name', 'values', 'color'].includes(key)) fail(`series[${i}].${key} is not a known field`);
    if (typeof row.name !== 'string') fail(`series[${i}].name must be a string`);
    if (!Array.isArray(row.values)) fail(`series[${i}].values must be an array`);
    const values = row.values.map((v, j) => {
      if (v === null) return null;
      if (typeof v !== 'number' || !Number.isFinite(v)) fail(`series[${i}].values[${j}] must be a number`);
      return v;
    });
    let color: string | undefined;
    if (row.color !== undefined) {
      color = normaliseColour(row.color) ?? fail(`series[${i}].color is not a colour: ${JSON.stringify(row.color)}`);
    }
    return { name: row.name, values, ...(color ? { color } : {}) };
  });
}

// Resets the mechanics that belong to one chart type; returns their names.
function resetTypeMechanics(doc: ChartDocument): string[] {
  doc.setup.waterfall.totals = [];
  doc.setup.combo.seriesTypes = [];
  doc.setup.combo.rightAxisSeries = [];
  doc.setup.pie.explode = [];
  return ['waterfall column flags', 'combo series types', 'combo right-axis series', 'pie explode'];
}

// What a change of type carries over: everything but the type's mechanics.
const KEPT_ACROSS_TYPES = [
  'data', 'texts', 'colors', 'series styling', 'furniture', 'number formats', 'typography', 'axes', 'axis breaks',
  'canvas', 'layout', 'annotations', 'text boxes',
];

function edit(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args: Args = argsObject('edit', raw, EDIT_FIELDS);
  if (!EDIT_FIELDS.some((f) => args[f] !== undefined)) throw new NoChangeError('No supported edit provided');
  const preserved: string[] = [];
  const reset: string[] = [];
  const dropped: string[] = [];

  const type = args.type === undefined ? undefined : chartTypeOf(args.type, 'type');
  const title = optString(args, 'title');
  const subtitle = optString(args, 'subtitle');
  const footnote = optString(args, 'footnote');
  const categories = optStringArray(args, 'categories');
  const series = args.series === undefined ? undefined : seriesRows(args.series);
  const colours = optStringArray(args, 'colors')?.map((c, i) => normaliseColour(c) ?? fail(`colors[${i}] is not a colour: ${JSON.stringify(c)}`));

  if (type && type !== doc.chartType) {
    doc.chartType = type;
    reset.push(...resetTypeMechanics(doc));
    preserved.push(...KEPT_ACROSS_TYPES);
  }
  if (title !== undefined) doc.texts.title = title;
  if (subtitle !== undefined) doc.texts.subtitle = subtitle;
  if (footnote !== undefined) doc.texts.footnote = footnote;

  if (categories || series) {
    const cats = categories ?? doc.data.categories;
    const rows: Series[] = series
      ? series.map((row) => {
          // A series of the same name keeps its styling.
          const old = doc.data.series.find((s) => s.name === row.name);
          if (old) preserved.push(`series ${JSON.stringify(row.name)} styling`);
          return { ...(old ?? {}), name: row.name, values: row.values, ...(row.color ? { color: row.color } : {}) };
        })
      : doc.data.series;
    rows.forEach((row, i) => {
      if (row.values.length > cats.length)
        fail(`series[${i}].values has ${row.values.length} values for ${cats.length} categories`);
    });
    doc.data = { categories: [...cats], series: rows };
    dropped.push(...dropOutOfRange(doc));
    preserved.push('furniture', 'number formats', 'axes', 'canvas', 'annotations in range', 'text boxes');
  }

  if (colours) {
    doc.style.palette = colours;
    // The palette shows only where a series has no colour of its own.
    doc.data.series.forEach((s, i) => {
      if (i < colours.length) delete s.color;
    });
  }

  const dims = args.dimensions;
  if (dims !== undefined) {
    if (!isObject(dims)) fail('dimensions must be an object');
    for (const key of Object.keys(dims)) if (key !== 'width' && key !== 'height') fail(`dimensions.${key} is not a known field`);
    if (dims.width !== undefined) doc.canvas.width = checkCanvasSide(dims.width, 'dimensions.width');
    if (dims.height !== undefined) doc.canvas.height = checkCanvasSide(dims.height, 'dimensions.height');
    doc.layout.aspectPreset = null;
  }
  if (args.aspect_ratio !== undefined) {
    const size = canvasFromAspect(args.aspect_ratio, doc.canvas, 'aspect_ratio');
    doc.canvas = { width: size.width, height: size.height };
    doc.layout.aspectPreset = size.preset;
  }
  return { preserved: [...new Set(preserved)], reset, dropped };
}

// Per-item settings that point past the data are dropped and named.
function dropOutOfRange(doc: ChartDocument): string[] {
  const dropped: string[] = [];
  const nCats = doc.data.categories.length;
  const nSeries = doc.data.series.length;
  const inRange = (i: number | undefined, n: number) => i === undefined || (i >= 0 && i < n);
  doc.annotations = doc.annotations.filter((a) => {
    const ok = inRange(a.startCategory, nCats) && inRange(a.endCategory, nCats) && inRange(a.seriesIndex, nSeries)
      && inRange(a.startSeriesIndex, nSeries) && inRange(a.endSeriesIndex, nSeries);
    if (!ok) dropped.push(`annotation ${a.id}`);
    return ok;
  });
  doc.dataLabels.texts = doc.dataLabels.texts.filter((t) => {
    const ok = t.seriesIndex < nSeries && t.categoryIndex < nCats;
    if (!ok) dropped.push(`label text at series ${t.seriesIndex}, category ${t.categoryIndex}`);
    return ok;
  });
  doc.setup.waterfall.totals = doc.setup.waterfall.totals.filter((t) => {
    const ok = t.columnIndex < nCats;
    if (!ok) dropped.push(`waterfall total at column ${t.columnIndex}`);
    return ok;
  });
  for (const s of doc.data.series) {
    if (!s.categoryColors) continue;
    for (const key of Object.keys(s.categoryColors)) {
      if (Number(key) >= nCats) {
        delete s.categoryColors[key];
        dropped.push(`category colour ${key} of ${JSON.stringify(s.name)}`);
      }
    }
  }
  return dropped;
}

// The rest of a create request (setup, house style, series styling, axes,
// furniture, number formats, annotations, text boxes, layout) arrives as
// operations of their own after this one.
const CREATE_SECTIONS = ['setup', 'house_style', 'style_series', 'axes', 'furniture', 'number_formats', 'annotations', 'text_boxes', 'layout', 'surface', 'file_path', 'scale_factor', 'background_color'];

// A new chart from its type, data and texts, on a fresh document.
function create(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('create', raw, [...EDIT_FIELDS, ...CREATE_SECTIONS]);
  for (const key of ['type', 'categories', 'series']) if (args[key] === undefined) fail(`${key} is required`);
  const fresh = defaultChartDocument();
  fresh.data = { categories: [], series: [] };
  const own: Args = {};
  for (const key of EDIT_FIELDS) if (args[key] !== undefined) own[key] = args[key];
  edit(fresh, own);
  replaceWhole(doc, fresh);
  return {};
}

export const dataOps: Record<string, ChartOp> = {
  set_chart_data: { kind: 'mutation', run: setChartData },
  edit: { kind: 'mutation', run: edit },
  create: { kind: 'mutation', run: create },
};
