// Lines that mix Latin and CJK text are cut into runs, each placed at its
// measured position and drawn with its own face. resvg loses a whole line
// when a face change meets a space inside one text element, and a web view
// may fall back to a system face the measurer never saw; runs avoid both.

import type { FontSpec, TextMeasurer } from './measure';
import type { Scene, TextRun, TextSpan } from './scene';

const CJK = /[\u2E80-\u303F\u3040-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]/;
const CJK_RUNS = /[\u2E80-\u303F\u3040-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]+|[^\u2E80-\u303F\u3040-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]+/g;

export function splitScripts(scene: Scene, m: TextMeasurer): void {
  for (const node of scene.nodes) {
    if (node.kind !== 'text') continue;
    for (const line of node.lines) {
      if (!CJK.test(line.text)) continue;
      const spans: TextSpan[] = line.spans ?? [{ text: line.text }];
      const pieces: { span: TextSpan; text: string; cjk: boolean; w: number }[] = [];
      for (const span of spans) {
        const font: FontSpec = { ...node.font, weight: span.bold ? 700 : node.font.weight, italic: span.italic || node.font.italic };
        for (const match of span.text.matchAll(CJK_RUNS)) {
          pieces.push({ span, text: match[0], cjk: CJK.test(match[0]), w: m.width(match[0], font) });
        }
      }
      const total = pieces.reduce((t, p) => t + p.w, 0);
      let x = node.anchor === 'start' ? line.x : node.anchor === 'middle' ? line.x - total / 2 : line.x - total;
      const runs: TextRun[] = [];
      for (const p of pieces) {
        // Renderers drop spaces at the ends of a text element: move them
        // into the position instead.
        const font: FontSpec = { ...node.font, weight: p.span.bold ? 700 : node.font.weight, italic: p.span.italic || node.font.italic };
        const lead = /^\s*/.exec(p.text)![0];
        const text = p.text.trim();
        if (text) runs.push({ text, x: x + (lead ? m.width(lead, font) : 0), cjk: p.cjk, bold: p.span.bold, italic: p.span.italic, underline: p.span.underline });
        x += p.w;
      }
      line.runs = runs;
    }
  }
}
