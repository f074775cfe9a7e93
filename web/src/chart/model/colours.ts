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
// series 7 never wears series 1's colour. Same manner as the house palette:
// each reaches 3:1 against its background, lightness alternates.
const LIGHT_EXTENSION = ['#1E5631', '#3A8FD9', '#8B1E1E', '#A88A00', '#3B2B7A', '#E0607E', '#5C3A1E', '#4E9A33', '#6A1B9A', '#878787', '#4A5A00', '#C77C14'];
const DARK_EXTENSION = ['#4F9A5C', '#8CC4F2', '#D45A5A', '#E8C84A', '#8676D6', '#F4A3B8', '#A97F55', '#A6DC78', '#B66CCB', '#D9D9D9', '#3F9FA8', '#F0B27A'];
// An extension colour this near a palette colour would read as that series.
const TOO_NEAR = 48;

// The colour a series is drawn in on a background (the document's own
// unless an export lays another under it).
export function seriesColour(doc: ChartDocument, index: number, background = doc.layout.backgroundColor): string {
  const own = normaliseColour(doc.data.series[index]?.color);
  if (own) return own;
  const colours = seriesColours(doc.style.palette, background);
  return colours[index % colours.length];
}

// The colours series take in turn: the stored palette (the house one, or
// its dark twin on a dark background), then the extension colours that keep
// clear of it. A palette a caller set is kept as it is.
function seriesColours(stored: string[], background: string): string[] {
  const dark = relativeLuminance(background) < 0.18;
  const house = !stored.length || (stored.length === DEFAULT_PALETTE.length && stored.every((c, i) => normaliseColour(c) === DEFAULT_PALETTE[i]));
  const palette = house ? (dark ? DARK_PALETTE : DEFAULT_PALETTE) : stored.map((c, i) => normaliseColour(c) ?? DEFAULT_PALETTE[i % DEFAULT_PALETTE.length]);
  const extension = (dark ? DARK_EXTENSION : LIGHT_EXTENSION).filter((c) => palette.every((p) => rgbDistance(p, c) >= TOO_NEAR));
  // Defaults are drawn on the background they were chosen for; on one
  // between light and dark they are moved until they reach 3:1 on it.
  return [...palette.map((c) => (house ? ensureContrast(c, background, 3) : c)), ...extension.map((c) => ensureContrast(c, background, 3))];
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
