// Earlier documents brought up to the current shape: renamed members and
// every missing member filled from the defaults.

import { defaultChartDocument } from './defaults';
import { CHART_TYPES, CURRENT_VERSION, type ChartDocument, type NumberFormat } from './types';

export const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// The renames of early documents: "bar" for clusteredBar, type names in any
// case, and version 1's texts at the top level.
export function renameEarlyFields(src: Record<string, unknown>): Record<string, unknown> {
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
  if (typeof merged.legend.visible !== 'boolean') merged.legend.visible = null;
  // Up to version 2 a pie or donut drew no legend whatever the flag said, and
  // every document carried it as true: keep those charts as they were drawn.
  const version = typeof src.version === 'number' ? src.version : 1;
  if (version < 3 && (merged.chartType === 'pie' || merged.chartType === 'donut') && merged.legend.visible === true) merged.legend.visible = null;
  merged.version = CURRENT_VERSION;
  return keepDepartures(src, merged);
}

// Fields added since the last release, with what a document without them
// means. They are held, and so written, only where a document departs from
// that meaning: the last release, and any client that checks a version-3
// document strictly, refuses a field it does not know, and would refuse
// every document written today if its defaults carried them.
const FIELDS_SINCE_LAST_RELEASE = [{ section: 'dataLabels', field: 'replaceValueAxis', meaning: true }] as const;
// The labels' and the totals' own number formats: without one, each follows
// the value axis's format as it always did. Held only with the members set
// (the valid ones), and not at all with none.
const OWN_FORMATS_SINCE_LAST_RELEASE = ['dataLabels', 'totals'] as const;
const FORMAT_MEMBER: Record<keyof NumberFormat, (v: unknown) => boolean> = {
  prefix: (v) => typeof v === 'string',
  postfix: (v) => typeof v === 'string',
  decimals: (v) => v === null || (Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 10),
  thousandSeparator: (v) => typeof v === 'string',
  decimalSeparator: (v) => typeof v === 'string',
  scale: (v) => v === 'none' || v === 'K' || v === 'M' || v === 'B',
};

// `doc` with each of those fields as `src` has it where that departs from
// its meaning, and without it elsewhere. `src` may be `doc` itself.
export function keepDepartures(src: Record<string, unknown>, doc: ChartDocument): ChartDocument {
  for (const { section, field, meaning } of FIELDS_SINCE_LAST_RELEASE) {
    const given = isObject(src[section]) ? src[section][field] : undefined;
    const target = doc[section] as Record<string, unknown>;
    if (typeof given === typeof meaning && given !== meaning) target[field] = given;
    else delete target[field];
  }
  for (const section of OWN_FORMATS_SINCE_LAST_RELEASE) {
    const given = isObject(src[section]) ? src[section].numberFormat : undefined;
    const own: Partial<Record<keyof NumberFormat, unknown>> = {};
    if (isObject(given)) for (const key of Object.keys(FORMAT_MEMBER) as (keyof NumberFormat)[]) if (key in given && FORMAT_MEMBER[key](given[key])) own[key] = given[key];
    const target = doc[section] as { numberFormat?: Partial<NumberFormat> };
    if (Object.keys(own).length) target.numberFormat = own as Partial<NumberFormat>;
    else delete target.numberFormat;
  }
  return doc;
}

export function structuredCloneJson(v: Record<string, unknown>): Record<string, unknown> {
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
