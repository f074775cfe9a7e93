// Text measurement. The renderer only asks for advance widths; line boxes
// come from the bundled fonts' vertical metrics, so the page (canvas
// measureText) and Node (harfbuzz) lay text out identically as long as both
// use the same font files.

import { BUNDLED_FACES, CJK_FAMILY, DEFAULT_FAMILY, EMOJI_FAMILY, HANGUL, HANGUL_FAMILY, LATIN_FALLBACK, SCRIPT_OR_EMOJI, SCRIPT_RANGES, SINGLE_STYLE, faceStyle, type FaceStyle } from './fonts';
import { WidthCache } from './width_cache';

export type FontWeight = 400 | 700;

export interface FontSpec {
  family: string;
  size: number;
  weight: FontWeight;
  italic?: boolean;
}

export interface TextMeasurer {
  width(text: string, font: FontSpec): number;
  // The text cut where the face drawing it changes, in logical order.
  faces(text: string, font: FontSpec): FaceRun[];
}

export interface FaceRun {
  text: string;
  family: string;
}

// Whether a loaded face of a family has a character's glyph.
export type FaceCoverage = (family: string, style: FaceStyle, codePoint: number) => boolean;

// Marks, joiners, variation selectors and skin tones belong to the
// character before them: a cluster split between faces loses its shaping.
const CLUSTER_CONTINUES = /[\p{M}\u200C\u200D\uFE0E\uFE0F\u{1F3FB}-\u{1F3FF}\u{E0020}-\u{E007F}]/u;
const SCRIPT_FAMILIES = new Set(SCRIPT_RANGES.map(([, family]) => family));

// Each character goes to the first face that has it: the requested family,
// Caladea's serif twin, the face of its script, Hangul, the rest of CJK,
// then emoji. The measurers and the scene's runs both cut text here, so
// what is measured is what is drawn.
export function splitFaces(text: string, font: FontSpec, covers: FaceCoverage): FaceRun[] {
  const style = faceStyle(font.weight, font.italic);
  const primary = BUNDLED_FACES[font.family] ? font.family : DEFAULT_FAMILY;
  const alt = LATIN_FALLBACK[primary];
  const faceOf = (ch: string, cp: number): string => {
    if (covers(primary, style, cp)) return primary;
    if (alt && covers(alt, style, cp)) return alt;
    const script = SCRIPT_RANGES.find(([range]) => range.test(ch))?.[1];
    if (script && covers(script, style, cp)) return script;
    if (HANGUL.test(ch) && covers(HANGUL_FAMILY, style, cp)) return HANGUL_FAMILY;
    if (covers(CJK_FAMILY, 'regular', cp)) return CJK_FAMILY;
    if (covers(EMOJI_FAMILY, 'regular', cp)) return EMOJI_FAMILY;
    return primary;
  };
  const runs: FaceRun[] = [];
  let previous = '';
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    const family = previous && CLUSTER_CONTINUES.test(ch) && covers(previous, style, cp) ? previous : faceOf(ch, cp);
    const last = runs[runs.length - 1];
    if (last?.family === family) last.text += ch;
    else runs.push({ text: ch, family });
    previous = family;
  }
  // Spaces between two words of one script face stay in it: the line then
  // shapes and draws as one run instead of a run per word.
  for (let i = 1; i + 1 < runs.length; i++) {
    const [before, gap, after] = [runs[i - 1], runs[i], runs[i + 1]];
    if (before.family !== after.family || !SCRIPT_FAMILIES.has(before.family) || before.family === DEVANAGARI_FAMILY || !/^[ \u00A0]+$/.test(gap.text)) continue;
    if (![...gap.text].every((ch) => covers(before.family, style, ch.codePointAt(0)!))) continue;
    before.text += gap.text + after.text;
    runs.splice(i, 2);
    i--;
  }
  // resvg gives a spacing vowel sign (the ा of भाषा) no advance, so what
  // follows it in one text element is drawn over it. Each Devanagari
  // syllable is its own run, placed at its measured position, until resvg
  // draws भाषा as wide as harfbuzz shapes it.
  return runs.flatMap((run) => (run.family === DEVANAGARI_FAMILY ? run.text.match(DEVANAGARI_SYLLABLE)!.map((text) => ({ text, family: run.family })) : [run]));
}

const DEVANAGARI_FAMILY = 'Noto Sans Devanagari';
// An orthographic syllable: consonants joined by viramas, then the vowel
// signs and other marks on them; anything else is a piece of its own.
const DEVANAGARI_SYLLABLE = /(?:[\u0915-\u0939\u0958-\u095F\u0978-\u097F]\u093C?\u094D[\u200C\u200D]?)*[\u0904-\u0939\u0950\u0958-\u0961\u0972-\u097F]\u093C?[\u0900-\u0903\u093A\u093B\u093D-\u094F\u0951-\u0957\u0962\u0963\u200C\u200D]*|[^]/gu;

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

export const ELLIPSIS = '\u2026';

export interface WrappedText {
  lines: string[];
  width: number; // widest line
  truncated: boolean;
}

// Wraps at spaces (and between CJK characters and Thai words), at most `maxLines` lines; the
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
  // Only text left over past the last line ends that line in "…": a word
  // cut on an earlier line ("Pro…" over "mix") takes nothing from the last.
  const leftOver = truncated;
  for (let i = 0; i < lines.length; i++) {
    const last = i === lines.length - 1;
    if (m.width(lines[i], font) > maxWidth || (last && leftOver)) {
      lines[i] = fitWithEllipsis(lines[i], font, maxWidth, m, last && leftOver);
      if (!lines[i].endsWith(ELLIPSIS)) continue;
      truncated = true;
    }
  }
  const width = Math.max(0, ...lines.map((l) => m.width(l, font)));
  return { lines, width, truncated };
}

// A text's words with the spaces after them; Chinese, Japanese and Korean
// characters one by one, and Thai runs word by word.
export function tokenise(text: string): string[] {
  const tokens: string[] = [];
  const pattern = /[\u2E80-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFF00-\uFFEF]|\s*[^\s\u2E80-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFF00-\uFFEF]+\s*|\s+/g;
  for (const match of text.matchAll(pattern)) {
    if (THAI.test(match[0])) tokens.push(...thaiWords(match[0]));
    else tokens.push(match[0]);
  }
  return tokens;
}

// Thai writes no spaces between words: a Thai run breaks between the words
// ICU's dictionary finds (Intl.Segmenter, in Node and in the page's
// JavaScriptCore alike), so long Thai titles and names wrap as Latin ones
// do. Only breaks inside Thai runs are taken: a Latin word or a number
// next to Thai letters stays whole, as it does everywhere else.
const THAI = /[\u0E00-\u0E7F]/;
const THAI_RUNS = /[\u0E00-\u0E7F]+/g;

interface WordSegmenter {
  segment(text: string): Iterable<{ segment: string; index: number }>;
}
type SegmenterClass = new (locale: string, options: { granularity: 'word' }) => WordSegmenter;
let thaiSegmenter: WordSegmenter | null | undefined;

function thaiWords(token: string): string[] {
  if (thaiSegmenter === undefined) {
    const Segmenter = (Intl as unknown as { Segmenter?: SegmenterClass }).Segmenter;
    thaiSegmenter = Segmenter ? new Segmenter('th', { granularity: 'word' }) : null;
  }
  if (!thaiSegmenter) return [token];
  const cuts: number[] = [];
  for (const run of token.matchAll(THAI_RUNS)) {
    for (const word of thaiSegmenter.segment(run[0])) if (word.index > 0) cuts.push(run.index! + word.index);
  }
  const words: string[] = [];
  let from = 0;
  for (const cut of cuts) {
    words.push(token.slice(from, cut));
    from = cut;
  }
  words.push(token.slice(from));
  return words;
}

// Where a text may be cut, in code points: between clusters only, as a
// vowel sign or a conjunct's half cut from its consonant is drawn on a
// dotted circle. The first cut is 0 and the last the text's length.
export function clusterCuts(chars: string[]): number[] {
  return [...chars.keys(), chars.length].filter((i) => i === 0 || i === chars.length || (!CLUSTER_CONTINUES.test(chars[i]) && !/[\u094D\u200D]/.test(chars[i - 1])));
}

export function fitWithEllipsis(text: string, font: FontSpec, maxWidth: number, m: TextMeasurer, force = false): string {
  if (!force && m.width(text, font) <= maxWidth) return text;
  const chars = Array.from(text);
  const cuts = clusterCuts(chars);
  let lo = 0;
  let hi = cuts.length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    const candidate = chars.slice(0, cuts[mid]).join('').trimEnd() + ELLIPSIS;
    if (m.width(candidate, font) <= maxWidth) lo = mid;
    else hi = mid - 1;
  }
  return chars.slice(0, cuts[lo]).join('').trimEnd() + ELLIPSIS;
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

// The key a font's widths are filed under. Layouts ask for many widths in
// one font in a row: the last font's key is kept rather than built again.
class FontKeys {
  private family = '';
  private weight: FontSpec['weight'] | undefined;
  private italic = false;
  private key = '';

  of(font: FontSpec): string {
    if (font.family !== this.family || font.weight !== this.weight || !!font.italic !== this.italic) {
      this.family = font.family;
      this.weight = font.weight;
      this.italic = !!font.italic;
      this.key = `${font.family}|${font.weight}|${font.italic ? 1 : 0}`;
    }
    return this.key;
  }
}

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
  const cache = new WidthCache();
  const fontKeys = new FontKeys();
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
  const covers: FaceCoverage = (family, style, cp) => pick(family, style)?.covers.has(cp) ?? false;
  return {
    width(text: string, font: FontSpec): number {
      const key = fontKeys.of(font);
      let em = cache.get(key, text);
      if (em === undefined) {
        const style = faceStyle(font.weight, font.italic);
        const fallback = pick(DEFAULT_FAMILY, style)!;
        em = 0;
        for (const run of splitFaces(text, font, covers)) em += shapeRun(pick(run.family, style) ?? fallback, run.text);
        cache.set(key, text, em);
      }
      return em * font.size;
    },
    faces: (text, font) => splitFaces(text, font, covers),
  };
}

// ---- canvas measurer (the page) ------------------------------------------

// Chinese, Japanese and Korean characters, which are drawn in runs of
// their own face.
const CJK_TEXT = /[\u1100-\u11FF\u2E80-\u9FFF\uA960-\uA97F\uAC00-\uD7FF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]/;

// `covers` says which characters the faces registered with the page have.
export function createCanvasMeasurer(context: {
  font: string;
  measureText(text: string): { width: number };
}, covers: FaceCoverage): TextMeasurer {
  const cache = new WidthCache();
  const fontKeys = new FontKeys();
  // Measured at 100 px and scaled: one cache entry serves every size.
  const measure = (text: string, font: FontSpec, families: string) => {
    context.font = `${font.italic ? 'italic ' : ''}${font.weight} 100px ${families}`;
    return context.measureText(text).width / 100;
  };
  return {
    width(text: string, font: FontSpec): number {
      const key = fontKeys.of(font);
      let em = cache.get(key, text);
      if (em === undefined) {
        const fallback = `"${font.family}", "${HANGUL_FAMILY}", "${CJK_FAMILY}"`;
        // Text in the scripts drawn run by run is measured run by run, each
        // in the face it is drawn in, not in whatever face the view picks.
        // So is Chinese, Japanese and Korean: the view would take kana and
        // Han from NanumGothic, narrower than the CJK face they are drawn
        // in, and embolden or slant that face, which has one style.
        if (!SCRIPT_OR_EMOJI.test(text) && !CJK_TEXT.test(text)) em = measure(text, font, fallback);
        else em = splitFaces(text, font, covers).reduce((sum, run) => {
          if (run.family === font.family) return sum + measure(run.text, font, fallback);
          return sum + measure(run.text, SINGLE_STYLE.has(run.family) ? { ...font, weight: 400, italic: false } : font, `"${run.family}"`);
        }, 0);
        cache.set(key, text, em);
      }
      return em * font.size;
    },
    faces: (text, font) => splitFaces(text, font, covers),
  };
}
