// Canvas sizes from named presets and ratios, shared by edit and set_layout.

import { fail } from './args';
import { MAX_CANVAS, MIN_CANVAS } from '../model';

// Each named preset means these exact pixels.
export const ASPECT_PRESETS = {
  '16:9': { width: 1280, height: 720 },
  '4:3': { width: 1024, height: 768 },
  square: { width: 800, height: 800 },
  slide: { width: 960, height: 540 },
  wide: { width: 1600, height: 686 },
} as const;
export type AspectPreset = keyof typeof ASPECT_PRESETS;
export const ASPECT_PRESET_NAMES = Object.keys(ASPECT_PRESETS) as AspectPreset[];

export { MIN_CANVAS, MAX_CANVAS };

export function checkCanvasSide(value: unknown, path: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) fail(`${path} must be a number`);
  if (value < MIN_CANVAS || value > MAX_CANVAS) fail(`${path} must be between ${MIN_CANVAS} and ${MAX_CANVAS}`);
  return Math.round(value);
}

// A ratio keeps the current width and derives the height; a preset name
// sets both sides.
export function canvasFromAspect(value: unknown, current: { width: number; height: number }, path: string): { width: number; height: number; preset: AspectPreset | null } {
  if (typeof value === 'string' && value in ASPECT_PRESETS) return { ...ASPECT_PRESETS[value as AspectPreset], preset: value as AspectPreset };
  let ratio: number | null = null;
  if (typeof value === 'number' && Number.isFinite(value) && value > 0) ratio = value;
  else if (typeof value === 'string') {
    const m = /^\s*(\d+(?:\.\d+)?)\s*[:/x]\s*(\d+(?:\.\d+)?)\s*$/.exec(value);
    if (m && Number(m[1]) > 0 && Number(m[2]) > 0) ratio = Number(m[1]) / Number(m[2]);
    else if (/^\s*\d+(?:\.\d+)?\s*$/.test(value) && Number(value) > 0) ratio = Number(value);
  }
  if (ratio === null) fail(`${path} must be a positive number, a ratio such as "16:9", or one of ${ASPECT_PRESET_NAMES.join(', ')}`);
  const width = current.width;
  const height = Math.round(width / ratio);
  if (height < MIN_CANVAS || height > MAX_CANVAS) fail(`${path} ${JSON.stringify(value)} gives a height of ${height}, outside ${MIN_CANVAS}..${MAX_CANVAS}`);
  return { width, height, preset: null };
}
