// Data label texts and font, shared by the families.

import type { RenderContext } from '../../context';
import { labelPrinters, largestRemainder, percentText, shareDecimals, type LabelPrinter } from '../../format';
import type { LabelMeasure } from '../../labels';
import type { FontSpec } from '../../measure';
import type { ChartDocument, NumberFormat } from '../../model';

// A data label from the parts the document asks for, in its order: the
// custom text on its own line, then the value and the share.
export function composeLabel(doc: ChartDocument, s: number, c: number, absolute: string, share: string | null, customs?: CustomTexts): string | null {
  const parts = doc.dataLabels.parts.length ? doc.dataLabels.parts : ['absolute'];
  // The usual label says the value alone: built for every bar of a long
  // stack, so without the lists below.
  if (parts.length === 1 && parts[0] === 'absolute') return absolute || null;
  const custom = (customs ? customs(s, c) : customText(doc, s, c)) ?? '';
  const metrics: string[] = [];
  let head = '';
  for (const part of parts) {
    if (part === 'text' && custom) head = custom;
    else if (part === 'absolute') metrics.push(absolute);
    else if (part === 'percentage' && share) metrics.push(share);
  }
  const body = metrics.join(' · ');
  return head && body ? `${head}\n${body}` : head || body || null;
}

// Whether a point's label shows a text the caller set for it: such a label
// names what the slide is about, and the placer ranks it so.
export function namedLabel(doc: ChartDocument, s: number, c: number, customs: CustomTexts): boolean {
  return doc.dataLabels.parts.includes('text') && !!customs(s, c);
}

// Whether every value gets a label text, whatever the custom texts: the
// parts asked for include the value itself (the default).
export function valueInEveryLabel(doc: ChartDocument): boolean {
  const parts = doc.dataLabels.parts;
  return parts.length === 0 || parts.includes('absolute');
}

export type CustomTexts = (s: number, c: number) => string | undefined;

function customText(doc: ChartDocument, s: number, c: number): string | undefined {
  return doc.dataLabels.texts.find((x) => x.seriesIndex === s && x.categoryIndex === c)?.text;
}

// The custom texts by series and category, the first for a point winning as
// in a scan of the list: a chart labels every point, so one lookup table
// instead of one scan of the list a label.
export function customTexts(doc: ChartDocument): CustomTexts {
  const texts = doc.dataLabels.texts;
  if (texts.length < 8) return (s, c) => customText(doc, s, c);
  // By series, then category: a lookup builds no key.
  const index = new Map<number, Map<number, string>>();
  for (const t of texts) {
    if (typeof t.seriesIndex !== 'number' || typeof t.categoryIndex !== 'number') continue;
    let ofSeries = index.get(t.seriesIndex);
    if (!ofSeries) index.set(t.seriesIndex, (ofSeries = new Map()));
    if (!ofSeries.has(t.categoryIndex)) ofSeries.set(t.categoryIndex, t.text);
  }
  return (s, c) => index.get(s)?.get(c);
}

export function labelFont(ctx: RenderContext): FontSpec {
  return ctx.fonts.dataLabel;
}

// The measure of the values read against one axis (or one bubble size):
// their labels print one count of decimals, the caller's when set, else
// the count their drawn values need. One per render and key, so that every
// family labelling against the axis shares it.
export function valueMeasure(ctx: RenderContext, key: string, format: NumberFormat): LabelMeasure<number, LabelPrinter> {
  return ownMeasure(ctx, `value:${key}`, () => ({ decide: labelPrinters(format) }));
}

const measures = new WeakMap<RenderContext, Map<string, LabelMeasure<never, unknown>>>();
function ownMeasure<M extends LabelMeasure<never, unknown>>(ctx: RenderContext, key: string, make: () => M): M {
  let own = measures.get(ctx);
  if (!own) measures.set(ctx, (own = new Map()));
  let measure = own.get(key);
  if (!measure) own.set(key, (measure = make()));
  return measure as M;
}

// A 100 % part's share: its column (the sizes of the column's parts, one
// array for the column), its place in it, and whether the part is negative
// (its share keeps the sign).
export interface SharePart { column: number[]; i: number; negative: boolean }

// The shares of a 100 % chart: each column's rounded to add up to 100, at
// one count of decimals for the whole chart, the caller's when set, else
// the fewest that show every drawn share that is there. Read as a percent
// string for a part.
export function shareMeasure(ctx: RenderContext, format: NumberFormat): LabelMeasure<SharePart, (part: SharePart) => string> {
  return ownMeasure(ctx, 'share', () => ({
    decide(parts: SharePart[]) {
      let decimals = format.decimals;
      if (decimals === null) {
        const sets = new Map<number[], Set<number>>();
        for (const p of parts) (sets.get(p.column) ?? sets.set(p.column, new Set()).get(p.column)!).add(p.i);
        const columns = [...sets.keys()];
        decimals = shareDecimals(columns, (k, i) => sets.get(columns[k])!.has(i));
      }
      const d = decimals;
      const rounded = new Map<number[], number[]>();
      return ({ column, i, negative }) => {
        let shares = rounded.get(column);
        if (!shares) rounded.set(column, (shares = largestRemainder(column, d)));
        return `${negative && shares[i] !== 0 ? '\u2212' : ''}${percentText(shares[i], d, format.decimalSeparator)}`;
      };
    },
  }));
}
