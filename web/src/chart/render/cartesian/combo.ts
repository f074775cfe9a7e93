// Combo charts: bars and lines on one category axis, lines optionally on a
// second value axis at the right.

import type { RenderContext } from '../../context';
import type { ChartDocument } from '../../model';
import type { Kind, SeriesPlan } from './series_plan';

// What a combo draws a series as: its entry in setup.combo.seriesTypes (by
// index or name), else a bar, the last of several series a line.
export function comboKind(doc: ChartDocument, name: string, index: number, pos: number, count: number): { kind: Kind; secondary: boolean } {
  const entry = doc.setup.combo.seriesTypes.find((e) => e.index === index || (e.name !== undefined && e.name === name));
  const kind: Kind = entry ? entry.type : pos === count - 1 && count > 1 ? 'line' : 'bar';
  // Only lines move to the right axis: a bar there would share its
  // column with the left axis' bars and be read against the wrong scale.
  const secondary = kind === 'line' && doc.setup.combo.rightAxisSeries.some((r) => r === index || r === name);
  return { kind, secondary };
}

// Bars named for the right axis stay on the left one: say so.
export function noteLeftAxisBars(ctx: RenderContext, barPlans: SeriesPlan[]): void {
  for (const p of barPlans)
    if (ctx.doc.setup.combo.rightAxisSeries.some((r) => r === p.index || r === p.name)) ctx.note(`bar series ${p.name} is drawn on the left axis; only lines move to the right axis`);
}
