// Free text boxes: sanitised inline HTML (bold, italic, underline, line
// breaks) wrapped to the box width and placed by percentages of the plot
// area or of the whole chart.

import type { RenderContext } from './context';
import { baselineOffset, clusterCuts, lineHeight, type FontSpec } from './measure';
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

// A box shows at most this many lines; text past them is not drawn.
const MAX_LINES = 40;

// Word wrap across styled runs: words keep their run's style. A word wider
// than the box is cut between its clusters, so no line runs past the box:
// a line of thousands of characters would cost the view its whole length
// to lay out and draw, for text nobody sees. Wrapping stops at the last
// line shown, so its work grows with what the box draws, not with the text
// it holds.
function wrapRich(ctx: RenderContext, paragraphs: TextSpan[][], font: FontSpec, maxW: number): TextSpan[][] {
  const out: TextSpan[][] = [];
  let line: TextSpan[] = [];
  let width = 0;
  const endLine = (): boolean => {
    out.push(trimLine(line));
    line = [];
    width = 0;
    return out.length >= MAX_LINES;
  };
  const append = (span: TextSpan, piece: string, f: FontSpec) => {
    const last = line[line.length - 1];
    if (last && last.bold === span.bold && last.italic === span.italic && last.underline === span.underline && last.color === span.color && last.size === span.size && last.family === span.family) last.text += piece;
    else line.push({ ...span, text: piece });
    width += ctx.width(piece, f);
  };
  for (const para of paragraphs) {
    for (const span of para) {
      const f = spanFont(font, span);
      for (const word of span.text.match(/\s*\S+\s*|\s+/g) ?? []) {
        if (line.length && wider(ctx, word.trimEnd(), f, maxW - width) && endLine()) return out;
        let piece = line.length ? word : word.trimStart();
        if (!line.length && wider(ctx, piece.trimEnd(), f, maxW)) {
          const chars = Array.from(piece);
          const cuts = clusterCuts(chars);
          let at = 0;
          for (;;) {
            const next = longestFit(ctx, chars, cuts, at, f, maxW);
            if (next === cuts.length - 1) break;
            append(span, chars.slice(cuts[at], cuts[next]).join(''), f);
            if (endLine()) return out;
            at = next;
          }
          piece = chars.slice(cuts[at]).join('');
        }
        append(span, piece, f);
      }
    }
    if (endLine()) return out;
  }
  return out;
}

// Words longer than this are measured a growing head at a time.
const LONG_WORD = 64;

// Whether a text is wider than `room`. A long one is measured by heads of
// doubling length until one is too wide, so no more than about twice what
// fits is measured, however long the word.
function wider(ctx: RenderContext, text: string, f: FontSpec, room: number): boolean {
  if (text.length <= LONG_WORD) return ctx.width(text, f) > room;
  const chars = Array.from(text);
  for (let n = LONG_WORD; n < chars.length; n *= 2) {
    if (ctx.width(chars.slice(0, n).join(''), f) > room) return true;
  }
  return ctx.width(text, f) > room;
}

// The furthest cut after `from` whose text from `from` fits `maxW` (at
// least one cluster, so every line takes some of the word). The width of
// the first few clusters tells about how many fit; from that guess the
// span grows until it does not fit, and the cut is then looked for between
// the last span that fitted and the first that did not where the widths
// measured put it (text grows about evenly wide with its clusters), with
// a halving when a guess leaves most of the range. So a line costs a few
// measurements about as long as itself: doubling the span from one
// cluster and halving back would measure the line's text once for each
// halving, more and more as boxes widen.
function longestFit(ctx: RenderContext, chars: string[], cuts: number[], from: number, f: FontSpec, maxW: number): number {
  const last = cuts.length - 1;
  const widthTo = (to: number) => ctx.width(chars.slice(cuts[from], cuts[to]).join('').trimEnd(), f);
  // Not even one cluster fits, or only one is left: it takes the line.
  if (from + 1 >= last || widthTo(from + 1) > maxW) return from + 1;
  const head = Math.min(last, from + LONG_WORD);
  const wHead = widthTo(head);
  if (wHead <= maxW && head === last) return last;
  let lo = from + 1;
  let wLo = 0;
  let hi = -1;
  let wHi = 0;
  if (wHead > maxW) {
    hi = head;
    wHi = wHead;
  } else {
    lo = head;
    wLo = wHead;
    let guess = Math.min(last, from + Math.max(head - from + 1, Math.floor(((head - from) * maxW) / Math.max(wHead, 1e-9))));
    let more = Math.max(1, Math.ceil((guess - from) / 8));
    for (;;) {
      const w = widthTo(guess);
      if (w > maxW) {
        hi = guess;
        wHi = w;
        break;
      }
      lo = guess;
      wLo = w;
      if (guess === last) return last;
      guess = Math.min(last, guess + more);
      more *= 2;
    }
  }
  // `lo` fits and `hi` does not.
  let halve = false;
  while (hi - lo > 1) {
    const span = hi - lo;
    let mid: number;
    if (halve || !(wHi > wLo)) mid = lo + Math.floor(span / 2);
    else mid = lo + Math.floor(((maxW - wLo) / (wHi - wLo)) * span);
    mid = Math.min(hi - 1, Math.max(lo + 1, mid));
    const w = widthTo(mid);
    if (w <= maxW) {
      lo = mid;
      wLo = w;
    } else {
      hi = mid;
      wHi = w;
    }
    halve = !halve && hi - lo > span / 2;
  }
  return lo;
}

function trimLine(line: TextSpan[]): TextSpan[] {
  if (line.length) line[line.length - 1] = { ...line[line.length - 1], text: line[line.length - 1].text.trimEnd() };
  return line;
}
