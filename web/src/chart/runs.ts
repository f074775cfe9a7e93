// Lines that mix Latin and CJK text are cut into runs, each placed at its
// measured position and drawn with its own face. resvg loses a whole line
// when a face change meets a space inside one text element, and a web view
// may fall back to a system face the measurer never saw; runs avoid both.
// Lines with right-to-left text are cut at each change of direction too and
// their runs laid out in the bidirectional algorithm's visual order, so the
// web view and resvg, which would each order the line by their own base
// direction, draw the same picture.

import bidiFactory, { type BidiCharTypeName } from 'bidi-js';
import type { FontSpec, TextMeasurer } from './measure';
import { CJK_FAMILY, GREEK_CYRILLIC, HANGUL, HANGUL_FAMILY, LATIN_FALLBACK, SCRIPT_OR_EMOJI, SINGLE_STYLE } from './fonts';
import type { Scene, TextLine, TextNode, TextRun, TextSpan } from './scene';

const bidi = bidiFactory();
// Blocks whose letters are written right to left (Hebrew, Arabic, Syriac,
// Thaana, NKo and their presentation forms).
const RTL = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;

// bidi-js reads text by UTF-16 unit, so each half of an emoji would count as
// a left-to-right letter: characters past the BMP go in as two units of a
// BMP character of their own class.
const STAND_IN: Partial<Record<BidiCharTypeName, string>> = { L: 'a', R: '\u05D0', AL: '\u0627', EN: '0', AN: '\u0660', NSM: '\u0300', BN: '\u200B', WS: ' ' };
const forBidi = (text: string) => text.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g, (pair) => (STAND_IN[bidi.getBidiCharTypeName(pair)] ?? '\uFFFC').repeat(2));

// The direction of a text's first paragraph, from its first strong
// character as the bidirectional algorithm decides it.
export function textDirection(text: string): 'ltr' | 'rtl' {
  if (!RTL.test(text)) return 'ltr';
  return (bidi.getEmbeddingLevels(forBidi(text)).paragraphs[0]?.level ?? 0) % 2 ? 'rtl' : 'ltr';
}

const spanFont = (node: TextNode, span: TextSpan): FontSpec => ({
  ...node.font, family: span.family ?? node.font.family, size: span.size ?? node.font.size,
  weight: span.bold ? 700 : node.font.weight, italic: span.italic || node.font.italic,
});

interface Piece {
  span: TextSpan;
  font: FontSpec;
  family: string;
  text: string;
  start: number; // offset in the line's text
  level: number; // bidirectional embedding level; odd is right to left
}

// A line in scripts beyond Latin and CJK, or with right-to-left text: runs
// by face and by direction, in visual order. False when it needs none.
function scriptRuns(line: TextLine, node: TextNode, direction: 'ltr' | 'rtl', m: TextMeasurer): TextRun[] | false {
  const pieces: Piece[] = [];
  let start = 0;
  for (const span of line.spans ?? [{ text: line.text }]) {
    const font = spanFont(node, span);
    for (const run of m.faces(span.text, font)) {
      pieces.push({ span, font, family: run.family, text: run.text, start, level: 0 });
      start += run.text.length;
    }
  }
  const text = pieces.map((p) => p.text).join('');
  const rtl = RTL.test(text);
  if (!rtl && pieces.every((p) => p.family === p.font.family)) return false;
  let visual = pieces;
  if (rtl) {
    const units = forBidi(text);
    const embedding = bidi.getEmbeddingLevels(units, direction);
    const cut: Piece[] = [];
    for (const p of pieces) {
      let from = 0;
      for (let i = 1; i <= p.text.length; i++) {
        if (i < p.text.length && embedding.levels[p.start + i] === embedding.levels[p.start + from]) continue;
        cut.push({ ...p, text: p.text.slice(from, i), start: p.start + from, level: embedding.levels[p.start + from] });
        from = i;
      }
    }
    const position: number[] = [];
    bidi.getReorderedIndices(units, embedding).forEach((logical, at) => { position[logical] = at; });
    const leftmost = (p: Piece) => Math.min(position[p.start], position[p.start + p.text.length - 1]);
    visual = cut.sort((a, b) => leftmost(a) - leftmost(b));
  }
  const widths = visual.map((p) => m.width(p.text, p.font));
  const total = widths.reduce((t, w) => t + w, 0);
  let x = node.anchor === 'start' ? line.x : node.anchor === 'middle' ? line.x - total / 2 : line.x - total;
  const runs: TextRun[] = [];
  // Spaces between two runs, held until the run they go with is known.
  let gap: { text: string; x: number } | null = null;
  visual.forEach((p, i) => {
    const odd = p.level % 2 === 1;
    if (!p.text.trim()) {
      // Spaces stay in the text, at the end of a left-to-right run before
      // them or the start of one after them (a right-to-left run's ends
      // sit the other way round); between two right-to-left runs they
      // are left as the room they take.
      const last = runs[runs.length - 1];
      if (last && !last.rtl && !gap) last.text += p.text;
      else gap = { text: (gap?.text ?? '') + p.text, x: gap?.x ?? x };
      x += widths[i];
      return;
    }
    const run: TextRun = { text: p.text, x, cjk: p.family === HANGUL_FAMILY || p.family === CJK_FAMILY, family: p.family, bold: p.span.bold, italic: p.span.italic, underline: p.span.underline, color: p.span.color, size: p.span.size };
    if (gap && !odd) Object.assign(run, { text: gap.text + run.text, x: gap.x });
    gap = null;
    if (odd) run.rtl = true;
    if (SINGLE_STYLE.has(p.family)) run.plain = true;
    runs.push(run);
    x += widths[i];
  });
  return runs;
}

const CJK = /[\u1100-\u11FF\u2E80-\u303F\u3040-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]/;
const CJK_RUNS = /[\u1100-\u11FF\u2E80-\u303F\u3040-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]+|[^\u1100-\u11FF\u2E80-\u303F\u3040-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]+/g;

export function splitScripts(scene: Scene, m: TextMeasurer): void {
  for (const node of scene.nodes) {
    if (node.kind !== 'text') continue;
    const direction = textDirection(node.text);
    for (const line of node.lines) {
      const scripts = SCRIPT_OR_EMOJI.test(line.text) && scriptRuns(line, node, direction, m);
      if (scripts) {
        line.runs = scripts;
        continue;
      }
      const alt = LATIN_FALLBACK[node.font.family];
      const altSplit = !!alt && GREEK_CYRILLIC.test(line.text);
      if (!CJK.test(line.text) && !altSplit) continue;
      const spans: TextSpan[] = line.spans ?? [{ text: line.text }];
      const pieces: { span: TextSpan; text: string; cjk: boolean; alt?: boolean; w: number }[] = [];
      for (const span of spans) {
        const font: FontSpec = { ...node.font, family: span.family ?? node.font.family, size: span.size ?? node.font.size, weight: span.bold ? 700 : node.font.weight, italic: span.italic || node.font.italic };
        for (const match of span.text.matchAll(CJK_RUNS)) {
          // Hangul and the other CJK scripts come from different faces.
          const cjk = CJK.test(match[0]);
          for (const part of cjk ? match[0].match(/[\u1100-\u11FF\u3130-\u318F\uA960-\uA97F\uAC00-\uD7FF]+|[^\u1100-\u11FF\u3130-\u318F\uA960-\uA97F\uAC00-\uD7FF]+/g)! : [match[0]]) {
            // A face without Greek or Cyrillic: those words from its twin.
            const subs = !cjk && altSplit ? part.match(/[\s\u0370-\u03FF\u1F00-\u1FFF\u0400-\u052F]*[\u0370-\u03FF\u1F00-\u1FFF\u0400-\u052F]+[\s\u0370-\u03FF\u1F00-\u1FFF\u0400-\u052F]*|[^\u0370-\u03FF\u1F00-\u1FFF\u0400-\u052F]+/g)! : [part];
            for (const sub of subs) pieces.push({ span, text: sub, cjk, alt: !cjk && altSplit && GREEK_CYRILLIC.test(sub), w: m.width(sub, font) });
          }
        }
      }
      const total = pieces.reduce((t, p) => t + p.w, 0);
      let x = node.anchor === 'start' ? line.x : node.anchor === 'middle' ? line.x - total / 2 : line.x - total;
      const runs: TextRun[] = [];
      // Spaces at the start of the line, held for the first run.
      let lead = null as { text: string; x: number } | null;
      for (const p of pieces) {
        // The spaces typed between scripts stay in the runs' text, drawn
        // where they were measured (the SVG keeps a run's edge spaces).
        if (!p.text.trim()) {
          const last = runs[runs.length - 1];
          if (last) last.text += p.text;
          else lead = { text: (lead?.text ?? '') + p.text, x: lead?.x ?? x };
          x += p.w;
          continue;
        }
        const family = p.alt ? alt! : !p.cjk ? p.span.family ?? node.font.family : HANGUL.test(p.text) ? HANGUL_FAMILY : CJK_FAMILY;
        const run: TextRun = { text: (lead?.text ?? '') + p.text, x: lead?.x ?? x, cjk: p.cjk, family, bold: p.span.bold, italic: p.span.italic, underline: p.span.underline, color: p.span.color, size: p.span.size };
        if (SINGLE_STYLE.has(family)) run.plain = true;
        runs.push(run);
        lead = null;
        x += p.w;
      }
      line.runs = runs;
    }
  }
}
