// style_series: colour, per-category colours, visibility, name and the
// line/bar/area/scatter styling of single series, each named by name or index.
// On scatter charts a name may also be a point label: its colour then paints
// that one point.

import { type ChartDocument, type Series } from '../model';
import { argsObject, fail, isObject, optBool, optColour, optEnum, optNumber, optString, resolveIndex, type Args } from './args';
import type { ChartOp } from './op_types';
import { undrawnBlocks, pointSetsOf, type StyledBlocks } from './series_blocks';

const ENTRY_FIELDS = ['name', 'index', 'color', 'categoryColors', 'visible', 'rename', 'line', 'bar', 'area', 'scatter'];

function block(entry: Args, key: string, path: string, fields: Record<string, (b: Args, k: string, p: string) => unknown>): Record<string, unknown> | undefined {
  const value = entry[key];
  if (value === undefined) return undefined;
  if (!isObject(value)) fail(`${path}.${key} must be an object`);
  const out: Record<string, unknown> = {};
  for (const k of Object.keys(value)) if (!(k in fields)) fail(`${path}.${key}.${k} is not a known field`);
  for (const [k, check] of Object.entries(fields)) {
    const v = check(value, k, `${path}.${key}.${k}`);
    if (v !== undefined) out[k] = v;
  }
  return out;
}

const nonNegative = (b: Args, k: string, p: string) => optNumber(b, k, { min: 0 }, p);

function styleOne(doc: ChartDocument, entry: unknown, i: number): StyledBlocks | null {
  const path = `series[${i}]`;
  if (!isObject(entry)) fail(`${path} must be an object`);
  for (const key of Object.keys(entry)) if (!ENTRY_FIELDS.includes(key)) fail(`${path}.${key} is not a known field`);
  const names = doc.data.series.map((s) => s.name);
  const scatter = doc.chartType === 'scatter' || doc.chartType === 'bubble';
  const color = optColour(entry, 'color', `${path}.color`);
  if (entry.index === undefined && entry.name === undefined) fail(`${path} must name its series (name or index)`);

  // A scatter point named by its label takes the colour on its own.
  if (scatter && entry.index === undefined && typeof entry.name === 'string' && !names.includes(entry.name)) {
    const point = resolveIndex(doc.data.categories, entry.name, `${path}.name`, 'category');
    if (!color) fail(`${path}.color is required to recolour point ${JSON.stringify(entry.name)}`);
    for (const s of doc.data.series) s.categoryColors = { ...(s.categoryColors ?? {}), [String(point)]: color };
    return null;
  }
  const index = entry.index !== undefined ? resolveIndex(names, entry.index, `${path}.index`, 'series') : resolveIndex(names, entry.name, `${path}.name`, 'series');
  const s: Series = doc.data.series[index];
  const visible = optBool(entry, 'visible', `${path}.visible`);
  const rename = optString(entry, 'rename', `${path}.rename`);
  if (rename !== undefined && !rename.trim()) fail(`${path}.rename must not be empty`);
  const line = block(entry, 'line', path, {
    width: (b, k, p) => optNumber(b, k, { min: 0, max: 50 }, p), dashStyle: (b, k, p) => optEnum(b, k, ['solid', 'dashed', 'dotted'] as const, p),
    drawPoints: (b, k, p) => optBool(b, k, p),
  });
  const bar = block(entry, 'bar', path, { cornerRadius: nonNegative, padding: (b, k, p) => optNumber(b, k, { min: 0, max: 1 }, p) });
  const area = block(entry, 'area', path, { fillOpacity: (b, k, p) => optNumber(b, k, { min: 0, max: 1 }, p), drawPoints: (b, k, p) => optBool(b, k, p) });
  const marker = block(entry, 'scatter', path, {
    diameter: (b, k, p) => optNumber(b, k, { min: 1, max: 200 }, p), shape: (b, k, p) => optEnum(b, k, ['circle', 'square', 'triangle', 'diamond'] as const, p),
  });

  let categoryColors: Record<string, string> | undefined;
  if (entry.categoryColors !== undefined) {
    if (!Array.isArray(entry.categoryColors)) fail(`${path}.categoryColors must be an array`);
    categoryColors = { ...(s.categoryColors ?? {}) };
    entry.categoryColors.forEach((cc, j) => {
      const cpath = `${path}.categoryColors[${j}]`;
      if (!isObject(cc)) fail(`${cpath} must be an object`);
      for (const key of Object.keys(cc)) if (!['category', 'categoryIndex', 'color'].includes(key)) fail(`${cpath}.${key} is not a known field`);
      const ref = cc.categoryIndex ?? cc.category;
      if (ref === undefined) fail(`${cpath} must name its category (category or categoryIndex)`);
      const c = resolveIndex(doc.data.categories, ref, `${cpath}.${cc.categoryIndex !== undefined ? 'categoryIndex' : 'category'}`, 'category');
      const colour = optColour(cc, 'color', `${cpath}.color`);
      if (!colour) fail(`${cpath}.color is required`);
      categoryColors![String(c)] = colour;
    });
  }

  if (color) s.color = color;
  if (categoryColors) s.categoryColors = categoryColors;
  if (visible !== undefined) s.visible = visible;
  if (rename !== undefined) s.name = rename;
  if (line) s.line = { ...(s.line ?? {}), ...line };
  if (bar) s.bar = { ...(s.bar ?? {}), ...bar };
  if (area) s.area = { ...(s.area ?? {}), ...area };
  // A point style named on a scatter's x row (or a bubble chart's size
  // row), which draws no points of its own, is a style for every point:
  // it goes to the rows whose points are drawn.
  const sets = marker ? pointSetsOf(doc, index) : [index];
  if (marker) for (const k of sets) doc.data.series[k].scatter = { ...(doc.data.series[k].scatter ?? {}), ...marker };
  return { path, index, sets, line, bar, area, scatter: marker, other: color !== undefined || categoryColors !== undefined || visible !== undefined || rename !== undefined };
}

function styleSeries(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('style_series', raw, ['series']);
  if (args.series === undefined) fail('series is required');
  if (!Array.isArray(args.series)) fail('series must be an array');
  if (args.series.length === 0) fail('series must hold at least one entry');
  const styled = args.series.map((entry, i) => styleOne(doc, entry, i));
  // Blocks the chart does not draw are kept (the chart may become a kind
  // that draws them) and named: an answer never calls applied what changes
  // nothing drawn.
  const { notDrawn, drawn } = undrawnBlocks(doc, styled);
  return { count: args.series.length, ...(notDrawn.length ? { notDrawn, drawn } : {}) };
}

export const seriesOps: Record<string, ChartOp> = {
  style_series: { kind: 'mutation', run: styleSeries },
};
