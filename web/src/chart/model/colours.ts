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

export function seriesColour(doc: ChartDocument, index: number): string {
  const own = normaliseColour(doc.data.series[index]?.color);
  if (own) return own;
  const palette = doc.style.palette.length ? doc.style.palette : DEFAULT_PALETTE;
  return normaliseColour(palette[index % palette.length]) ?? DEFAULT_PALETTE[index % DEFAULT_PALETTE.length];
}
