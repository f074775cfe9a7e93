// The categories a caller singled out: a bar given a colour of its own
// (`categoryColors`), a label given a text of its own (`dataLabelTexts`),
// an annotation's start or end. A reader is pointed at them, so they keep
// their names and values before any other category where room is short,
// and the chart's check always reports one that loses them.
//
// A caller singles out a few categories. Colours set on many of a series'
// categories (branches coloured by region, alternating shades) group the
// row rather than point at any one of it: a series whose own colours fall
// on more than three categories and on a third of the row or more singles
// none out by colour, and its coloured categories are named and valued as
// uncoloured ones are.

import { drawsBetweenCategories } from './annotation_families';
import { normaliseColour, type ChartDocument } from './model';

// The most categories a series' own colours always single out, and the
// share of the row from which more of them group it instead.
export const FEW_COLOURED = 3;
export const GROUPING_SHARE = 1 / 3;

// The categories one series' own colours single out (none where they group
// the row). Each key is read once.
export function colourSingledCategories(doc: ChartDocument, seriesIndex: number): Set<number> {
  const n = doc.data.categories.length;
  const out = new Set<number>();
  const colours = doc.data.series[seriesIndex]?.categoryColors;
  if (!colours) return out;
  for (const [key, colour] of Object.entries(colours)) {
    if (!/^\d+$/.test(key) || normaliseColour(colour) === null) continue;
    const c = Number(key);
    if (c < n) out.add(c);
  }
  return isGrouping(out.size, n) ? new Set() : out;
}

export function isGrouping(coloured: number, categories: number): boolean {
  return coloured > FEW_COLOURED && coloured >= categories * GROUPING_SHARE;
}

export function singledOutCategories(doc: ChartDocument): Set<number> {
  const n = doc.data.categories.length;
  const out = new Set<number>();
  const add = (c: unknown) => {
    if (typeof c === 'number' && Number.isInteger(c) && c >= 0 && c < n) out.add(c);
  };
  doc.data.series.forEach((_, s) => {
    for (const c of colourSingledCategories(doc, s)) out.add(c);
  });
  for (const t of doc.dataLabels.texts) add(t.categoryIndex);
  // An annotation's ends only where the chart draws it: one this family
  // does not draw points a reader at nothing.
  for (const a of doc.annotations) {
    if (!drawsBetweenCategories(doc.chartType, a.kind)) continue;
    add(a.startCategory);
    add(a.endCategory);
  }
  return out;
}
