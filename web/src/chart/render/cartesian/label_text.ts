// Data label texts and font, shared by the families.

import type { RenderContext } from '../../context';
import type { FontSpec } from '../../measure';
import type { ChartDocument } from '../../model';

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
  const index = new Map<string, string>();
  for (const t of texts) {
    if (typeof t.seriesIndex !== 'number' || typeof t.categoryIndex !== 'number') continue;
    const key = `${t.seriesIndex}:${t.categoryIndex}`;
    if (!index.has(key)) index.set(key, t.text);
  }
  return (s, c) => index.get(`${s}:${c}`);
}

export function labelFont(ctx: RenderContext): FontSpec {
  return ctx.fonts.dataLabel;
}
