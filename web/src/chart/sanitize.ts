// Escaping for everything placed into SVG/XML, and the allow-list that turns
// text-box HTML from outside into plain styled runs: bold, italic, underline
// and line breaks survive, every other tag is dropped with its attributes
// (its text is kept), and scripts and styles are dropped with their content.

import type { TextSpan } from './scene';

export function escapeXml(text: string): string {
  // Control characters other than tab and newline are not allowed in XML.
  return text
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00A0' };

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] === '#') {
      const cp = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) ? String.fromCodePoint(cp) : '';
    }
    return ENTITIES[body.toLowerCase()] ?? whole;
  });
}

const DROP_WITH_CONTENT = new Set(['script', 'style', 'title', 'textarea', 'iframe', 'object', 'svg', 'math', 'template', 'noscript']);
const BLOCK = new Set(['p', 'div', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'tr']);

// Returns lines of styled spans.
export function sanitiseRichText(html: string): TextSpan[][] {
  const lines: TextSpan[][] = [[]];
  const state = { bold: 0, italic: 0, underline: 0 };
  let dropDepth = 0;
  let dropTag = '';
  const pattern = /<!--[\s\S]*?-->|<\/?([a-zA-Z][a-zA-Z0-9-]*)\b[^>]*>|([^<]+)|</g;
  for (const m of html.matchAll(pattern)) {
    const whole = m[0];
    if (whole.startsWith('<!--')) continue;
    const tag = m[1]?.toLowerCase();
    if (tag) {
      const closing = whole.startsWith('</');
      if (dropDepth > 0) {
        if (tag === dropTag) dropDepth += closing ? -1 : whole.endsWith('/>') ? 0 : 1;
        continue;
      }
      if (DROP_WITH_CONTENT.has(tag) && !closing) {
        if (!whole.endsWith('/>')) {
          dropDepth = 1;
          dropTag = tag;
        }
        continue;
      }
      const delta = closing ? -1 : 1;
      if (tag === 'b' || tag === 'strong') state.bold = Math.max(0, state.bold + delta);
      else if (tag === 'i' || tag === 'em') state.italic = Math.max(0, state.italic + delta);
      else if (tag === 'u') state.underline = Math.max(0, state.underline + delta);
      else if (tag === 'br') lines.push([]);
      else if (BLOCK.has(tag) && closing) lines.push([]);
      continue;
    }
    if (dropDepth > 0) continue;
    const raw = m[2] ?? whole; // a stray "<" is text
    const text = decodeEntities(raw).replace(/[\r\n\t]+/g, ' ');
    if (!text) continue;
    const parts = text.split('\n');
    parts.forEach((part, i) => {
      if (i > 0) lines.push([]);
      if (part) lines[lines.length - 1].push({ text: part, bold: state.bold > 0, italic: state.italic > 0, underline: state.underline > 0 });
    });
  }
  while (lines.length > 1 && lines[lines.length - 1].length === 0) lines.pop();
  return lines;
}

export function plainText(html: string): string {
  return sanitiseRichText(html).map((l) => l.map((s) => s.text).join('')).join('\n');
}
