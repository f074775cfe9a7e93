// Lines that mix Latin and CJK text are cut into runs, each placed at its
// measured position and drawn with its own face. resvg loses a whole line
// when a face change meets a space inside one text element, and a web view
// may fall back to a system face the measurer never saw; runs avoid both.

import type { FontSpec, TextMeasurer } from './measure';
import { CJK_FAMILY, GREEK_CYRILLIC, HANGUL, HANGUL_FAMILY, LATIN_FALLBACK } from './fonts';
import type { Scene, TextRun, TextSpan } from './scene';

const CJK = /[\u1100-\u11FF\u2E80-\u303F\u3040-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]/;
const CJK_RUNS = /[\u1100-\u11FF\u2E80-\u303F\u3040-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]+|[^\u1100-\u11FF\u2E80-\u303F\u3040-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]+/g;

export function splitScripts(scene: Scene, m: TextMeasurer): void {
  for (const node of scene.nodes) {
    if (node.kind !== 'text') continue;
    for (const line of node.lines) {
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
      for (const p of pieces) {
        // Renderers drop spaces at the ends of a text element: move them
        // into the position instead.
        const font: FontSpec = { ...node.font, family: p.span.family ?? node.font.family, size: p.span.size ?? node.font.size, weight: p.span.bold ? 700 : node.font.weight, italic: p.span.italic || node.font.italic };
        const lead = /^\s*/.exec(p.text)![0];
        const text = p.text.trim();
        const family = p.alt ? alt! : !p.cjk ? font.family : HANGUL.test(text) ? HANGUL_FAMILY : CJK_FAMILY;
        if (text) runs.push({ text, x: x + (lead ? m.width(lead, font) : 0), cjk: p.cjk, family, bold: p.span.bold, italic: p.span.italic, underline: p.span.underline, color: p.span.color, size: p.span.size });
        x += p.w;
      }
      line.runs = runs;
    }
  }
}
