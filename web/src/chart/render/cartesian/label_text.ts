// Data label texts and font, shared by the families.

import type { RenderContext } from '../../context';
import type { FontSpec } from '../../measure';
import type { ChartDocument } from '../../model';

// A data label from the parts the document asks for, in its order: the
// custom text on its own line, then the value and the share.
export function composeLabel(doc: ChartDocument, s: number, c: number, absolute: string, share: string | null): string | null {
  const parts = doc.dataLabels.parts.length ? doc.dataLabels.parts : ['absolute'];
  const custom = doc.dataLabels.texts.find((x) => x.seriesIndex === s && x.categoryIndex === c)?.text ?? '';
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

export function labelFont(ctx: RenderContext): FontSpec {
  return ctx.fonts.dataLabel;
}
