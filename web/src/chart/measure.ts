// Text measurement. The renderer only asks for advance widths; line boxes
// come from the bundled fonts' vertical metrics, so the page (canvas
// measureText) and Node (harfbuzz) lay text out identically as long as both
// use the same font files.

import { BUNDLED_FACES, CJK_FAMILY, DEFAULT_FAMILY, HANGUL, HANGUL_FAMILY, LATIN_FALLBACK, faceStyle, type FaceStyle } from './fonts';

export type FontWeight = 400 | 700;

export interface FontSpec {
  family: string;
  size: number;
  weight: FontWeight;
  italic?: boolean;
}

export interface TextMeasurer {
  width(text: string, font: FontSpec): number;
}

// Carlito's hhea ascender and descender over its 2048 units per em. The CJK
// fallback's glyphs sit inside the same box.
export const FONT_ASCENT = 1536 / 2048;
export const FONT_DESCENT = 512 / 2048;
export const LINE_HEIGHT = 1.2;

// The families written into SVG after the Latin face: Hangul, then the rest
// of CJK, which both resvg and the web view use for characters it lacks.
export const FALLBACK_FAMILY = `${HANGUL_FAMILY}, ${CJK_FAMILY}`;

export function lineHeight(font: FontSpec): number {
  return font.size * LINE_HEIGHT;
}

// Baseline of a line whose box starts at `top`: half the leading above, then
// the ascent.
export function baselineOffset(font: FontSpec): number {
  return (lineHeight(font) - font.size * (FONT_ASCENT + FONT_DESCENT)) / 2 + font.size * FONT_ASCENT;
}

const ELLIPSIS = '\u2026';

export interface WrappedText {
  lines: string[];
  width: number; // widest line
  truncated: boolean;
}

// Wraps at spaces (and between CJK characters), at most `maxLines` lines; the
// last line ends in "…" when the text does not fit. A single word wider than
// the limit is cut with "…".
export function wrapText(text: string, font: FontSpec, maxWidth: number, maxLines: number, m: TextMeasurer): WrappedText {
  const paragraphs = text.split('\n');
  const lines: string[] = [];
  let truncated = false;
  outer: for (const paragraph of paragraphs) {
    const tokens = tokenise(paragraph);
    let line = '';
    for (const token of tokens) {
      const candidate = line === '' ? token.trimStart() : line + token;
      if (m.width(candidate.trimEnd(), font) <= maxWidth || line === '') {
        line = candidate;
        continue;
      }
      lines.push(line.trimEnd());
      if (lines.length >= maxLines) {
        truncated = true;
        break outer;
      }
      line = token.trimStart();
    }
    lines.push(line.trimEnd());
    if (lines.length >= maxLines && paragraph !== paragraphs[paragraphs.length - 1]) {
      truncated = true;
      break;
    }
  }
  if (lines.length > maxLines) {
    lines.length = maxLines;
    truncated = true;
  }
  for (let i = 0; i < lines.length; i++) {
    const last = i === lines.length - 1;
    if (m.width(lines[i], font) > maxWidth || (last && truncated)) {
      lines[i] = fitWithEllipsis(lines[i], font, maxWidth, m, last && truncated);
      if (!lines[i].endsWith(ELLIPSIS)) continue;
      truncated = true;
    }
  }
  const width = Math.max(0, ...lines.map((l) => m.width(l, font)));
  return { lines, width, truncated };
}

function tokenise(text: string): string[] {
  const tokens: string[] = [];
  const pattern = /[\u2E80-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFF00-\uFFEF]|\s*[^\s\u2E80-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFF00-\uFFEF]+\s*|\s+/g;
  for (const match of text.matchAll(pattern)) tokens.push(match[0]);
  return tokens;
}

export function fitWithEllipsis(text: string, font: FontSpec, maxWidth: number, m: TextMeasurer, force = false): string {
  if (!force && m.width(text, font) <= maxWidth) return text;
  const chars = Array.from(text);
  let lo = 0;
  let hi = chars.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    const candidate = chars.slice(0, mid).join('').trimEnd() + ELLIPSIS;
    if (m.width(candidate, font) <= maxWidth) lo = mid;
    else hi = mid - 1;
  }
  return chars.slice(0, lo).join('').trimEnd() + ELLIPSIS;
}

// ---- harfbuzz measurer (Node, and anywhere harfbuzzjs is loaded) ---------

interface HbModule {
  Blob: new (data: ArrayBuffer | Uint8Array) => unknown;
  Face: new (blob: unknown, index?: number) => { upem: number; collectUnicodes(): Uint32Array };
  Font: new (face: unknown) => unknown;
  Buffer: new () => {
    addText(text: string): void;
    guessSegmentProperties(): void;
    getGlyphPositions(): { xAdvance: number }[];
    destroy?(): void;
  };
  shape(font: unknown, buffer: unknown): void;
}

// One font file: the bundled family it belongs to and its style.
export interface FontFile {
  family: string;
  style: FaceStyle;
  bytes: Uint8Array;
}
export type FontFiles = FontFile[];

export function createHarfbuzzMeasurer(hb: HbModule, files: FontFiles): TextMeasurer {
  const load = (bytes: Uint8Array) => {
    const face = new hb.Face(new hb.Blob(bytes));
    return { font: new hb.Font(face), upem: face.upem, covers: new Set(face.collectUnicodes()) };
  };
  type Loaded = ReturnType<typeof load>;
  const faces = new Map<string, Loaded>();
  for (const f of files) faces.set(`${f.family}|${f.style}`, load(f.bytes));
  const pick = (family: string, style: FaceStyle): Loaded | undefined =>
    faces.get(`${family}|${style}`) ?? faces.get(`${family}|${style === 'boldItalic' ? 'bold' : style === 'italic' ? 'regular' : style}`) ?? faces.get(`${family}|regular`);
  const cache = new Map<string, number>();
  const shapeRun = (face: Loaded, text: string) => {
    const buffer = new hb.Buffer();
    buffer.addText(text);
    buffer.guessSegmentProperties();
    hb.shape(face.font, buffer);
    let units = 0;
    for (const p of buffer.getGlyphPositions()) units += p.xAdvance;
    buffer.destroy?.();
    return units / face.upem;
  };
  return {
    width(text: string, font: FontSpec): number {
      const key = `${font.family}|${font.weight}|${font.italic ? 1 : 0}|${text}`;
      let em = cache.get(key);
      if (em === undefined) {
        const style = faceStyle(font.weight, font.italic);
        const family = BUNDLED_FACES[font.family] ? font.family : DEFAULT_FAMILY;
        const primary = pick(family, style) ?? pick(DEFAULT_FAMILY, style)!;
        const hangul = pick(HANGUL_FAMILY, font.weight >= 600 ? 'bold' : 'regular');
        const cjk = pick(CJK_FAMILY, 'regular');
        const latin = LATIN_FALLBACK[family] ? pick(LATIN_FALLBACK[family], style) : undefined;
        em = 0;
        let run = '';
        let runFace = primary;
        for (const ch of text) {
          const cp = ch.codePointAt(0)!;
          let face = primary;
          if (!primary.covers.has(cp)) {
            if (latin?.covers.has(cp)) face = latin;
            else if (hangul && HANGUL.test(ch) && hangul.covers.has(cp)) face = hangul;
            else if (cjk?.covers.has(cp)) face = cjk;
          }
          if (face !== runFace && run) {
            em += shapeRun(runFace, run);
            run = '';
          }
          runFace = face;
          run += ch;
        }
        if (run) em += shapeRun(runFace, run);
        if (cache.size > 20000) cache.clear();
        cache.set(key, em);
      }
      return em * font.size;
    },
  };
}

// ---- canvas measurer (the page) ------------------------------------------

export function createCanvasMeasurer(context: {
  font: string;
  measureText(text: string): { width: number };
}): TextMeasurer {
  const cache = new Map<string, number>();
  return {
    width(text: string, font: FontSpec): number {
      const key = `${font.family}|${font.weight}|${font.italic ? 1 : 0}|${text}`;
      let em = cache.get(key);
      if (em === undefined) {
        // Measured at 100 px and scaled: one cache entry serves every size.
        context.font = `${font.italic ? 'italic ' : ''}${font.weight} 100px "${font.family}", "${HANGUL_FAMILY}", "${CJK_FAMILY}"`;
        em = context.measureText(text).width / 100;
        if (cache.size > 20000) cache.clear();
        cache.set(key, em);
      }
      return em * font.size;
    },
  };
}
