// The read operations that describe the document itself: the document as
// stored, and a summary of its configuration that an AI client can base its
// next edit on (names and indexes it may pass back, annotation and text box
// ids, axis settings).

import { AXIS_ROLES, bridgeSeries, dataLabelFormat, legendShown, totalsFormat, seriesColour, seriesColourList, type AxisRole, type ChartDocument } from '../model';
import type { Scene } from '../scene';
import { argsObject } from './args';
import { legalSkips } from './breaks';
import type { ChartOp, OpContext } from './op_types';

const clean = (v: number | null | undefined) => (typeof v === 'number' ? Number(v.toPrecision(12)) : null);

// An axis as the last render drew it: the extent of the values plotted
// against it and the scale's ends; null when the chart draws no such axis.
function dataDomain(scene: Scene | null | undefined, role: string) {
  const axis = scene?.axes?.find((a) => a.role === role);
  if (!axis) return null;
  if (axis.kind === 'category') return { kind: 'category', drawn: axis.drawn, categories: axis.categories ?? 0 };
  return {
    kind: 'value', drawn: axis.drawn, dataMin: clean(axis.dataMin), dataMax: clean(axis.dataMax), scaleMin: clean(axis.min), scaleMax: clean(axis.max),
  };
}

// The axes whose gridlines the scene draws. The document holds the value
// axis' gridlines as on by default, yet labels that say every value replace
// them, and a pie draws none: the state says what is drawn.
function drawnGridlines(scene: Scene): Set<AxisRole> {
  const drawn = new Set<AxisRole>();
  for (const node of scene.nodes) {
    if (node.role !== 'gridline') continue;
    drawn.add(node.id.startsWith('grid:domain:') ? 'domain' : node.id.startsWith('grid:secondaryRange:') ? 'secondaryRange' : 'primaryRange');
  }
  return drawn;
}

function chartState(doc: ChartDocument, raw: unknown, ctx: OpContext): unknown {
  argsObject('get_chart_state', raw, []);
  const axes: Record<string, unknown> = {};
  const scene = ctx.scene ?? null;
  const gridlines = scene ? drawnGridlines(scene) : null;
  for (const role of AXIS_ROLES) {
    const a = doc.axes[role];
    axes[role] = {
      dataDomain: dataDomain(ctx.scene, role),
      visible: a.visible, side: a.side, title: a.title, titleVisible: a.titleVisible, labelsVisible: a.labelsVisible,
      labelPosition: a.labelPosition, overflowStrategy: a.overflowStrategy, min: a.min, max: a.max,
      tickInterval: a.tickInterval, gridlines: gridlines ? gridlines.has(role) : a.gridlines, tickMarks: a.tickMarks, numberFormat: a.numberFormat,
      ...(role === 'primaryRange' ? { axisBreaks: doc.axisBreaks, legalSkips: legalSkips(doc, ctx.scene) } : {}),
    };
  }
  const structure: Record<string, unknown> = {};
  if (doc.chartType === 'scatter' || doc.chartType === 'bubble') {
    const [x, y, size] = doc.data.series;
    structure.scatter = {
      points: doc.data.categories.map((label, i) => ({
        label, x: x?.values[i] ?? null, y: y?.values[i] ?? null, ...(size ? { size: size.values[i] ?? null } : {}),
      })),
    };
  }
  if (doc.chartType === 'waterfall') {
    // What landed: unless set, increase and decrease are the colours of
    // the first two series drawn, as the bars and the legend show them; a
    // hidden series lends neither its colour.
    const w = doc.setup.waterfall;
    const drawn = bridgeSeries(doc);
    structure.waterfall = {
      totals: w.totals, connectors: w.connectors,
      colors: { increase: w.colors.increase ?? seriesColour(doc, drawn[0] ?? 0), decrease: w.colors.decrease ?? seriesColour(doc, drawn[1] ?? 1), total: w.colors.total ?? null },
    };
  }
  const colours = seriesColourList(doc);
  return {
    chartType: doc.chartType,
    canvas: { ...doc.canvas },
    texts: { ...doc.texts },
    categories: doc.data.categories.map((name, index) => ({ index, name })),
    series: doc.data.series.map((s, index) => ({
      index, name: s.name, color: colours[index], visible: s.visible !== false, valueCount: s.values.length,
      ...(s.categoryColors ? { categoryColors: s.categoryColors } : {}),
      ...(s.line ? { line: s.line } : {}), ...(s.bar ? { bar: s.bar } : {}),
      ...(s.area ? { area: s.area } : {}), ...(s.scatter ? { scatter: s.scatter } : {}),
    })),
    palette: doc.style.palette,
    axes,
    legend: { ...doc.legend, visible: legendShown(doc) },
    // Each target's format as it prints: its own members over the value axis's.
    dataLabels: {
      visible: doc.dataLabels.visible, parts: doc.dataLabels.parts, texts: doc.dataLabels.texts, replaceValueAxis: doc.dataLabels.replaceValueAxis !== false,
      numberFormat: { ...dataLabelFormat(doc) },
    },
    totals: { visible: doc.totals.visible, numberFormat: { ...totalsFormat(doc) } },
    annotations: doc.annotations.map((a) => ({ ...a })),
    textBoxes: doc.textBoxes.map((t) => ({ ...t })),
    setup: doc.setup,
    layout: doc.layout,
    structure,
  };
}

export const stateOps: Record<string, ChartOp> = {
  get_chart_data: { kind: 'read', run: (doc, raw) => (argsObject('get_chart_data', raw, []), { chart_data: doc }) },
  get_chart_state: { kind: 'read', run: chartState },
};
