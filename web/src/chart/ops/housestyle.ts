// apply_house_style: one font family for the whole chart, per-surface text
// styles and a palette.

import { normaliseColour, type ChartDocument, type FontStyle } from '../model';
import { argsObject, fail, isObject, optNumber, optString, requireAny } from './args';
import type { ChartOp } from './op_types';

const SURFACES = ['title', 'subtitle', 'footnote', 'axisLabels', 'legend', 'dataLabels', 'totals'] as const;
const FIELDS = ['fontFamily', ...SURFACES, 'palette'] as const;

function fontStyle(value: unknown, path: string): FontStyle {
  if (!isObject(value)) fail(`${path} must be an object`);
  for (const key of Object.keys(value)) if (!['fontFamily', 'fontSize', 'fontColor'].includes(key)) fail(`${path}.${key} is not a known field`);
  const family = optString(value, 'fontFamily', `${path}.fontFamily`);
  if (family !== undefined && !family.trim()) fail(`${path}.fontFamily must not be empty`);
  const size = optNumber(value, 'fontSize', { min: 4, max: 200 }, `${path}.fontSize`);
  const colour = value.fontColor === undefined ? undefined : normaliseColour(value.fontColor) ?? fail(`${path}.fontColor is not a colour: ${JSON.stringify(value.fontColor)}`);
  return { ...(family !== undefined ? { fontFamily: family } : {}), ...(size != null ? { fontSize: size } : {}), ...(colour ? { fontColor: colour } : {}) };
}

function applyHouseStyle(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('apply_house_style', raw, FIELDS);
  requireAny('apply_house_style', args, FIELDS);
  const family = optString(args, 'fontFamily');
  if (family !== undefined && !family.trim()) fail('fontFamily must not be empty');
  const styles = SURFACES.filter((s) => args[s] !== undefined).map((s) => [s, fontStyle(args[s], s)] as const);
  let palette: string[] | undefined;
  if (args.palette !== undefined) {
    if (!Array.isArray(args.palette)) fail('palette must be an array');
    if (args.palette.length === 0) fail('palette must hold at least one colour');
    palette = args.palette.map((c, i) => normaliseColour(c) ?? fail(`palette[${i}] is not a colour: ${JSON.stringify(c)}`));
  }
  if (family !== undefined) doc.style.fontFamily = family;
  for (const [surface, style] of styles) doc.style[surface] = { ...doc.style[surface], ...style };
  if (palette) doc.style.palette = palette;
  return {};
}

export const houseStyleOps: Record<string, ChartOp> = {
  apply_house_style: { kind: 'mutation', run: applyHouseStyle },
};
