// Escaping for everything placed into SVG/XML, and the allow-list that turns
// text-box HTML from outside into plain styled runs: bold, italic, underline
// and line breaks (<br>, block ends and newlines) survive, every other tag is
// dropped with its attributes (its text is kept), and scripts and styles are
// dropped with their content.

import type { TextSpan } from './scene';
import { normaliseColour } from './model';
import { resolveFamily } from './fonts';

// <font size="1".."7"> as multiples of the box's own size, as browsers scale them.
const FONT_SIZE_STEPS = [0.625, 0.8125, 1, 1.125, 1.5, 2, 3];

interface FontTag {
  color?: string;
  scale?: number;
  px?: number;
  family?: string;
}

// The attributes of a <font> tag this system draws: colour, size and face;
// each is checked, so nothing but a colour or a number reaches the SVG.
function fontTag(whole: string): FontTag {
  const attr = (name: string) => new RegExp(`\\b${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, 'i').exec(whole);
  const value = (name: string) => {
    const m = attr(name);
    return m ? decodeEntities(m[1] ?? m[2] ?? m[3] ?? '').trim() : undefined;
  };
  const out: FontTag = {};
  const style = value('style') ?? '';
  const colour = normaliseColour(value('color') ?? /(?:^|;)\s*color\s*:\s*([^;]+)/i.exec(style)?.[1]);
  if (colour) out.color = colour;
  const size = value('size') ?? /(?:^|;)\s*font-size\s*:\s*([^;]+)/i.exec(style)?.[1]?.trim();
  if (size !== undefined) {
    let m: RegExpExecArray | null;
    if ((m = /^([+-]?)([1-7])$/.exec(size))) {
      const n = m[1] === '+' ? 3 + Number(m[2]) : m[1] === '-' ? 3 - Number(m[2]) : Number(m[2]);
      out.scale = FONT_SIZE_STEPS[Math.min(7, Math.max(1, n)) - 1];
    } else if ((m = /^(\d+(?:\.\d+)?)(px|pt)$/i.exec(size))) {
      const px = Number(m[1]) * (m[2].toLowerCase() === 'pt' ? 4 / 3 : 1);
      if (px >= 4 && px <= 200) out.px = px;
    }
  }
  const face = value('face');
  if (face) out.family = resolveFamily(face).family;
  return out;
}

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
  // Open <font> tags, innermost last; each closing tag drops the innermost.
  const fonts: FontTag[] = [];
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
      else if (tag === 'font') {
        if (closing) fonts.pop();
        else if (!whole.endsWith('/>')) fonts.push(fontTag(whole));
      }
      else if (tag === 'br') lines.push([]);
      else if (BLOCK.has(tag) && closing) lines.push([]);
      continue;
    }
    if (dropDepth > 0) continue;
    const raw = m[2] ?? whole; // a stray "<" is text
    // A newline in the text is a line break, as <br> is: callers write
    // several lines into a box with plain text as often as with tags.
    const text = decodeEntities(raw).replace(/\r\n?/g, '\n').replace(/\t/g, ' ');
    if (!text) continue;
    const parts = text.split('\n');
    parts.forEach((part, i) => {
      if (i > 0) lines.push([]);
      if (!part) return;
      const span: TextSpan = { text: part, bold: state.bold > 0, italic: state.italic > 0, underline: state.underline > 0 };
      for (const f of fonts) {
        if (f.color) span.color = f.color;
        if (f.family) span.family = f.family;
        if (f.px) {
          span.size = f.px;
          delete span.scale;
        } else if (f.scale) {
          span.scale = f.scale;
          delete span.size;
        }
      }
      lines[lines.length - 1].push(span);
    });
  }
  while (lines.length > 1 && lines[lines.length - 1].length === 0) lines.pop();
  return lines;
}

export function plainText(html: string): string {
  return sanitiseRichText(html).map((l) => l.map((s) => s.text).join('')).join('\n');
}
