// setup_chart_type: the packs that belong to one chart type (waterfall
// totals and colours, combo series types and right axis, pie size, hole,
// explode and label position). Only the sections given are applied.

import { normaliseColour, type ChartDocument } from '../model';
import { argsObject, fail, isObject, optBool, optEnum, optNumber, requireAny, resolveIndex, type Args } from './args';
import type { ChartOp } from './op_types';

function closed(value: unknown, path: string, fields: readonly string[]): Args {
  if (!isObject(value)) fail(`${path} must be an object`);
  for (const key of Object.keys(value)) if (!fields.includes(key)) fail(`${path}.${key} is not a known field`);
  return value;
}

function seriesOrSlice(names: string[], ref: unknown, path: string, what: 'series' | 'category'): string | number {
  if (typeof ref !== 'string' && typeof ref !== 'number') fail(`${path} must be a name or an index`);
  resolveIndex(names, ref, path, what);
  return ref;
}

function waterfall(doc: ChartDocument, value: unknown): void {
  const w = closed(value, 'waterfall', ['totals', 'colors', 'connectors']);
  const setup = doc.setup.waterfall;
  if (w.totals !== undefined) {
    if (!Array.isArray(w.totals)) fail('waterfall.totals must be an array');
    const totals = w.totals.map((t, i) => {
      const p = `waterfall.totals[${i}]`;
      const e = closed(t, p, ['columnIndex', 'isTotal', 'showSegments', 'startBar']);
      if (e.columnIndex === undefined) fail(`${p}.columnIndex is required`);
      const columnIndex = optNumber(e, 'columnIndex', { min: 0, integer: true }, `${p}.columnIndex`) as number;
      if (columnIndex >= doc.data.categories.length) fail(`${p}.columnIndex ${columnIndex} is out of range: the chart has ${doc.data.categories.length} categories`);
      const isTotal = optBool(e, 'isTotal', `${p}.isTotal`) ?? true;
      const showSegments = optBool(e, 'showSegments', `${p}.showSegments`);
      const startBar = optBool(e, 'startBar', `${p}.startBar`);
      return { columnIndex, isTotal, ...(showSegments !== undefined ? { showSegments } : {}), ...(startBar !== undefined ? { startBar } : {}) };
    });
    // A later entry for the same column replaces an earlier one.
    const byColumn = new Map(setup.totals.map((t) => [t.columnIndex, t]));
    for (const t of totals) byColumn.set(t.columnIndex, t);
    setup.totals = [...byColumn.values()].sort((a, b) => a.columnIndex - b.columnIndex);
  }
  if (w.colors !== undefined) {
    const c = closed(w.colors, 'waterfall.colors', ['increase', 'decrease', 'total']);
    for (const key of ['increase', 'decrease', 'total'] as const) {
      if (c[key] === undefined) continue;
      setup.colors[key] = normaliseColour(c[key]) ?? fail(`waterfall.colors.${key} is not a colour: ${JSON.stringify(c[key])}`);
    }
  }
  const connectors = optBool(w, 'connectors', 'waterfall.connectors');
  if (connectors !== undefined) setup.connectors = connectors;
}

function combo(doc: ChartDocument, value: unknown): void {
  const c = closed(value, 'combo', ['seriesTypes', 'barLayout', 'rightAxisSeries']);
  const setup = doc.setup.combo;
  const names = doc.data.series.map((s) => s.name);
  if (c.seriesTypes !== undefined) {
    if (!Array.isArray(c.seriesTypes)) fail('combo.seriesTypes must be an array');
    const types = [...setup.seriesTypes];
    c.seriesTypes.forEach((t, i) => {
      const p = `combo.seriesTypes[${i}]`;
      const e = closed(t, p, ['name', 'index', 'type']);
      if (e.index === undefined && e.name === undefined) fail(`${p} must name its series (name or index)`);
      const index = resolveIndex(names, e.index ?? e.name, `${p}.${e.index !== undefined ? 'index' : 'name'}`, 'series');
      const type = optEnum(e, 'type', ['bar', 'line'] as const, `${p}.type`);
      if (!type) fail(`${p}.type is required`);
      const at = types.findIndex((x) => (x.index ?? names.indexOf(x.name ?? '')) === index);
      const entry = { index, type };
      if (at >= 0) types[at] = entry;
      else types.push(entry);
    });
    setup.seriesTypes = types;
  }
  const layout = optEnum(c, 'barLayout', ['stacked', 'clustered'] as const, 'combo.barLayout');
  if (layout) setup.barLayout = layout;
  if (c.rightAxisSeries !== undefined) {
    if (!Array.isArray(c.rightAxisSeries)) fail('combo.rightAxisSeries must be an array');
    setup.rightAxisSeries = c.rightAxisSeries.map((r, i) => seriesOrSlice(names, r, `combo.rightAxisSeries[${i}]`, 'series'));
  }
}

function pie(doc: ChartDocument, value: unknown): void {
  const p = closed(value, 'pie', ['scaleFactor', 'size', 'innerRadiusRatio', 'holeSize', 'explode', 'labelPosition']);
  const setup = doc.setup.pie;
  const scale = optNumber(p, 'scaleFactor', { min: 0.1, max: 1 }, 'pie.scaleFactor') ?? optNumber(p, 'size', { min: 0.1, max: 1 }, 'pie.size');
  if (scale != null) setup.scaleFactor = scale;
  const hole = optNumber(p, 'innerRadiusRatio', { min: 0, max: 0.95 }, 'pie.innerRadiusRatio') ?? optNumber(p, 'holeSize', { min: 0, max: 0.95 }, 'pie.holeSize');
  if (hole != null) setup.innerRadiusRatio = hole;
  if (p.explode !== undefined) {
    if (!Array.isArray(p.explode)) fail('pie.explode must be an array');
    setup.explode = p.explode.map((r, i) => seriesOrSlice(doc.data.categories, r, `pie.explode[${i}]`, 'category'));
  }
  const position = optEnum(p, 'labelPosition', ['inside', 'outside'] as const, 'pie.labelPosition');
  if (position) setup.labelPosition = position;
}

function setupChartType(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('setup_chart_type', raw, ['waterfall', 'combo', 'pie']);
  requireAny('setup_chart_type', args, ['waterfall', 'combo', 'pie']);
  if (args.waterfall !== undefined) waterfall(doc, args.waterfall);
  if (args.combo !== undefined) combo(doc, args.combo);
  if (args.pie !== undefined) pie(doc, args.pie);
  return {};
}

export const setupOps: Record<string, ChartOp> = {
  setup_chart_type: { kind: 'mutation', run: setupChartType },
};
