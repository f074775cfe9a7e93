// Waterfalls: steps float from the running total, totals stand on zero
// (solid, or as each series' own running sum), a start bar opens a new
// sequence, and grey connectors run at the running total.

import { NEUTRAL_DARK, type RenderContext } from '../../context';
import type { LabelPrinter } from '../../format';
import { ensureContrast, normaliseColour, seriesColour, type ChartDocument } from '../../model';
import { box } from '../../scene';
import { columnExtents, type BarMark, type Raw } from './geometry';
import { planOf, val, type SeriesPlan } from './plans';
import { stackColumn } from './stack';

export function waterfallValues(doc: ChartDocument, n: number, barPlans: SeriesPlan[]): { raws: Raw[]; stackTop: number[]; stackBottom: number[]; connectors: { c: number; level: number }[]; levels: number[] } {
  const raws: Raw[] = [];
  // The running total where each column ends: what a bracket on the bridge reads.
  const levels = new Array(n).fill(0);
  const stackTop = new Array(n).fill(0);
  const stackBottom = new Array(n).fill(0);
  const connectors: { c: number; level: number }[] = [];
  const totals = doc.setup.waterfall.totals;
  // The totals list looked up by column once: the first entry of a column
  // is its setting; any entry marking a start bar or a total counts.
  const entries = new Map<number, (typeof totals)[number]>();
  const startCols = new Set<number>();
  const totalCols = new Set<number>();
  for (const e of totals) {
    if (!entries.has(e.columnIndex)) entries.set(e.columnIndex, e);
    if (e.startBar) startCols.add(e.columnIndex);
    if (e.isTotal) totalCols.add(e.columnIndex);
  }
  // Each series' own running sum since the sequence began (the last start
  // bar, else the first column), over the steps before this column.
  const ownRun: number[] = barPlans.map(() => 0);
  let run = 0;
  for (let c = 0; c < n; c++) {
    const entry = entries.get(c);
    if (startCols.has(c)) ownRun.fill(0);
    if (entry?.startBar) run = 0;
    if (entry?.isTotal) {
      if (entry.showSegments && barPlans.length > 1) {
        // The total as its per-series stack.
        const owns = [...ownRun];
        // Negative parts hang below zero on their own side, as in any stack.
        const { parts } = stackColumn(owns, 'diverging');
        barPlans.forEach((p, k) => {
          const [v0, v1] = parts[k] as [number, number];
          raws.push({ c, s: p.index, v0, v1, value: owns[k], total: true });
        });
      } else raws.push({ c, s: -1, v0: 0, v1: run, value: run, total: true });
      let top = Math.max(0, run);
      let bottom = Math.min(0, run);
      for (let i = raws.length - 1; i >= 0 && raws[i].c === c; i--) {
        top = Math.max(top, raws[i].v0, raws[i].v1);
        bottom = Math.min(bottom, raws[i].v0, raws[i].v1);
      }
      stackTop[c] = top;
      stackBottom[c] = bottom;
    } else {
      const steps = barPlans.map((p) => val(doc, p.index, c) ?? 0);
      // The first column is where the bridge starts, from zero: a start like
      // any other (its value unsigned, read as a level), unless the caller
      // said it is not.
      const opening = c === 0 && entry?.startBar !== false;
      const { parts, top, bottom, end } = stackColumn(steps, 'running', run);
      barPlans.forEach((p, k) => {
        const [v0, v1] = parts[k] as [number, number];
        raws.push({ c, s: p.index, v0, v1, value: steps[k], start: entry?.startBar || opening });
      });
      stackTop[c] = top;
      stackBottom[c] = bottom;
      run = end;
    }
    levels[c] = run;
    if (!totalCols.has(c)) barPlans.forEach((p, k) => (ownRun[k] += val(doc, p.index, c) ?? 0));
    const next = entries.get(c + 1);
    if (c < n - 1 && !next?.startBar) connectors.push({ c, level: run });
  }
  return { raws, stackTop, stackBottom, connectors, levels };
}

// Totals and start bars in the total colour (neutral dark by default).
// "increase" and "decrease" are the colours of the first two series drawn,
// not of movements (a single series takes "increase" whatever the sign):
// the series' colours carry them, so the legend shows what is drawn. The
// caller's category colour of a column wins on any bar of it, a start or
// a total too: a solid total wears the colour every series gave its
// column. A column of several series drawn as its segments (the opening,
// a start bar, a total that shows its segments) keeps each series'
// colour: in one neutral colour its split could not be read.
export function waterfallFill(doc: ChartDocument, r: Raw, barPlans: SeriesPlan[], plans: SeriesPlan[], background: string): string {
  const colours = doc.setup.waterfall.colors;
  const total = () => normaliseColour(colours.total) ?? ensureContrast(NEUTRAL_DARK, background, 3);
  const categoryColour = r.s === -1 ? columnColour(doc, r.c, barPlans) : normaliseColour(doc.data.series[r.s]?.categoryColors?.[String(r.c)]);
  if (categoryColour) return categoryColour;
  if (r.s === -1) return total();
  if ((r.start || r.total) && barPlans.length === 1) return total();
  return planOf(plans, r.s)?.colour ?? seriesColour(doc, r.s, background);
}

// The colour every series gave a column, which its solid total wears; none
// where one of them gave it none or another: whose colour the column would
// then wear is not the caller's to say through one series.
function columnColour(doc: ChartDocument, c: number, barPlans: SeriesPlan[]): string | null {
  let colour: string | null = null;
  for (const p of barPlans) {
    const own = normaliseColour(doc.data.series[p.index]?.categoryColors?.[String(c)]);
    if (!own || (colour && own !== colour)) return null;
    colour = own;
  }
  return colour;
}

// A step is labelled with its sign.
export function stepLabel(r: Raw, print: LabelPrinter): string {
  return print(r.value, { signed: true });
}

// The steps of several series whose segments cannot all say their value
// inside: read in part, such a step would hide what it added, so it says its
// net change once instead. Each such step's column, net change and extent
// (in value space, and across the category axis); a step whose segments all
// fit, or with a single series, is not listed. A segment of no size says
// nothing and is not weighed.
export interface NetStep { net: number; low: number; high: number; u0: number; u1: number }

export function netSteps(bars: readonly BarMark[], fitsInside: (b: BarMark) => boolean): Map<number, NetStep> {
  const steps = new Map<number, NetStep & { cramped: boolean }>();
  for (const b of bars) {
    if (!b.stacked || b.total || b.s === -1) continue;
    let step = steps.get(b.c);
    if (!step) steps.set(b.c, (step = { net: 0, low: Infinity, high: -Infinity, u0: b.u0, u1: b.u1, cramped: false }));
    step.net += b.value;
    step.low = Math.min(step.low, b.v0, b.v1);
    step.high = Math.max(step.high, b.v0, b.v1);
    step.u0 = Math.min(step.u0, b.u0);
    step.u1 = Math.max(step.u1, b.u1);
    if (!step.cramped && b.value !== 0 && b.label !== null && !fitsInside(b)) step.cramped = true;
  }
  const out = new Map<number, NetStep>();
  for (const [c, { cramped, ...step }] of steps) if (cramped) out.set(c, step);
  return out;
}

// Connectors at the running total between neighbouring columns.
export function drawConnectors(ctx: RenderContext, bars: BarMark[], connectors: { c: number; level: number }[], v: (value: number) => number): void {
  const horizontal = ctx.doc.layout.orientation === 'horizontal';
  const ends = columnExtents(bars);
  for (const k of connectors) {
    const a = ends.get(k.c);
    const bNext = ends.get(k.c + 1);
    if (!a || !bNext) continue;
    const from = a.u1;
    const to = bNext.u0;
    const p = v(k.level);
    const node = horizontal
      ? { x1: p, y1: from, x2: p, y2: to, box: box(p, from, 0, to - from) }
      : { x1: from, y1: p, x2: to, y2: p, box: box(from, p, to - from, 0) };
    ctx.add({ kind: 'line', id: `connector:${k.c}`, role: 'connector', stroke: '#949494', strokeWidth: 1, ...node });
    // Labels keep off a connector as they do off fixed text: one over it
    // would read as standing on the running total.
    ctx.placer.obstacle(`connector:${k.c}`, horizontal ? box(p - 0.5, from, 1, to - from) : box(from, p - 0.5, to - from, 1));
  }
}
