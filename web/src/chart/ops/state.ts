// The read operations that describe the document itself: the document as
// stored, and a summary of its configuration that an AI client can base its
// next edit on (names and indexes it may pass back, annotation and text box
// ids, axis settings).

import { AXIS_ROLES, legendShown, seriesColour, type ChartDocument } from '../model';
import { argsObject } from './args';
import type { ChartOp } from './registry';

function chartState(doc: ChartDocument, raw: unknown): unknown {
  argsObject('get_chart_state', raw, []);
  const axes: Record<string, unknown> = {};
  for (const role of AXIS_ROLES) {
    const a = doc.axes[role];
    axes[role] = {
      visible: a.visible, side: a.side, title: a.title, titleVisible: a.titleVisible, labelsVisible: a.labelsVisible,
      labelPosition: a.labelPosition, overflowStrategy: a.overflowStrategy, min: a.min, max: a.max,
      tickInterval: a.tickInterval, gridlines: a.gridlines, tickMarks: a.tickMarks, numberFormat: a.numberFormat,
      ...(role === 'primaryRange' ? { axisBreaks: doc.axisBreaks } : {}),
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
    // What landed: increase/decrease are palette slots 0 and 1 unless set.
    const w = doc.setup.waterfall;
    structure.waterfall = {
      totals: w.totals, connectors: w.connectors,
      colors: { increase: w.colors.increase ?? seriesColour(doc, 0), decrease: w.colors.decrease ?? seriesColour(doc, 1), total: w.colors.total ?? null },
    };
  }
  return {
    chartType: doc.chartType,
    canvas: { ...doc.canvas },
    texts: { ...doc.texts },
    categories: doc.data.categories.map((name, index) => ({ index, name })),
    series: doc.data.series.map((s, index) => ({
      index, name: s.name, color: seriesColour(doc, index), visible: s.visible !== false, valueCount: s.values.length,
      ...(s.categoryColors ? { categoryColors: s.categoryColors } : {}),
      ...(s.line ? { line: s.line } : {}), ...(s.bar ? { bar: s.bar } : {}),
      ...(s.area ? { area: s.area } : {}), ...(s.scatter ? { scatter: s.scatter } : {}),
    })),
    palette: doc.style.palette,
    axes,
    legend: { ...doc.legend, visible: legendShown(doc) },
    dataLabels: { visible: doc.dataLabels.visible, parts: doc.dataLabels.parts, texts: doc.dataLabels.texts },
    totals: { ...doc.totals },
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
