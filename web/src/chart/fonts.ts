// The faces the charts are drawn in. Slides name Office families; we bundle
// metric-compatible open faces for the common ones (same advance widths, so
// a chart lays out as it would in the deck) and map every other family to
// the bundled face of its class: sans, serif or monospace. Hangul comes from
// NanumGothic, the rest of CJK from Droid Sans Fallback, Arabic, Hebrew,
// Devanagari and Thai from Noto Sans, and emoji from Symbola.

export type FaceStyle = 'regular' | 'bold' | 'italic' | 'boldItalic';

// Families the engine can draw, with the file of each style.
export const BUNDLED_FACES: Record<string, Record<FaceStyle, string>> = {
  Carlito: { regular: 'Carlito-Regular.ttf', bold: 'Carlito-Bold.ttf', italic: 'Carlito-Italic.ttf', boldItalic: 'Carlito-BoldItalic.ttf' },
  Caladea: { regular: 'Caladea-Regular.ttf', bold: 'Caladea-Bold.ttf', italic: 'Caladea-Italic.ttf', boldItalic: 'Caladea-BoldItalic.ttf' },
  'Liberation Sans': { regular: 'LiberationSans-Regular.ttf', bold: 'LiberationSans-Bold.ttf', italic: 'LiberationSans-Italic.ttf', boldItalic: 'LiberationSans-BoldItalic.ttf' },
  'Liberation Serif': { regular: 'LiberationSerif-Regular.ttf', bold: 'LiberationSerif-Bold.ttf', italic: 'LiberationSerif-Italic.ttf', boldItalic: 'LiberationSerif-BoldItalic.ttf' },
  'Liberation Mono': { regular: 'LiberationMono-Regular.ttf', bold: 'LiberationMono-Bold.ttf', italic: 'LiberationMono-Italic.ttf', boldItalic: 'LiberationMono-BoldItalic.ttf' },
};

// Faces for scripts the Latin faces lack.
export const HANGUL_FAMILY = 'NanumGothic';
export const CJK_FAMILY = 'Droid Sans Fallback';
// resvg draws no colour bitmap glyphs (Noto Color Emoji's CBDT), so emoji
// come from Symbola's outlines, cut down to the symbol and emoji blocks.
export const EMOJI_FAMILY = 'Symbola';
// Faces with one style: their runs are drawn upright and regular, for the
// web view would slant and embolden them where resvg does not. The CJK
// face has no bold or italic, so bold Chinese and Japanese are drawn
// regular; Hangul (NanumGothic) and the other scripts have bold faces.
export const SINGLE_STYLE = new Set([EMOJI_FAMILY, CJK_FAMILY]);
export const SCRIPT_FACES: { family: string; file: string; weight: 400 | 700 }[] = [
  { family: HANGUL_FAMILY, file: 'NanumGothic.ttf', weight: 400 },
  { family: HANGUL_FAMILY, file: 'NanumGothicBold.ttf', weight: 700 },
  { family: CJK_FAMILY, file: 'DroidSansFallbackFull.ttf', weight: 400 },
  ...['Arabic', 'Hebrew', 'Devanagari', 'Thai'].flatMap((script) => [
    { family: `Noto Sans ${script}`, file: `NotoSans${script}-Regular.ttf`, weight: 400 as const },
    { family: `Noto Sans ${script}`, file: `NotoSans${script}-Bold.ttf`, weight: 700 as const },
  ]),
  { family: EMOJI_FAMILY, file: 'Symbola-Emoji.ttf', weight: 400 },
];

// Scripts no Latin face has (Liberation has Hebrew, which it keeps), each
// with the face that draws it.
export const SCRIPT_RANGES: [RegExp, string][] = [
  [/[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/, 'Noto Sans Arabic'],
  [/[\u0590-\u05FF\uFB1D-\uFB4F]/, 'Noto Sans Hebrew'],
  [/[\u0900-\u097F\u1CD0-\u1CFF\uA8E0-\uA8FF]/, 'Noto Sans Devanagari'],
  [/[\u0E00-\u0E7F]/, 'Noto Sans Thai'],
];
// Any text that needs one of those faces or the emoji face loaded.
export const SCRIPT_OR_EMOJI = /[\u0590-\u08FF\u0900-\u097F\u0E00-\u0E7F\u1CD0-\u1CFF\uA8E0-\uA8FF\uFB1D-\uFDFF\uFE70-\uFEFF\u2190-\u2BFF]|\p{Extended_Pictographic}/u;

export const DEFAULT_FAMILY = 'Carlito';

// Caladea has Latin only: its Greek and Cyrillic come from the serif twin.
export const LATIN_FALLBACK: Record<string, string> = { Caladea: 'Liberation Serif' };
export const GREEK_CYRILLIC = /[\u0370-\u03FF\u1F00-\u1FFF\u0400-\u052F]/;

// Office and web names to the bundled face with the same metrics.
const ALIASES: Record<string, string> = {
  calibri: 'Carlito', carlito: 'Carlito', 'calibri light': 'Carlito',
  cambria: 'Caladea', caladea: 'Caladea',
  arial: 'Liberation Sans', helvetica: 'Liberation Sans', 'helvetica neue': 'Liberation Sans', arimo: 'Liberation Sans', 'liberation sans': 'Liberation Sans',
  'times new roman': 'Liberation Serif', times: 'Liberation Serif', tinos: 'Liberation Serif', 'liberation serif': 'Liberation Serif',
  'courier new': 'Liberation Mono', courier: 'Liberation Mono', cousine: 'Liberation Mono', 'liberation mono': 'Liberation Mono',
  'sans-serif': 'Carlito', serif: 'Liberation Serif', monospace: 'Liberation Mono', 'system-ui': 'Carlito',
};

const MONO = /mono|courier|consol|code|menlo|typewriter|fixed/i;
const SERIF = /(?<!sans[ -]?)serif|times|georgia|garamond|palatino|book ?antiqua|baskerville|bodoni|minion|didot|century|roman|caslon|cambria|constantia|playfair|merriweather|charter/i;

export interface ResolvedFamily {
  family: string; // a key of BUNDLED_FACES
  exact: boolean; // the requested family itself or its metric twin
}

// The bundled face a family name is drawn in. A CSS list ("Arial, sans")
// is read left to right until one entry is known.
export function resolveFamily(requested: string | undefined | null): ResolvedFamily {
  const list = (requested ?? '').split(',').map((x) => x.trim().replace(/^["']|["']$/g, '')).filter(Boolean);
  if (!list.length) return { family: DEFAULT_FAMILY, exact: true };
  for (const name of list) {
    const hit = ALIASES[name.toLowerCase()];
    if (hit) return { family: hit, exact: !['sans-serif', 'serif', 'monospace', 'system-ui'].includes(name.toLowerCase()) };
  }
  const first = list[0];
  if (MONO.test(first)) return { family: 'Liberation Mono', exact: false };
  if (SERIF.test(first)) return { family: 'Liberation Serif', exact: false };
  return { family: DEFAULT_FAMILY, exact: false };
}

export function faceStyle(weight: number, italic: boolean | undefined): FaceStyle {
  const bold = weight >= 600;
  return bold && italic ? 'boldItalic' : bold ? 'bold' : italic ? 'italic' : 'regular';
}

// Hangul syllables and jamo; the rest of the CJK block goes to the CJK face.
export const HANGUL = /[\u1100-\u11FF\u3130-\u318F\uA960-\uA97F\uAC00-\uD7AF\uD7B0-\uD7FF]/;
