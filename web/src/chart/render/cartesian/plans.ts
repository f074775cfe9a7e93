// Which series a cartesian chart draws, as what (bar, line or area), in
// which colour and against which value axis.

import { seriesColourList, type ChartDocument } from '../../model';
import type { LegendEntry } from '../../frame';
import { comboKind } from './combo';
import type { Kind, SeriesPlan } from './series_plan';

export type { Kind, SeriesPlan } from './series_plan';

const STACKED_TYPES = new Set(['stackedBar', 'stackedBar100', 'stackedArea', 'stackedArea100', 'mekko', 'barMekko']);

export function seriesPlans(doc: ChartDocument, background: string): SeriesPlan[] {
  const t = doc.chartType;
  const all = doc.data.series.map((s, i) => ({ s, i })).filter(({ s }) => s.visible !== false);
  const plans: SeriesPlan[] = [];
  const colours = seriesColourList(doc, background);
  all.forEach(({ s, i }, pos) => {
    let kind: Kind = t === 'line' ? 'line' : t === 'stackedArea' || t === 'stackedArea100' ? 'area' : 'bar';
    let secondary = false;
    if (t === 'combo') ({ kind, secondary } = comboKind(doc, s.name, i, pos, all.length));
    if (t === 'barMekko' && i === 0) return; // the widths row is not drawn
    plans.push({ index: i, name: s.name, colour: colours[t === 'barMekko' ? i - 1 : i], kind, secondary });
  });
  return plans;
}

export function cartesianLegend(doc: ChartDocument, background: string): LegendEntry[] {
  const plans = seriesPlans(doc, background);
  if (doc.chartType === 'waterfall' && plans.length <= 1) return [];
  if (plans.length <= 1 && doc.chartType !== 'combo') return [];
  const entries = plans.map((p): LegendEntry => {
    const dash = p.kind === 'line' ? doc.data.series[p.index]?.line?.dashStyle : undefined;
    return { key: String(p.index), label: p.name, colour: p.colour, shape: p.kind === 'line' ? 'line' : 'square', ...(dash && dash !== 'solid' ? { dash } : {}) };
  });
  // The legend lists a stack as it stands: a column stack from its top
  // segment down, a bar stack from its left segment on. Lines keep their
  // order after the stacked bars. A waterfall of several series stacks its
  // totals and rises that way too.
  const t = doc.chartType;
  const stackType = STACKED_TYPES.has(t) || t === 'waterfall' || (t === 'combo' && doc.setup.combo.barLayout === 'stacked');
  const columnStack = doc.layout.orientation !== 'horizontal' && stackType;
  if (!columnStack) return entries;
  const stackedEntries = entries.filter((e) => e.shape === 'square');
  return [...stackedEntries.reverse(), ...entries.filter((e) => e.shape !== 'square')];
}

// A series' plan and its place among the plans, as the first plan of the
// series in the list: looked up by series index once per list, since every
// mark of a long series asks again.
const slots = new WeakMap<SeriesPlan[], Map<number, number>>();
export function planSlot(plans: SeriesPlan[], s: number): number {
  let index = slots.get(plans);
  if (!index) {
    index = new Map();
    plans.forEach((p, k) => index!.has(p.index) || index!.set(p.index, k));
    slots.set(plans, index);
  }
  return index.get(s) ?? -1;
}

export function planOf(plans: SeriesPlan[], s: number): SeriesPlan | undefined {
  return plans[planSlot(plans, s)];
}

// A finite value of the data, or null where it is missing.
export function val(doc: ChartDocument, s: number, c: number): number | null {
  const v = doc.data.series[s]?.values[c];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}
