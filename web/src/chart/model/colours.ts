// Colours as the document states them, made safe for the SVG, and the
// colour each series is drawn in.

import { DEFAULT_PALETTE } from './defaults';
import type { ChartDocument } from './types';

const NAMED_COLOURS: Record<string, string> = {
  black: '#000000', white: '#FFFFFF', red: '#FF0000', green: '#008000', blue: '#0000FF', grey: '#808080',
  gray: '#808080', orange: '#FFA500', yellow: '#FFFF00', purple: '#800080', navy: '#000080', teal: '#008080',
  transparent: 'none', none: 'none',
};

// Accepts #rgb, #rrggbb, #rrggbbaa and a few names; returns the canonical
// form written into SVG, or null when the text is not a colour. Nothing
// else ever reaches an attribute, so a colour cannot smuggle markup.
export function normaliseColour(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const value = text.trim().toLowerCase();
  if (value in NAMED_COLOURS) return NAMED_COLOURS[value];
  let m = /^#([0-9a-f]{3})$/.exec(value);
  if (m) return '#' + m[1].split('').map((c) => c + c).join('').toUpperCase();
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/.exec(value);
  if (m) return '#' + (m[1] + (m[2] ?? '')).toUpperCase();
  m = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([01]?(?:\.\d+)?)\s*)?\)$/.exec(value);
  if (m) {
    const parts = [m[1], m[2], m[3]].map(Number);
    if (parts.some((p) => p > 255)) return null;
    const hex = parts.map((p) => p.toString(16).padStart(2, '0')).join('').toUpperCase();
    if (m[4] === undefined || m[4] === '') return '#' + hex;
    const alpha = Math.round(Math.min(1, Number(m[4])) * 255).toString(16).padStart(2, '0').toUpperCase();
    return '#' + hex + alpha;
  }
  return null;
}

// The house palette's twin for dark backgrounds: the same hues in the same
// order, light enough for 3:1 against a dark slide, lightness alternating.
export const DARK_PALETTE = ['#4A90D9', '#5FD3C6', '#D9609A', '#FFAD70', '#9A9A9A', '#C8B4F0'];

// Series past a palette's end take these rather than starting it again, so
// series 7 never wears series 1's colour, nor slice 19 slice 1's: with the
// house palette they give 70 colours of their own.
// The first twelve are in the palette's manner: each reaches 3:1 against
// white and against its neighbours, lightness alternating (deep, then mid),
// starting opposite the palette's last colour.
// Past them (past the chart's 18th colour) two lightnesses that far apart
// hold too few colours that tell apart: at L* 25-27 one hue reads as the
// next and all as black. So the rest give up the neighbours' 3:1 (greyscale
// no longer parts them) for distance in colour: each is the sRGB colour on
// a grid of 5 per channel, at L* 27 or more, 3.4:1 or more against white
// (so a near-white background such as #F2F2F2 still gets 3:1 unchanged),
// CIE76 chroma at most 70 and RGB distance 48 or more from the palette's
// six, that stands furthest (CIE76 ΔE) from every colour before it, the
// first eighteen included. The least distance any of them keeps from those
// before it is 16.6 (the 70th's); the 60th keeps 17.6.
const LIGHT_EXTENSION = [
  '#044714', '#5196DA', '#7C0707', '#AF8E09', '#1A0AC5', '#E06C89', '#543600', '#5AA336', '#640784', '#929292', '#2C4300', '#E25DCC',
  '#0055C8', '#C37850', '#8C8C50', '#E6464B', '#824646', '#5A3778', '#008C55', '#D22882', '#0F7891', '#4B6E55', '#785F7D', '#AA0041',
  '#A04600', '#B45A9B', '#6E7D00', '#8C5AC8', '#008CFA', '#00690A', '#3C5FAA', '#C87800', '#A01487', '#8C6414', '#78644B', '#B44B46',
  '#F54678', '#B47887', '#55823C', '#788CAF', '#874623', '#3C3291', '#55696E', '#B93219', '#914B6E', '#5F5A0A', '#787DF5', '#004B41',
  '#286EA0', '#5A966E', '#873C91', '#006946', '#AF7D69', '#00A04B', '#AF3C64', '#5F9191', '#AF0528', '#00736E', '#8C5F9B', '#828C6E',
  '#96872D', '#9B7846', '#6E82DC', '#5A6937',
];
const DARK_EXTENSION = [
  '#1E773B', '#73DCFF', '#BF3528', '#F2CB0D', '#5757D5', '#FCBFCE', '#96581B', '#A0DF81', '#9D38BF', '#D8CDB7', '#527214', '#0CEBA0',
  '#5F6982', '#A5FFE1', '#A0507D', '#D7FA46', '#006EB4', '#FFEB9B', '#7D5AAA', '#EBEBFF', '#C82869', '#00F5E6', '#007878', '#7DFF87',
  '#6E6E50', '#C3FAA0', '#AF2D91', '#C3DC00', '#875A5A', '#A5E1BE', '#8250D7', '#AFEBFA', '#0064DC', '#FFDCC8', '#7D6900', '#D7D787',
  '#AA5055', '#FFE646', '#5A69AA', '#FFCDFF', '#825F87', '#D7EBC3', '#9B4BA0', '#32FFC3', '#006E91', '#73E664', '#B45014', '#D2E669',
  '#466E50', '#73FAFF', '#007D00', '#96F5B9', '#AF3C64', '#19E1EB', '#55736E', '#9BD7DC', '#CD2846', '#AAF055', '#645AB9', '#19E6C3',
  '#6E6464', '#F5D2A0', '#9150BE', '#EBF582',
];
// The position from which default colours on white are chosen for their
// distance from one another rather than their neighbours' contrast.
const DISTINCT_FROM = 18;
// The least CIE76 difference between two of them.
const DISTINCT_DELTA = 15;
// How many of a chart's first default colours keep that distance; the
// sequence holds ten more as spares.
const DISTINCT_COUNT = 60;
// The relative luminance of L* 25: no default past the 18th is darker, so
// none reads as black or as text.
const DARKEST = 0.0442;
// Shades past the sequence's end are mixed in steps of this fraction.
const SHADE_STEPS = 8;
// An extension colour this near a palette colour would read as that series.
const TOO_NEAR = 48;
// Series past the palette read apart from their neighbours at this ratio,
// as the palette's own colours do, and from the background.
const NEIGHBOUR_CONTRAST = 3;

// The colour a series is drawn in on a background (the document's own
// unless an export lays another under it). One series alone: a chart asks
// for all of them at once (seriesColourList), as each one depends on those
// before it.
export function seriesColour(doc: ChartDocument, index: number, background = doc.layout.backgroundColor): string {
  return seriesColourList(doc, background, index + 1)[index];
}

// The colours of the first `count` series slots, worked out in one pass. A
// series past the palette in a default colour is moved, lighter or darker,
// where it would not reach 3:1 against the background or its neighbours in
// series order (the one before as drawn, the one after where the caller set
// it); a colour a caller set is never moved.
export function seriesColourList(doc: ChartDocument, background = doc.layout.backgroundColor, count = doc.data.series.length): string[] {
  const bridge = bridgeColours(doc);
  const own = (i: number) => bridge.get(i) ?? normaliseColour(doc.data.series[i]?.color);
  // Every series' own colour counts, not only the first `count`: one
  // series alone takes the colour it takes in the whole list.
  const all = doc.data.series.map((_, i) => i);
  return inTurn(doc, background, Array.from({ length: count }, (_, i) => i), own, false, all, doc.data.series.length);
}

// A waterfall's "increase" and "decrease" colours, set, are those of its
// first and second series drawn, over the series' own: every view of a
// series' colour (the bars, the legend, the chart's state) shows them, and
// no default colour repeats them.
function bridgeColours(doc: ChartDocument): Map<number, string> {
  const out = new Map<number, string>();
  if (doc.chartType !== 'waterfall') return out;
  const { increase, decrease } = doc.setup.waterfall.colors;
  const set = [normaliseColour(increase), normaliseColour(decrease)];
  bridgeSeries(doc).forEach((i, k) => {
    if (set[k]) out.set(i, set[k]!);
  });
  return out;
}

// The series that wear a waterfall's "increase" and "decrease" colours:
// its first and second series drawn (fewer where fewer are drawn).
export function bridgeSeries(doc: ChartDocument): number[] {
  const out: number[] = [];
  for (let i = 0; i < doc.data.series.length && out.length < 2; i++) if (doc.data.series[i].visible !== false) out.push(i);
  return out;
}

// The colours of a pie's slices, in the order they are drawn (`order` holds
// their categories): a slice's own colour where the caller set one, else
// the palette's colour of its category, moved past the palette as series
// are. The slices close a ring, so the last is also held apart from the
// first.
export function sliceColourList(doc: ChartDocument, series: number, order: number[], background = doc.layout.backgroundColor): string[] {
  const s = doc.data.series[series];
  const own = (c: number) => normaliseColour(s?.categoryColors?.[String(c)]) ?? normaliseColour(doc.data.series[c]?.color);
  return inTurn(doc, background, order, own, true, order, doc.data.categories.length);
}

// Each mark in a default colour wears one no other mark wears, so a legend
// swatch names one mark: not a colour the caller set on another (theirs
// stays, twice if they set it twice), nor one an earlier default took. Such
// a default takes the first colour of the sequence past every slot's own
// (`slots` of them), then moves for contrast as any colour past the palette
// does. A palette the caller stored is theirs and is kept as it is; past
// the end of the sequence colours come round again. With the house palette
// on white, colours past the 18th are the sequence's own, never moved for
// their neighbours (that would undo their distance), and past its end they
// are its lighter and darker shades (`shades`).
function inTurn(doc: ChartDocument, background: string, order: number[], own: (i: number) => string | null, ring: boolean, marks: number[], slots: number): string[] {
  const known = paletteColours(doc.style.palette, background);
  const { colours, paletteLength, house, distinctFrom } = known;
  const listed = (i: number) => colours[i % colours.length];
  const taken = new Set<string>();
  for (const i of marks) {
    const set = own(i);
    if (set) taken.add(set);
  }
  const used = new Set<string>();
  const worn = (c: string) => taken.has(c) || used.has(c);
  // On white a default that yields its colour within the first 60 takes
  // one of the sequence's last, as far from all the first 60 as they are
  // from one another; those past the 60th then take shades.
  let spareAt = distinctFrom < Infinity ? Math.min(slots, DISTINCT_COUNT) : slots;
  const spare = () => {
    while (spareAt < colours.length) {
      const c = colours[spareAt++];
      if (!worn(c)) return c;
    }
    return null;
  };
  // Each shade is taken once while any is left; then they come round
  // again, still never one the caller set. Once a round finds every shade
  // worn it is not looked through again (marks only ever take colours).
  let shadeAt = 0;
  let shadesLeft = true;
  const nextShade = () => {
    const shades = shadesOf(known, background);
    for (let tried = 0; shadesLeft && tried < shades.length; tried++) {
      const c = shades[shadeAt++ % shades.length];
      if (!worn(c)) return c;
    }
    shadesLeft = false;
    for (let tried = 0; tried < shades.length; tried++) {
      const c = shades[shadeAt++ % shades.length];
      if (!taken.has(c)) return c;
    }
    return untaken(shades[0], taken);
  };
  // On white, in a chart past 18 colours, a default within the first 18
  // that must move (it yields its colour, or a caller's colour beside it
  // calls for contrast) keeps the distance, lightness and contrast with the
  // background the colours past the 18th keep, from every colour of the
  // sequence they may take; the neighbours' 3:1 gives way first.
  const distinct = slots > distinctFrom ? colours.slice(distinctFrom) : [];
  let distinctLab: Lab[] | null = null;
  const keepsDistance = (c: string) => {
    if (!distinct.length) return true;
    if (relativeLuminance(c) < DARKEST || contrastRatio(c, background) < NEIGHBOUR_CONTRAST) return false;
    const lab = cieLab(c);
    distinctLab ??= distinct.map(cieLab);
    return distinctLab.every((d) => deltaE(lab, d) >= DISTINCT_DELTA);
  };
  const out: string[] = [];
  for (let p = 0; p < order.length; p++) {
    const i = order[p];
    const set = own(i);
    if (set) {
      out.push(set);
      continue;
    }
    if (i >= distinctFrom) {
      const colour = (i < colours.length && !worn(colours[i]) ? colours[i] : spare()) ?? nextShade();
      used.add(colour);
      out.push(colour);
      continue;
    }
    let colour = listed(i);
    if (i < paletteLength && (!house || !worn(colour))) {
      out.push(colour);
      used.add(colour);
      continue;
    }
    if (worn(colour)) colour = spare() ?? colour;
    const previous = p > 0 ? out[p - 1] : !ring && i > 0 ? (own(i - 1) ?? listed(i - 1)) : null;
    // The one after is known where the caller set it or the palette holds
    // it (a default past the palette moves for this one in its turn).
    const after = p + 1 < order.length ? order[p + 1] : !ring && i + 1 < slots ? i + 1 : null;
    const next = after === null ? null : (own(after) ?? (after < paletteLength ? listed(after) : null));
    // The last slice of a ring meets the first again.
    const first = ring && p === order.length - 1 && p >= 2 ? out[0] : null;
    colour = apart(colour, background, [previous, next, first], worn, keepsDistance);
    used.add(colour);
    out.push(colour);
  }
  return out;
}

// The colours series take in turn: the stored palette (the house one, or
// its dark twin on a dark background), then the extension colours that keep
// clear of it. A palette a caller set is kept as it is.
// Worked out once for each palette and background: every series and slice
// colour of every draw asks for it, and comparing the extension with the
// palette reads every pair of their colours. The lists are never changed.
// `distinctFrom`: the first position whose default keeps its distance from
// the others instead of moving for its neighbours' contrast (Infinity where
// none does); `shades`, worked out when a chart first runs past the
// sequence.
type PaletteColours = { readonly colours: readonly string[]; paletteLength: number; house: boolean; distinctFrom: number; shades?: readonly string[] };
const paletteMemo = new Map<string, PaletteColours>();

function paletteColours(stored: string[], background: string): PaletteColours {
  const key = `${background}\u0000${stored.join('\u0000')}`;
  let known = paletteMemo.get(key);
  if (!known) {
    if (paletteMemo.size >= 64) paletteMemo.clear();
    paletteMemo.set(key, (known = workPaletteColours(stored, background)));
  }
  return known;
}

function workPaletteColours(stored: string[], background: string): PaletteColours {
  const dark = relativeLuminance(background) < 0.18;
  const house = !stored.length || (stored.length === DEFAULT_PALETTE.length && stored.every((c, i) => normaliseColour(c) === DEFAULT_PALETTE[i]));
  const palette = house ? (dark ? DARK_PALETTE : DEFAULT_PALETTE) : stored.map((c, i) => normaliseColour(c) ?? DEFAULT_PALETTE[i % DEFAULT_PALETTE.length]);
  const extension = (dark ? DARK_EXTENSION : LIGHT_EXTENSION).filter((c) => palette.every((p) => rgbDistance(p, c) >= TOO_NEAR));
  // Defaults are drawn on the background they were chosen for; on one
  // between light and dark they are moved until they reach 3:1 on it.
  const colours = palette.map((c) => (house ? ensureContrast(c, background, 3) : c));
  // Two colours moved that far can meet; the sequence holds each once.
  const seen = new Set(colours);
  for (const c of extension.map((x) => ensureContrast(x, background, 3))) if (!seen.has(c) && seen.add(c)) colours.push(c);
  // The colours past the 18th were chosen apart on white; on a background
  // where one of them would have to move for 3:1 (grey, dark) they move as
  // the rest do.
  const distinct = house && !dark && LIGHT_EXTENSION.slice(DISTINCT_FROM - DEFAULT_PALETTE.length).every((c) => contrastRatio(c, background) >= 3);
  return { colours, paletteLength: palette.length, house, distinctFrom: distinct ? DISTINCT_FROM : Infinity };
}

// Past the sequence's end on white: the colours past its 18th mixed a
// step at a time towards white and towards black, smallest steps last (the
// largest stand furthest from the colours they come from), each kept only
// at 3:1 against the background and above L* 25, and only once.
function shadesOf(known: PaletteColours, background: string): readonly string[] {
  if (known.shades) return known.shades;
  const bases = known.colours.slice(known.distinctFrom);
  const seen = new Set(known.colours);
  const shades: string[] = [];
  for (let step = SHADE_STEPS - 1; step >= 1; step--) {
    for (const base of bases) {
      for (const towards of [255, 0]) {
        const c = mixTowards(base, towards, step / SHADE_STEPS);
        if (seen.has(c) || relativeLuminance(c) < DARKEST || contrastRatio(c, background) < NEIGHBOUR_CONTRAST) continue;
        seen.add(c);
        shades.push(c);
      }
    }
  }
  // Never empty: the sequence's own colours, should no shade qualify.
  known.shades = shades.length ? shades : bases.length ? bases : [...known.colours];
  return known.shades;
}

// A colour no caller set: the given one, else the next one up (a caller
// sets far fewer colours than there are).
function untaken(colour: string, taken: Set<string>): string {
  const start = parseInt(colour.slice(1, 7), 16) || 0;
  for (let k = 0; ; k++) {
    const c = '#' + ((start + k) % 0x1000000).toString(16).padStart(6, '0').toUpperCase();
    if (!taken.has(c)) return c;
  }
}

function mixTowards(colour: string, towards: number, share: number): string {
  const rgb = rgbOf(colour) ?? [0, 0, 0];
  return hexOf(rgb.map((v) => Math.round(v + (towards - v) * share)));
}

function hexOf(rgb: number[]): string {
  return '#' + rgb.map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
}

// A default colour, or the nearest lighter or darker one, that reaches 3:1
// against the background and the given neighbours; where none reaches it
// against all, the one that comes nearest. A colour moved lands on none
// that `worn` says another mark wears, and on one `fits` takes where any
// such comes near enough.
function apart(colour: string, background: string, neighbours: (string | null)[], worn: (c: string) => boolean, fits: (c: string) => boolean = () => true): string {
  const others = [background, ...neighbours.filter((c): c is string => !!c && c !== 'none')];
  const least = (c: string) => Math.min(...others.map((o) => contrastRatio(c, o)));
  if (!worn(colour) && least(colour) >= NEIGHBOUR_CONTRAST) return colour;
  if (!rgbOf(colour)) return colour;
  const start = worn(colour) ? -Infinity : least(colour);
  let best = { colour, least: start };
  let bestFitting = { colour, least: fits(colour) ? start : -Infinity };
  for (let step = 1; step <= 32; step++) {
    for (const towards of [0, 255]) {
      const mixed = mixTowards(colour, towards, step / 32);
      if (worn(mixed)) continue;
      const value = least(mixed);
      if (!fits(mixed)) {
        if (value > best.least) best = { colour: mixed, least: value };
        continue;
      }
      if (value >= NEIGHBOUR_CONTRAST) return mixed;
      if (value > bestFitting.least) bestFitting = { colour: mixed, least: value };
    }
  }
  return bestFitting.least > -Infinity ? bestFitting.colour : best.colour;
}

type Lab = [number, number, number];

// CIELAB (D65) of an sRGB colour.
function cieLab(hex: string): Lab {
  const [r, g, b] = (rgbOf(hex) ?? [0, 0, 0]).map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  const f = (t: number) => (t > 216 / 24389 ? Math.cbrt(t) : ((24389 / 27) * t + 16) / 116);
  const x = f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047);
  const y = f(0.2126729 * r + 0.7151522 * g + 0.072175 * b);
  const z = f((0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883);
  return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
}

// CIE76 colour difference.
function deltaE(p: Lab, q: Lab): number {
  return Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

function rgbOf(hex: string): [number, number, number] | null {
  const m = /^#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})/i.exec(hex);
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null;
}

function rgbDistance(a: string, b: string): number {
  const p = rgbOf(a);
  const q = rgbOf(b);
  return p && q ? Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) : Infinity;
}

// WCAG relative luminance; labels on fills are white below 0.18.
export function relativeLuminance(hex: string): number {
  const rgb = rgbOf(hex);
  if (!rgb) return 1;
  const ch = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
}

// WCAG 2.x contrast ratio of two colours, 1 to 21.
export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// A default colour as near to itself as it can stay while reaching `ratio`
// against the background: mixed towards white or black, whichever can get
// further from it. A colour that already reaches it is returned unchanged.
export function ensureContrast(colour: string, background: string, ratio: number): string {
  const rgb = rgbOf(colour);
  if (!rgb || contrastRatio(colour, background) >= ratio) return colour;
  const towards = contrastRatio('#FFFFFF', background) >= contrastRatio('#000000', background) ? 255 : 0;
  const mix = (t: number) => mixTowards(colour, towards, t);
  let lo = 0;
  let hi = 1;
  for (let step = 0; step < 16; step++) {
    const mid = (lo + hi) / 2;
    if (contrastRatio(mix(mid), background) >= ratio) hi = mid;
    else lo = mid;
  }
  return mix(hi);
}
