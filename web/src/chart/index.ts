// The chart engine's public face: documents in, scene and SVG out.

import { RenderContext } from './context';
import { layoutFrame, type LegendEntry } from './frame';
import type { TextMeasurer } from './measure';
import { normaliseColour, type ChartDocument } from './model';
import { cartesianLegend, renderCartesian } from './render/cartesian';
import { pieLegend, pieSlices, type PieData } from './render/pie';
import { layoutPie } from './render/pie_naming';
import { renderScatter, scatterLegend } from './render/scatter';
import { box, type Scene } from './scene';
import { writeSvg } from './svg';
import { drawTextBoxes } from './textboxes';
import { splitScripts } from './runs';
import { layoutWork } from './work';

export {
  CHART_TYPES, CURRENT_VERSION, defaultChartDocument, migrateChartDocument, normaliseColour, validateChartDocument,
} from './model';
export type { ChartDocument, ChartType, Series, Annotation, AxisBreak, TextBox } from './model';
export type { Scene, SceneNode, LabelRecord, Box } from './scene';
export type { TextMeasurer, FontSpec, FontFiles } from './measure';
export { createCanvasMeasurer, createHarfbuzzMeasurer } from './measure';
export { formatNumber } from './format';
export { buildSvgElement, patchSvgElement, writeSvg } from './svg';

export interface RenderResult {
  svg: string;
  scene: Scene;
}

function legendFor(doc: ChartDocument, background: string, pie: PieData | null): LegendEntry[] {
  // Pies name their slices in their labels; a legend, when asked for, keys the slices.
  if (pie) return pieLegend(pie);
  // Scatter charts name their points directly, and their series in a legend when there are several.
  if (doc.chartType === 'scatter' || doc.chartType === 'bubble') return scatterLegend(doc, background);
  return cartesianLegend(doc, background);
}

export interface RenderOptions {
  // An export's own background (its colour option or preset): it replaces
  // the document's, which an export never bakes in over it.
  background?: string | null;
}

export function buildScene(doc: ChartDocument, measurer: TextMeasurer, options: RenderOptions = {}): Scene {
  let ctx = drawChart(doc, measurer, options, false);
  // Labelled bars go without a value axis only while every asked-for label
  // is drawn: a bar whose label is hidden would be left with nothing to be
  // read by. The layout cannot know which labels collide until they are
  // placed, so the chart is drawn again, with its axis.
  if (ctx.valueAxisLeftOut && ctx.placer.askedForHidden) ctx = drawChart(doc, measurer, options, true);
  const { scene } = ctx;
  drawTextBoxes(ctx);
  splitScripts(scene, measurer);
  ctx.placer.deferHidden();
  return scene;
}

// The chart's marks and labels, placed; text boxes and script runs come after.
function drawChart(doc: ChartDocument, measurer: TextMeasurer, options: RenderOptions, keepValueAxis: boolean): RenderContext {
  const background = normaliseColour(options.background) ?? normaliseColour(doc.layout.backgroundColor) ?? '#FFFFFF';
  const scene: Scene = {
    width: doc.canvas.width, height: doc.canvas.height, background: background === 'none' ? '#FFFFFF' : background,
    plot: box(0, 0, 0, 0), nodes: [], labels: [], notes: [],
  };
  const ctx = new RenderContext(doc, measurer, scene);
  layoutWork.layouts++;
  ctx.keepValueAxis = keepValueAxis;
  const pie = doc.chartType === 'pie' || doc.chartType === 'donut' ? pieSlices(doc, ctx.background) : null;
  if (pie) layoutPie(ctx, pie, legendFor(doc, ctx.background, pie));
  else {
    const region = layoutFrame(ctx, legendFor(doc, ctx.background, pie));
    if (doc.chartType === 'scatter' || doc.chartType === 'bubble') renderScatter(ctx, region);
    else renderCartesian(ctx, region);
  }
  ctx.placer.placeAll(box(2, 2, doc.canvas.width - 4, doc.canvas.height - 4));
  return ctx;
}

export function renderChart(doc: ChartDocument, measurer: TextMeasurer, options: RenderOptions = {}): RenderResult {
  const scene = buildScene(doc, measurer, options);
  return { svg: writeSvg(scene), scene };
}
export { layoutWork, opWork } from './work';
export { createGlyphCoverage, type GlyphCoverage } from './coverage';
