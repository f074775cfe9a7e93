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
// house palette they give 70 colours of their own. Same manner as the house
// palette: each reaches 3:1 against its background and against its
// neighbours, so lightness alternates (deep, then mid on white; mid, then
// light on a dark slide), starting opposite the palette's last colour.
// Past the first twelve, each is the colour of its lightness, no more
// saturated than the palette's own, that stands furthest (in the OKLab
// colour space) from every colour before it, so the sequence stays as far
// apart as two lightnesses allow.
const LIGHT_EXTENSION = [
  '#044714', '#5196DA', '#7C0707', '#AF8E09', '#1A0AC5', '#E06C89', '#543600', '#5AA336', '#640784', '#929292', '#2C4300', '#E25DCC',
  '#460032', '#7378FF', '#1E0073', '#BE7355', '#052337', '#7D8C55', '#371900', '#AF7396', '#002800', '#0087FA', '#372391', '#5F8CA5',
  '#410F64', '#009B64', '#5A0000', '#CD5FA5', '#00372D', '#EB4B5F', '#051496', '#AA8C5F', '#2D2D00', '#F05AA5', '#502873', '#059B0F',
  '#4B0087', '#879100', '#5F230F', '#C37805', '#053700', '#699182', '#460A19', '#BE8282', '#462805', '#5FA06E', '#002DA5', '#E16E5F',
  '#320F7D', '#5F82E1', '#1E230F', '#0091C3', '#41004B', '#C86973', '#2D0A5A', '#A07D7D', '#000082', '#F55582', '#5A0023', '#A08237',
  '#690A19', '#648CFF', '#2D0096', '#8C9673',
];
const DARK_EXTENSION = [
  '#1E773B', '#73DCFF', '#BF3528', '#F2CB0D', '#5757D5', '#FCBFCE', '#96581B', '#A0DF81', '#9D38BF', '#D8CDB7', '#527214', '#0CEBA0',
  '#5F6982', '#A5FFE1', '#A0507D', '#D7FA46', '#006EB4', '#FFEB9B', '#7D5AAA', '#EBEBFF', '#C82869', '#00F5E6', '#007878', '#7DFF87',
  '#6E6E50', '#C3FAA0', '#AF2D91', '#C3DC00', '#875A5A', '#A5E1BE', '#8250D7', '#AFEBFA', '#0064DC', '#FFDCC8', '#7D6900', '#D7D787',
  '#AA5055', '#FFE646', '#5A69AA', '#FFCDFF', '#825F87', '#D7EBC3', '#9B4BA0', '#32FFC3', '#006E91', '#73E664', '#B45014', '#D2E669',
  '#466E50', '#73FAFF', '#007D00', '#96F5B9', '#AF3C64', '#19E1EB', '#55736E', '#9BD7DC', '#CD2846', '#AAF055', '#645AB9', '#19E6C3',
  '#6E6464', '#F5D2A0', '#9150BE', '#EBF582',
];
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
// the end of the sequence colours come round again.
function inTurn(doc: ChartDocument, background: string, order: number[], own: (i: number) => string | null, ring: boolean, marks: number[], slots: number): string[] {
  const { colours, paletteLength, house } = paletteColours(doc.style.palette, background);
  const listed = (i: number) => colours[i % colours.length];
  const taken = new Set<string>();
  for (const i of marks) {
    const set = own(i);
    if (set) taken.add(set);
  }
  const used = new Set<string>();
  const worn = (c: string) => taken.has(c) || used.has(c);
  let spareAt = slots;
  const spare = () => {
    while (spareAt < colours.length) {
      const c = colours[spareAt++];
      if (!worn(c)) return c;
    }
    return null;
  };
  const out: string[] = [];
  for (let p = 0; p < order.length; p++) {
    const i = order[p];
    const set = own(i);
    if (set) {
      out.push(set);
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
    colour = apart(colour, background, [previous, next, first], worn);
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
type PaletteColours = { readonly colours: readonly string[]; paletteLength: number; house: boolean };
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
  return { colours, paletteLength: palette.length, house };
}

// A default colour, or the nearest lighter or darker one, that reaches 3:1
// against the background and the given neighbours; where none reaches it
// against all, the one that comes nearest. A colour moved lands on none
// that `worn` says another mark wears.
function apart(colour: string, background: string, neighbours: (string | null)[], worn: (c: string) => boolean): string {
  const others = [background, ...neighbours.filter((c): c is string => !!c && c !== 'none')];
  const least = (c: string) => Math.min(...others.map((o) => contrastRatio(c, o)));
  if (least(colour) >= NEIGHBOUR_CONTRAST) return colour;
  const rgb = rgbOf(colour);
  if (!rgb) return colour;
  let best = { colour, least: least(colour) };
  for (let step = 1; step <= 32; step++) {
    for (const towards of [0, 255]) {
      const mixed = '#' + rgb.map((v) => Math.round(v + ((towards - v) * step) / 32).toString(16).padStart(2, '0')).join('').toUpperCase();
      if (worn(mixed)) continue;
      const value = least(mixed);
      if (value >= NEIGHBOUR_CONTRAST) return mixed;
      if (value > best.least) best = { colour: mixed, least: value };
    }
  }
  return best.colour;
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
  const mix = (t: number) => '#' + rgb.map((v) => Math.round(v + (towards - v) * t).toString(16).padStart(2, '0')).join('').toUpperCase();
  let lo = 0;
  let hi = 1;
  for (let step = 0; step < 16; step++) {
    const mid = (lo + hi) / 2;
    if (contrastRatio(mix(mid), background) >= ratio) hi = mid;
    else lo = mid;
  }
  return mix(hi);
}
