// The chart engine's public face: documents in, scene and SVG out.

import { RenderContext } from './context';
import { layoutFrame, type LegendEntry } from './frame';
import type { TextMeasurer } from './measure';
import { normaliseColour, type ChartDocument } from './model';
import { cartesianLegend, renderCartesian } from './render/cartesian';
import { pieLegend, pieSlices, renderPie, unnamedLegend, unnamedSlices, type PieData } from './render/pie';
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
export { buildSvgElement, writeSvg } from './svg';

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
  // Every slice of a pie can be told: those whose labels find no place are
  // named, with their values, in a legend of their own, unless the caller
  // turned the legend off (or on: then it names every slice already). The
  // legend takes room, so the pie is laid out again without their labels;
  // the few that lose theirs then join them.
  const pie = ctx.pie;
  if (pie && typeof doc.legend.visible !== 'boolean') {
    const named = new Set<number>();
    for (let round = 0; round < 4; round++) {
      const missing = unnamedSlices(ctx, pie).filter((c) => !named.has(c));
      if (!missing.length) break;
      for (const c of missing) named.add(c);
      ctx = drawChart(doc, measurer, options, false, named);
    }
  }
  const { scene } = ctx;
  drawTextBoxes(ctx);
  splitScripts(scene, measurer);
  ctx.placer.deferHidden();
  return scene;
}

// The chart's marks and labels, placed; text boxes and script runs come after.
function drawChart(doc: ChartDocument, measurer: TextMeasurer, options: RenderOptions, keepValueAxis: boolean, named?: Set<number>): RenderContext & { pie?: PieData } {
  const background = normaliseColour(options.background) ?? normaliseColour(doc.layout.backgroundColor) ?? '#FFFFFF';
  const scene: Scene = {
    width: doc.canvas.width, height: doc.canvas.height, background: background === 'none' ? '#FFFFFF' : background,
    plot: box(0, 0, 0, 0), nodes: [], labels: [], notes: [],
  };
  const ctx = new RenderContext(doc, measurer, scene);
  layoutWork.layouts++;
  ctx.keepValueAxis = keepValueAxis;
  const pie = doc.chartType === 'pie' || doc.chartType === 'donut' ? pieSlices(doc, ctx.background) : null;
  const region = named?.size && pie ? layoutFrame(ctx, unnamedLegend(doc, pie, named), true) : layoutFrame(ctx, legendFor(doc, ctx.background, pie));
  if (pie) renderPie(ctx, region, pie, named);
  else if (doc.chartType === 'scatter' || doc.chartType === 'bubble') renderScatter(ctx, region);
  else renderCartesian(ctx, region);
  ctx.placer.placeAll(box(2, 2, doc.canvas.width - 4, doc.canvas.height - 4));
  return Object.assign(ctx, pie ? { pie } : {});
}

export function renderChart(doc: ChartDocument, measurer: TextMeasurer, options: RenderOptions = {}): RenderResult {
  const scene = buildScene(doc, measurer, options);
  return { svg: writeSvg(scene), scene };
}
export { layoutWork } from './work';
export { createGlyphCoverage, type GlyphCoverage } from './coverage';
