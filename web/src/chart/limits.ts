// What a chart document may cost before the page builds anything from it.
// A small chart file can carry a document whose parts are enormous (a title
// of 60 MiB, a series of millions of values), and every later step copies
// it (migration, history, reports to the shell) or lays it out. So whatever
// arrives is measured first, walking the value once and stopping at the
// first limit it passes, and refused with a text that names what is too
// large. Two sets of limits: the generic ones bound any JSON value, the
// chart's own bound what the renderer must lay out.

import { headOf } from './text_cut';

export interface DocumentLimits {
  // The length of the value written as JSON text, in characters.
  bytes: number;
  // Values of any kind, array items and object members counted alike.
  elements: number;
  // Arrays and objects inside one another.
  depth: number;
  // Any one string, member names included.
  stringLength: number;
}

export interface ChartLimits {
  series: number;
  categories: number;
  valuesPerSeries: number;
  // Values over all series together.
  dataPoints: number;
  // Any text the chart draws: titles, names, labels, text boxes.
  textLength: number;
}

export const DOCUMENT_LIMITS: Readonly<DocumentLimits> = Object.freeze({
  bytes: 16 * 1024 * 1024,
  elements: 1_000_000,
  depth: 64,
  stringLength: 1024 * 1024,
});

export const CHART_LIMITS: Readonly<ChartLimits> = Object.freeze({
  series: 200,
  categories: 10_000,
  valuesPerSeries: 10_000,
  dataPoints: 200_000,
  textLength: 10_000,
});

export const TOO_LARGE = 'chart document is too large: ';

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const count = (value: number): string => value.toLocaleString('en-US');

function memberPath(parent: string, key: string): string {
  return /^[A-Za-z_$][\w$]*$/.test(key) ? (parent ? `${parent}.${key}` : key) : `${parent}[${JSON.stringify(headOf(key, 40))}]`;
}

// The generic limits, for any JSON value: null when it keeps within them,
// otherwise the refusal naming the part that does not. The walk is
// iterative (a deep value cannot exhaust the stack), visits each part once
// and allocates one frame per array or object, never one per item, so its
// own cost is bounded by the limits it checks.
export function documentCostError(value: unknown, limits: DocumentLimits = DOCUMENT_LIMITS): string | null {
  interface Frame {
    container: unknown[] | Record<string, unknown>;
    keys: string[] | null; // null for an array
    index: number;
  }
  const frames: Frame[] = [];
  // The path of the part being looked at, built only for a refusal; a deep
  // one keeps its first and last steps.
  const pathOf = (depth = frames.length): string => {
    const shown = depth > 12 ? [...frames.slice(0, 6), null, ...frames.slice(depth - 4, depth)] : frames.slice(0, depth);
    let path = '';
    for (const frame of shown) {
      if (!frame) {
        path += '…';
        continue;
      }
      const at = frame.index - 1;
      path = frame.keys ? memberPath(path, frame.keys[at]) : `${path}[${at}]`;
    }
    return path || 'the document';
  };
  const tooMany = () => `${TOO_LARGE}more than ${count(limits.elements)} values in all`;
  let bytes = 0;
  let elements = 0;
  let next: unknown = value;
  let hasNext = true;
  for (;;) {
    if (hasNext) {
      hasNext = false;
      if (++elements > limits.elements) return tooMany();
      if (typeof next === 'string') {
        if (next.length > limits.stringLength) return `${TOO_LARGE}${pathOf()} has ${count(next.length)} characters (at most ${count(limits.stringLength)})`;
        bytes += next.length + 2;
      } else if (typeof next === 'number') {
        bytes += Number.isInteger(next) && Math.abs(next) < 1e9 ? String(next).length : 24;
      } else if (typeof next === 'object' && next !== null) {
        if (frames.length >= limits.depth) return `${TOO_LARGE}${pathOf()} is nested more than ${limits.depth} levels deep`;
        const keys = Array.isArray(next) ? null : Object.keys(next);
        const size = keys ? keys.length : (next as unknown[]).length;
        if (elements + size > limits.elements) return tooMany();
        bytes += 2 + size;
        frames.push({ container: next as Frame['container'], keys, index: 0 });
      } else {
        // null, booleans; anything JSON cannot hold is left to the document check.
        bytes += 5;
      }
      if (bytes > limits.bytes) return `${TOO_LARGE}more than ${count(limits.bytes)} bytes of JSON`;
    }
    const frame = frames[frames.length - 1];
    if (!frame) return null;
    if (frame.keys) {
      if (frame.index >= frame.keys.length) {
        frames.pop();
        continue;
      }
      const key = frame.keys[frame.index++];
      if (key.length > limits.stringLength) {
        return `${TOO_LARGE}a member name in ${pathOf(frames.length - 1)} has ${count(key.length)} characters (at most ${count(limits.stringLength)})`;
      }
      bytes += key.length + 3;
      next = (frame.container as Record<string, unknown>)[key];
    } else {
      const items = frame.container as unknown[];
      if (frame.index >= items.length) {
        frames.pop();
        continue;
      }
      next = items[frame.index++];
    }
    hasNext = true;
  }
}

// The chart's own limits, on a document as it arrives (any version, not yet
// checked): only the parts the chart draws are read, and an array is
// measured before any of its items is looked at.
export function chartLimitError(value: unknown, limits: ChartLimits = CHART_LIMITS): string | null {
  if (!isObject(value)) return null;
  const text = (candidate: unknown, path: string): string | null =>
    typeof candidate === 'string' && candidate.length > limits.textLength
      ? `${TOO_LARGE}${path} has ${count(candidate.length)} characters (at most ${count(limits.textLength)})`
      : null;
  const texts = (list: unknown, path: string, cap: number, field?: string): string | null => {
    if (!Array.isArray(list)) return null;
    if (list.length > cap) return `${TOO_LARGE}${path} has ${count(list.length)} items (at most ${count(cap)})`;
    for (let i = 0; i < list.length; i++) {
      const item = field === undefined ? list[i] : isObject(list[i]) ? (list[i] as Record<string, unknown>)[field] : undefined;
      // The path is written for a refusal only: a document's 10,000
      // categories are looked at several times on its way in.
      if (typeof item !== 'string' || item.length <= limits.textLength) continue;
      return text(item, field === undefined ? `${path}[${i}]` : `${path}[${i}].${field}`);
    }
    return null;
  };
  const checks: (() => string | null)[] = [];
  // Early documents kept their texts at the top level.
  for (const key of ['title', 'subtitle', 'footnote']) {
    checks.push(() => text(value[key], key));
    checks.push(() => (isObject(value.texts) ? text(value.texts[key], `texts.${key}`) : null));
  }
  if (isObject(value.axes)) {
    for (const [role, axis] of Object.entries(value.axes)) {
      if (isObject(axis)) checks.push(() => text(axis.title, `axes.${role}.title`));
    }
  }
  const data = isObject(value.data) ? value.data : null;
  if (data) {
    checks.push(() => texts(data.categories, 'data.categories', limits.categories));
    checks.push(() => {
      const series = data.series;
      if (!Array.isArray(series)) return null;
      if (series.length > limits.series) return `${TOO_LARGE}data.series has ${count(series.length)} series (at most ${count(limits.series)})`;
      let points = 0;
      for (let i = 0; i < series.length; i++) {
        const one = series[i];
        if (!isObject(one)) continue;
        const named = text(one.name, `data.series[${i}].name`);
        if (named) return named;
        if (!Array.isArray(one.values)) continue;
        if (one.values.length > limits.valuesPerSeries) {
          return `${TOO_LARGE}data.series[${i}].values has ${count(one.values.length)} values (at most ${count(limits.valuesPerSeries)})`;
        }
        points += one.values.length;
        if (points > limits.dataPoints) return `${TOO_LARGE}data.series has more than ${count(limits.dataPoints)} values in all`;
      }
      return null;
    });
  }
  // The lists below are capped by the document check later; here they are
  // only bounded so that reading their texts stays cheap.
  checks.push(() => texts(value.textBoxes, 'textBoxes', limits.categories, 'text'));
  checks.push(() => texts(value.annotations, 'annotations', limits.categories, 'label'));
  checks.push(() => (isObject(value.dataLabels) ? texts(value.dataLabels.texts, 'dataLabels.texts', limits.dataPoints, 'text') : null));
  for (const check of checks) {
    const error = check();
    if (error) return error;
  }
  return null;
}

// Both sets: the chart's own first, since they name the part in the chart's
// terms; then the generic ones for everything else the value carries.
export function documentLimitError(value: unknown): string | null {
  return chartLimitError(value) ?? documentCostError(value);
}
