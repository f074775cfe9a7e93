// The chart families each kind of annotation is drawn on. A CAGR or a
// difference is a bracket between bars; a level arrow runs beside a series
// on lines, areas and bars; a reference line needs a continuous value axis.
// The tools refuse a kind on a family that does not draw it; a document
// that carries one anyway keeps it, noted as not drawn.

export const BRACKET_TYPES: ReadonlySet<string> = new Set(['clusteredBar', 'stackedBar', 'stackedBar100', 'waterfall', 'combo', 'barMekko']);
export const LEVEL_TYPES: ReadonlySet<string> = new Set(['line', 'stackedArea', 'stackedArea100', 'combo', 'clusteredBar', 'stackedBar', 'stackedBar100', 'waterfall', 'barMekko', 'mekko']);

// Whether a chart of `type` draws an annotation of `kind` between its
// categories (a reference line joins none).
export function drawsBetweenCategories(type: string, kind: string): boolean {
  if (kind === 'levelArrow') return LEVEL_TYPES.has(type);
  return (kind === 'cagr' || kind === 'differenceArrow') && BRACKET_TYPES.has(type);
}
