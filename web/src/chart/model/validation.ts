// Checks of a chart document: a stored one against the full shape, one a
// client sent member by member, each problem naming its field.

import { chartLimitError } from '../limits';
import { opWork } from '../work';
import { isObject, renameEarlyFields, structuredCloneJson } from './migration';
import { normaliseColour } from './colours';
import { CHART_TYPES, CURRENT_VERSION, LEGEND_DOCKS, type ChartDocument } from './types';

export type Validation = { ok: true; error: null } | { ok: false; error: string };

// How a document is looked at: a stored one must be complete; one sent by a
// client may leave members out (they are filled from the defaults) and,
// when it states the current version, may not carry members we do not know.
interface Mode {
  partial: boolean;
  unknownFields: boolean;
}

// Each check adds one line per wrong field to `out`. A check of a single
// value may also say whether a value passes without being given its path.
// An object's or an array's check also names the checks of its members, so
// one member of a document can be checked on its own (checkMembers).
type Check = ((value: unknown, path: string, out: string[], mode: Mode) => void) & {
  passes?: (value: unknown) => boolean;
  shape?: Record<string, Check>;
  open?: boolean;
  item?: Check;
  optionalOf?: Check;
};

const finite = (v: unknown) => typeof v === 'number' && Number.isFinite(v);

// A check written as "the problem, or null".
// The path only names the field in the problem, so a value is first tested
// without it: see `arr`.
function simple(test: (value: unknown, path: string) => string | null): Check {
  const check: Check = (v, p, out) => {
    const problem = test(v, p);
    if (problem) out.push(problem);
  };
  check.passes = (v) => test(v, '') === null;
  return check;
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
function boolOrNull(): Check {
  return simple((v, p) => (typeof v === 'boolean' || v === null ? null : `${p} must be true, false or null`));
}
function optional(check: Check): Check {
  const optionalCheck: Check = (v, p, out, mode) => {
    if (v !== undefined) check(v, p, out, mode);
  };
  optionalCheck.optionalOf = check;
  return optionalCheck;
}
function obj(shape: Record<string, Check>, open = false): Check {
  const check: Check = (v, p, out, mode) => {
    if (!isObject(v)) {
      out.push(`${p || 'the document'} must be an object`);
      return;
    }
    for (const [key, check] of Object.entries(shape)) {
      if (mode.partial && v[key] === undefined) continue;
      opWork.validated++;
      check(v[key], p ? `${p}.${key}` : key, out, mode);
    }
    if (!open && mode.unknownFields)
      for (const key of Object.keys(v)) if (!(key in shape)) out.push(`${p ? p + '.' : ''}${key} is not a known field`);
  };
  check.shape = shape;
  check.open = open;
  return check;
}
function arr(item: Check, maxItems = 10000): Check {
  const check: Check = (v, p, out, mode) => {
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
    // An item's path is written only when it may have a problem to name:
    // a document of 200,000 values is checked several times on its way in.
    const passes = item.passes;
    opWork.validated += v.length;
    for (let i = 0; i < v.length; i++) if (!passes?.(v[i])) item(v[i], `${p}[${i}]`, out, whole);
  };
  check.item = item;
  return check;
}

const fontStyle = obj({ fontFamily: optional(str()), fontSize: optional(num(4, 200)), fontColor: optional(colour()) });
const numberFormatMembers = {
  prefix: str(), postfix: str(), decimals: int(0, 10, true),
  thousandSeparator: str(), decimalSeparator: str(), scale: oneOf(['none', 'K', 'M', 'B']),
};
const numberFormat = obj(numberFormatMembers);
// The labels' and the totals' own formats hold only the members set for them.
const ownNumberFormat = obj(Object.fromEntries(Object.entries(numberFormatMembers).map(([k, check]) => [k, optional(check)])));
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
  legend: obj({ visible: boolOrNull(), position: oneOf(LEGEND_DOCKS), orientation: oneOf(['horizontal', 'vertical']), reverseOrder: bool() }),
  dataLabels: obj({
    visible: bool(), parts: arr(oneOf(['absolute', 'percentage', 'text']), 3),
    texts: arr(obj({ seriesIndex: int(0), categoryIndex: int(0), text: str() })),
    replaceValueAxis: optional(bool()), numberFormat: optional(ownNumberFormat),
  }),
  totals: obj({ visible: bool(), numberFormat: optional(ownNumberFormat) }),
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

// Checks a document made from a valid one by changing the members at
// `paths` (each a path from the root, as a mutation's draft reports them):
// the same answer validateChartDocument gives such a document, found by
// looking at the changed members and the few rules that span fields, so a
// change costs what it changed rather than the whole chart. A member is
// checked by the nearest check on its path that takes it whole (a list's
// items one by one, a member's own value); the chart's limits are measured
// on the changed top-level members.
export function checkChangedMembers(doc: ChartDocument, paths: readonly (readonly (string | number)[])[]): Validation {
  const record = doc as unknown as Record<string, unknown>;
  const changedTop: Record<string, unknown> = {};
  for (const path of paths) if (path.length) changedTop[String(path[0])] = record[String(path[0])];
  const tooLarge = chartLimitError(changedTop);
  if (tooLarge) return { ok: false, error: tooLarge };
  const out: string[] = [];
  const mode: Mode = { partial: false, unknownFields: true };
  for (const path of paths) {
    let check: Check = documentCheck;
    let value: unknown = doc;
    let name = '';
    for (const key of path) {
      const inner = check.optionalOf ?? check;
      if (inner.shape && isObject(value)) {
        const member = String(key);
        if (!(member in inner.shape)) {
          if (!inner.open && value[member] !== undefined) out.push(`${name ? name + '.' : ''}${member} is not a known field`);
          check = simple(() => null);
          break;
        }
        check = inner.shape[member];
        value = value[member];
        name = name ? `${name}.${member}` : member;
      } else if (inner.item && Array.isArray(value)) {
        check = inner.item;
        value = value[key as number];
        name = `${name}[${key}]`;
      } else {
        break;
      }
    }
    opWork.validated++;
    check(value, name, out, mode);
  }
  if (!out.length) out.push(...crossFieldProblems(doc));
  return out.length ? { ok: false, error: out[0] } : { ok: true, error: null };
}

// What becomes of members a sent document has that we do not know, when it
// states the current version: set_chart_data refuses them; a remote apply
// drops them, as it always has, so a later release's document still applies.
export type UnknownFields = 'refusedWhenCurrent' | 'dropped';

// Every problem of a document as a client sent it, one line per field: the
// types and ranges of the members it has (missing ones are filled from the
// defaults), and members we do not know as `unknownFields` says. An earlier
// or unversioned document is checked after the renames of the migration,
// and its unknown members are dropped as they always were.
export function chartDocumentProblems(input: unknown, unknownFields: UnknownFields = 'refusedWhenCurrent'): string[] {
  if (!isObject(input)) return ['chart_data must be an object'];
  const out: string[] = [];
  // The tool's own argument wrapped around the document: its fields would
  // all be unknown and the chart would silently become the default one.
  if (isObject(input.chart_data)) out.push('chart_data is wrapped twice: pass the document itself, not {"chart_data": {...}}');
  const current = input.version === CURRENT_VERSION && unknownFields === 'refusedWhenCurrent';
  const renamed = renameEarlyFields(structuredCloneJson(input));
  // The renames give an early document without data or texts empty ones; a
  // member that was sent is checked as sent: data null is no empty chart.
  for (const key of ['data', 'texts']) if (input[key] !== undefined) renamed[key] = input[key];
  documentCheck(renamed, '', out, { partial: true, unknownFields: current });
  return out;
}
