// Values a chart cannot put on an axis. Every value is a finite number, yet
// near the largest double a value, a stack or a running total leaves its
// axis without finite bounds or ticks (1e308 beside -1e308 spans 2e308):
// the plot would be blank. The axes are fitted here by the renderer's own
// code, so what is refused is exactly what could not be drawn.

import { niceScale, type ValueScale } from '../axes';
import { maxOf, minOf } from '../extent';
import type { ChartDocument } from '../model';
import { opWork } from '../work';
import { columnTotals, columnWeights } from '../render/cartesian/mekko';
import { seriesPlans, val } from '../render/cartesian/plans';
import { valueScales } from '../render/cartesian/scales';
import { plottedValues } from '../render/cartesian/values';

const extent = (values: readonly number[]): [number, number] => [minOf(values), maxOf(values)];

const finiteScale = (scale: ValueScale | null): boolean =>
  !scale || (Number.isFinite(scale.domain[0]) && Number.isFinite(scale.domain[1]) && Number.isFinite(scale.step));

interface Culprit { series: number; category: number; value: number; reach: number; why: string }

function describe(doc: ChartDocument, culprit: Culprit, axis: string): string {
  const name = doc.data.series[culprit.series]?.name;
  const category = doc.data.categories[culprit.category];
  const who = name === undefined ? `the running total at category ${JSON.stringify(category ?? culprit.category)}`
    : `series ${JSON.stringify(name)}, category ${JSON.stringify(category ?? culprit.category)}, value ${culprit.value}`;
  return `${who}: the ${axis} axis would have no finite bounds or ticks (${culprit.why}), so the plot would be blank; use values nearer zero or a smaller unit`;
}

// The plotted number farthest from zero: the one that stretched the axis.
function widest(candidates: Iterable<Culprit>): Culprit | null {
  let best: Culprit | null = null;
  for (const c of candidates) if (!best || c.reach > best.reach) best = c;
  return best;
}

// Each number plotted against one value axis, with the series, category
// and value it is drawn for: a bar or a part of a stack by its ends, a band
// of a stacked area by its edges, a line by its points.
function* categoryCulprits(doc: ChartDocument, values: ReturnType<typeof plottedValues>['values'], secondary: boolean, lines: { index: number; secondary: boolean }[], span: string): Generator<Culprit> {
  const total = doc.chartType === 'waterfall' ? 'the running total' : 'its stack';
  const reached = (a: number, b: number) => {
    const reach = Math.max(Math.abs(a), Math.abs(b));
    return Number.isFinite(reach) ? { reach, why: span } : { reach: Infinity, why: `${total} reaches ${a + b < 0 ? '-' : ''}Infinity` };
  };
  if (!secondary) {
    for (const raw of values.raws) yield { series: raw.s, category: raw.c, value: raw.value, ...reached(raw.v0, raw.v1) };
    for (const band of values.areaStack) {
      for (let c = 0; c < band.hi.length; c++) {
        const value = doc.data.series[band.plan.index]?.values[c];
        if (typeof value === 'number') yield { series: band.plan.index, category: c, value, ...reached(band.lo[c], band.hi[c]) };
      }
    }
  }
  for (const line of lines) {
    if (line.secondary !== secondary) continue;
    const row = doc.data.series[line.index]?.values ?? [];
    for (let c = 0; c < row.length; c++) {
      const value = row[c];
      if (typeof value === 'number') yield { series: line.index, category: c, value, reach: Math.abs(value), why: span };
    }
  }
}

function categoryProblem(doc: ChartDocument): string | null {
  const n = doc.data.categories.length;
  const plans = seriesPlans(doc, '#FFFFFF');
  const barPlans = plans.filter((p) => p.kind === 'bar');
  const linePlans = plans.filter((p) => p.kind !== 'bar');
  const { values, percent } = plottedValues(doc, n, barPlans, linePlans);
  // A mekko's columns are as wide as their share of all the columns
  // together: a sum past the largest double leaves every width unknown.
  if (doc.chartType === 'mekko' || doc.chartType === 'barMekko') {
    const weights = columnWeights(doc, doc.chartType, n, columnTotals(doc, n, barPlans));
    let sum = 0;
    for (const w of weights) sum += w;
    if (!Number.isFinite(sum)) {
      // The widest column (one whose own total overflows first), and in it the largest value.
      let column = 0;
      for (let c = 1; c < n; c++) if (!(weights[c] <= weights[column])) column = c;
      const weighed = doc.chartType === 'mekko' ? barPlans : barPlans.slice(0, 1);
      const culprit = widest(weighed.map((p) => {
        const value = val(doc, p.index, column) ?? 0;
        return { series: p.index, category: column, value, reach: Math.abs(value), why: 'the widths of the columns add up to Infinity' };
      }));
      if (culprit) return describe(doc, culprit, 'category');
    }
  }
  const { lo, hi, scale, scale2, secondaryVals } = valueScales(doc, n, barPlans, linePlans, values, percent);
  const primaryOk = finiteScale(scale);
  if (primaryOk && finiteScale(scale2)) return null;
  // Stacked areas draw their lines as bands: they are read from the stack.
  const lines = linePlans.filter((p) => p.kind === 'line').map((p) => ({ index: p.index, secondary: p.secondary }));
  const secondary = primaryOk;
  const [from, to] = secondary ? extent(secondaryVals) : [lo, hi];
  const culprit = widest(categoryCulprits(doc, values, secondary, lines, `its values span ${from} to ${to}`));
  return culprit ? describe(doc, culprit, secondary ? 'secondary value' : 'value') : null;
}

function scatterProblem(doc: ChartDocument): string | null {
  const bubble = doc.chartType === 'bubble';
  const [sx] = doc.data.series;
  if (!sx || sx.visible === false) return null;
  const ys = bubble ? [1] : doc.data.series.map((_, i) => i).filter((i) => i >= 1 && doc.data.series[i].visible !== false);
  const points: { c: number; s: number; x: number; y: number }[] = [];
  for (const s of ys) {
    const row = doc.data.series[s]?.values ?? [];
    for (let c = 0; c < doc.data.categories.length; c++) {
      const x = sx.values[c];
      const y = row[c];
      if (typeof x === 'number' && typeof y === 'number') points.push({ c, s, x, y });
    }
  }
  if (!points.length) return null;
  for (const [key, axis] of [['x', doc.axes.domain], ['y', doc.axes.primaryRange]] as const) {
    const values = points.map((p) => p[key]);
    const [lo, hi] = extent(values);
    // As the scatter pads a bubble chart's ranges before rounding them.
    const pad = bubble ? (hi - lo) * 0.12 : 0;
    if (finiteScale(niceScale(lo - pad, hi + pad, axis))) continue;
    const why = `its values span ${lo} to ${hi}`;
    const culprit = widest(points.map((p) => ({ series: key === 'x' ? 0 : p.s, category: p.c, value: p[key], reach: Math.abs(p[key]), why })));
    if (culprit) return describe(doc, culprit, key);
  }
  return null;
}

// The sum of a row's magnitudes, kept for the row: a document is never
// changed in place (a change makes new rows where it changes values), and
// every step of a batch of fifty annotations on 200,000 values asks this of
// rows no step changed.
const magnitudes = new WeakMap<readonly unknown[], number>();

function magnitudeOf(values: readonly unknown[]): number {
  let magnitude = magnitudes.get(values);
  if (magnitude !== undefined) return magnitude;
  magnitude = 0;
  for (let index = 0; index < values.length; index++) {
    const value = values[index];
    if (typeof value === 'number') magnitude += Math.abs(value);
  }
  opWork.scanned += values.length;
  magnitudes.set(values, magnitude);
  return magnitude;
}

// Why the document's values cannot be put on its axes, naming the series,
// category and value that stretch them; null when every axis is finite.
export function unboundedValue(doc: ChartDocument): string | null {
  const t = doc.chartType;
  if (t === 'pie' || t === 'donut') return null;
  // No stack, running total or span exceeds the sum of the magnitudes:
  // while that stays far below the largest double, every axis is finite,
  // and the chart's own fitting (a stack of 200,000 parts) need not be run
  // for every change.
  let magnitude = 0;
  for (const series of doc.data.series) magnitude += magnitudeOf(series.values);
  if (magnitude < 1e300) return null;
  if (t === 'scatter' || t === 'bubble') return scatterProblem(doc);
  return categoryProblem(doc);
}
