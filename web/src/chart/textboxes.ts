// Free text boxes: sanitised inline HTML (bold, italic, underline, line
// breaks) wrapped to the box width and placed by percentages of the plot
// area or of the whole chart.

import type { RenderContext } from './context';
import { baselineOffset, lineHeight, type FontSpec } from './measure';
import { normaliseColour } from './model';
import { sanitiseRichText } from './sanitize';
import { box, type TextSpan } from './scene';

export function drawTextBoxes(ctx: RenderContext): void {
  const { doc } = ctx;
  for (const tb of doc.textBoxes) {
    if (!tb.visible) continue;
    const area = tb.positionRelativeTo === 'fullChart' ? box(0, 0, doc.canvas.width, doc.canvas.height) : ctx.scene.plot;
    const font: FontSpec = { family: ctx.family(tb.fontFamily), size: tb.fontSize && tb.fontSize > 0 ? tb.fontSize : ctx.fonts.dataLabel.size, weight: 400 };
    const pad = ctx.px(6);
    const left = area.x + area.w * tb.leftXPercentage;
    const top = area.y + area.h * tb.topYPercentage;
    const maxW = Math.max(ctx.px(40), (tb.width ?? Math.min(doc.canvas.width * 0.4, doc.canvas.width - left - ctx.px(8))) - 2 * pad);
    // <font size> relative to the box's own size becomes pixels here.
    const paragraphs = sanitiseRichText(tb.text).map((para) => para.map((sp) => {
      const out = { ...sp };
      if (out.scale) out.size = font.size * out.scale;
      delete out.scale;
      return out;
    }));
    const lines = wrapRich(ctx, paragraphs, font, maxW);
    const widths = lines.map((l) => spansWidth(ctx, l, font));
    const innerW = tb.width ? maxW : Math.max(0, ...widths);
    // Each line as tall as its largest text.
    const heights = lines.map((l) => Math.max(lineHeight(font), ...l.map((sp) => lineHeight(spanFont(font, sp)))));
    const tops = heights.map((_, i) => heights.slice(0, i).reduce((a, h) => a + h, 0));
    const total = heights.reduce((a, h) => a + h, 0);
    const b = box(Math.min(left, doc.canvas.width - innerW - 2 * pad), top, innerW + 2 * pad, total + 2 * pad);
    const anchorX = tb.textAlign === 'center' ? b.x + b.w / 2 : tb.textAlign === 'right' ? b.x + b.w - pad : b.x + pad;
    const bg = normaliseColour(tb.backgroundColor);
    ctx.add({
      kind: 'text', id: `textbox:${tb.id}`, role: 'textBox', font, color: normaliseColour(tb.fontColor) ?? '#1A1A1A',
      anchor: tb.textAlign === 'center' ? 'middle' : tb.textAlign === 'right' ? 'end' : 'start',
      box: b, background: bg && bg !== 'none' ? bg : undefined,
      lines: lines.map((spans, i) => {
        const big = spans.reduce((f, sp) => (spanFont(font, sp).size > f.size ? spanFont(font, sp) : f), font);
        return { x: anchorX, baseline: b.y + pad + tops[i] + baselineOffset(big), text: spans.map((s) => s.text).join(''), spans };
      }),
      text: lines.map((l) => l.map((s) => s.text).join('')).join('\n'),
    });
  }
}

function spanFont(font: FontSpec, s: TextSpan): FontSpec {
  return { ...font, family: s.family ?? font.family, size: s.size ?? font.size, weight: s.bold ? 700 : 400, italic: s.italic };
}

function spansWidth(ctx: RenderContext, spans: TextSpan[], font: FontSpec): number {
  return spans.reduce((w, s) => w + ctx.width(s.text, spanFont(font, s)), 0);
}

// Word wrap across styled runs: words keep their run's style.
function wrapRich(ctx: RenderContext, paragraphs: TextSpan[][], font: FontSpec, maxW: number): TextSpan[][] {
  const out: TextSpan[][] = [];
  for (const para of paragraphs) {
    let line: TextSpan[] = [];
    let width = 0;
    for (const span of para) {
      for (const word of span.text.match(/\s*\S+\s*|\s+/g) ?? []) {
        const f = spanFont(font, span);
        const w = ctx.width(word, f);
        if (width + ctx.width(word.trimEnd(), f) > maxW && line.length) {
          out.push(trimLine(line));
          line = [];
          width = 0;
        }
        const piece = line.length ? word : word.trimStart();
        const last = line[line.length - 1];
        if (last && last.bold === span.bold && last.italic === span.italic && last.underline === span.underline && last.color === span.color && last.size === span.size && last.family === span.family) last.text += piece;
        else line.push({ ...span, text: piece });
        width += line.length === 1 && piece !== word ? ctx.width(piece, f) : w;
      }
    }
    out.push(trimLine(line));
  }
  return out.slice(0, 40);
}

function trimLine(line: TextSpan[]): TextSpan[] {
  if (line.length) line[line.length - 1] = { ...line[line.length - 1], text: line[line.length - 1].text.trimEnd() };
  return line;
}
