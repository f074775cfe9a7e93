// The categories a caller singled out: a bar given a colour of its own
// (`categoryColors`), a label given a text of its own (`dataLabelTexts`),
// an annotation's start or end. A reader is pointed at them, so they keep
// their names and values before any other category where room is short,
// and the chart's check always reports one that loses them.

import type { ChartDocument } from './model';

export function singledOutCategories(doc: ChartDocument): Set<number> {
  const n = doc.data.categories.length;
  const out = new Set<number>();
  const add = (c: unknown) => {
    if (typeof c === 'number' && Number.isInteger(c) && c >= 0 && c < n) out.add(c);
  };
  for (const s of doc.data.series) for (const key of Object.keys(s.categoryColors ?? {})) if (/^\d+$/.test(key)) add(Number(key));
  for (const t of doc.dataLabels.texts) add(t.categoryIndex);
  for (const a of doc.annotations) {
    add(a.startCategory);
    add(a.endCategory);
  }
  return out;
}
