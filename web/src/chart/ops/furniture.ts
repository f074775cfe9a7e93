// set_chart_furniture: data labels, totals and the legend.

import { LEGEND_DOCKS, legendShown, pointSeries, type ChartDocument } from '../model';
import { argsObject, fail, isObject, optBool, optEnum, requireAny, resolveIndex } from './args';
import type { ChartOp } from './op_types';

const FIELDS = ['dataLabels', 'dataLabelParts', 'dataLabelTexts', 'totals', 'legend', 'legendPosition', 'legendReverseOrder'] as const;
const PARTS = ['absolute', 'percentage', 'text'] as const;
type Part = (typeof PARTS)[number];

function labelParts(value: unknown): Part[] {
  if (!Array.isArray(value)) fail('dataLabelParts must be an array');
  if (value.length === 0) fail('dataLabelParts must name at least one part');
  value.forEach((p, i) => {
    if (!PARTS.includes(p as Part)) fail(`dataLabelParts[${i}] must be one of ${PARTS.join(', ')}`);
    if (value.indexOf(p) !== i) fail(`dataLabelParts[${i}] repeats ${JSON.stringify(p)}`);
  });
  return value as Part[];
}

function setFurniture(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('set_chart_furniture', raw, FIELDS);
  const dataLabels = optBool(args, 'dataLabels');
  const totals = optBool(args, 'totals');
  const legend = optBool(args, 'legend');
  const reverse = optBool(args, 'legendReverseOrder');
  const position = optEnum(args, 'legendPosition', LEGEND_DOCKS);
  const parts = args.dataLabelParts === undefined ? undefined : labelParts(args.dataLabelParts);
  requireAny('set_chart_furniture', args, FIELDS);

  if (dataLabels !== undefined) doc.dataLabels.visible = dataLabels;
  if (totals !== undefined) doc.totals.visible = totals;
  // The flag is stored only when it changes what is drawn: a legend the
  // chart type shows anyway stays the type's, so a later switch to a pie
  // still gives the pie its own default. A pie's "no legend" is stored as
  // said: by default a pie still names in a legend the slices its labels
  // could not, and a caller's false keeps even that off.
  const pie = doc.chartType === 'pie' || doc.chartType === 'donut';
  if (legend !== undefined && (legend !== legendShown(doc) || (pie && !legend))) doc.legend.visible = legend;
  if (reverse !== undefined) doc.legend.reverseOrder = reverse;
  if (position !== undefined) {
    doc.legend.position = position;
    doc.legend.orientation = /^(left|right)/.test(position) ? 'vertical' : 'horizontal';
  }
  if (parts) doc.dataLabels.parts = [...parts];

  if (args.dataLabelTexts !== undefined) {
    if (!Array.isArray(args.dataLabelTexts)) fail('dataLabelTexts must be an array');
    const seriesNames = doc.data.series.map((s) => s.name);
    args.dataLabelTexts.forEach((entry, i) => {
      const path = `dataLabelTexts[${i}]`;
      if (!isObject(entry)) fail(`${path} must be an object`);
      for (const key of Object.keys(entry))
        if (!['series', 'seriesIndex', 'category', 'categoryIndex', 'text'].includes(key)) fail(`${path}.${key} is not a known field`);
      if (typeof entry.text !== 'string') fail(`${path}.text must be a string`);
      const seriesRef = entry.seriesIndex ?? entry.series;
      const categoryRef = entry.categoryIndex ?? entry.category;
      const seriesPath = `${path}.${entry.seriesIndex !== undefined ? 'seriesIndex' : 'series'}`;
      const points = doc.chartType === 'scatter' || doc.chartType === 'bubble';
      if (seriesRef === undefined && !points) fail(`${path} must name its series (series or seriesIndex)`);
      if (categoryRef === undefined) fail(`${path} must name its category (category or categoryIndex)`);
      // A scatter or bubble point is named by its category; it belongs to
      // the series it is drawn from. A text for a series drawn as no points
      // would be kept and never seen.
      let series: number[];
      if (points) {
        const drawn = pointSeries(doc);
        if (seriesRef === undefined) {
          if (!drawn.length) fail(`${path}.${entry.categoryIndex !== undefined ? 'categoryIndex' : 'category'}: the chart draws no points (its x series or every y series is hidden)`);
          series = drawn;
        } else {
          const s = resolveIndex(seriesNames, seriesRef, seriesPath, 'series');
          if (!drawn.includes(s)) fail(`${seriesPath} ${JSON.stringify(seriesRef)}: series ${JSON.stringify(seriesNames[s])} ${notDrawn(doc, s)}; a point belongs to the series it is drawn from (${drawn.length ? drawn.map((i) => `${i} ${JSON.stringify(seriesNames[i])}`).join(', ') : 'none is drawn'}), or name the point by its category alone`);
          series = [s];
        }
      } else series = [resolveIndex(seriesNames, seriesRef, seriesPath, 'series')];
      const categoryIndex = resolveIndex(doc.data.categories, categoryRef, `${path}.${entry.categoryIndex !== undefined ? 'categoryIndex' : 'category'}`, 'category');
      let texts = doc.dataLabels.texts;
      for (const seriesIndex of series) {
        texts = texts.filter((t) => !(t.seriesIndex === seriesIndex && t.categoryIndex === categoryIndex));
        if (entry.text !== '') texts.push({ seriesIndex, categoryIndex, text: entry.text });
      }
      doc.dataLabels.texts = texts;
      // A label text is only seen when the text part is shown.
      if (entry.text !== '' && !doc.dataLabels.parts.includes('text')) doc.dataLabels.parts = ['text', ...doc.dataLabels.parts];
    });
  }
  return {};
}

// Why a series has no points of its own on a scatter or bubble chart.
function notDrawn(doc: ChartDocument, s: number): string {
  if (s === 0) return 'holds the x values, not points';
  if (doc.chartType === 'bubble') return s === 2 ? 'sizes the bubbles, not points' : 'is not drawn on a bubble chart';
  return doc.data.series[0]?.visible === false ? 'draws no points while the x series is hidden' : 'is hidden';
}

export const furnitureOps: Record<string, ChartOp> = {
  set_chart_furniture: { kind: 'mutation', run: setFurniture },
};
