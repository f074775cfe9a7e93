// set_layout: canvas size (pixels or a named preset), plot area margins (as
// fractions of the chart, or a one-side nudge), background, orientation and
// the legend's dock.

import { AXIS_ROLES, LEGEND_DOCKS, normaliseColour, type ChartDocument, type Side } from '../model';
import { argsObject, fail, isObject, optEnum, requireAny } from './args';
import { ASPECT_PRESET_NAMES, ASPECT_PRESETS, checkCanvasSide } from './canvas';
import type { ChartOp, OpContext } from './op_types';

const FIELDS = ['aspectPreset', 'canvas', 'plotMargins', 'marginPreset', 'backgroundColor', 'orientation', 'legendArea'] as const;
const SIDES = ['left', 'right', 'top', 'bottom'] as const;
type MarginSide = (typeof SIDES)[number];

// One nudge moves a margin by this share of the chart's width or height.
export const MARGIN_STEP = 0.04;

function fraction(value: unknown, path: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) fail(`${path} must be a number`);
  if (value < 0 || value > 1) fail(`${path} must be between 0 and 1 (a fraction of the chart)`);
  return value;
}

// The plot margins in pixels from each edge, as the engine keeps them.
function setFractions(doc: ChartDocument, pm: Record<string, unknown>): void {
  for (const key of Object.keys(pm)) if (!(SIDES as readonly string[]).includes(key)) fail(`plotMargins.${key} is not a known field`);
  const { width: W, height: H } = doc.canvas;
  const m = doc.layout.plotMargins;
  const left = pm.left === undefined ? undefined : fraction(pm.left, 'plotMargins.left');
  const right = pm.right === undefined ? undefined : fraction(pm.right, 'plotMargins.right');
  const top = pm.top === undefined ? undefined : fraction(pm.top, 'plotMargins.top');
  const bottom = pm.bottom === undefined ? undefined : fraction(pm.bottom, 'plotMargins.bottom');
  const l = left ?? (m.left === null ? null : m.left / W);
  const r = right ?? (m.right === null ? null : 1 - m.right / W);
  const t = top ?? (m.top === null ? null : m.top / H);
  const b = bottom ?? (m.bottom === null ? null : 1 - m.bottom / H);
  if (l !== null && r !== null && !(r > l)) fail('plotMargins.right must be greater than plotMargins.left');
  if (t !== null && b !== null && !(b > t)) fail('plotMargins.bottom must be greater than plotMargins.top');
  if (left !== undefined) m.left = Math.round(left * W);
  if (right !== undefined) m.right = Math.round((1 - right) * W);
  if (top !== undefined) m.top = Math.round(top * H);
  if (bottom !== undefined) m.bottom = Math.round((1 - bottom) * H);
}

function nudge(doc: ChartDocument, value: unknown, ctx: OpContext): void {
  if (!isObject(value)) fail('marginPreset must be an object');
  for (const key of Object.keys(value)) if (key !== 'side' && key !== 'amount') fail(`marginPreset.${key} is not a known field`);
  if (value.side === undefined) fail('marginPreset.side is required');
  if (value.amount === undefined) fail('marginPreset.amount is required');
  const side = optEnum(value, 'side', SIDES, 'marginPreset.side') as MarginSide;
  const amount = optEnum(value, 'amount', ['more', 'less', 'default'] as const, 'marginPreset.amount');
  const m = doc.layout.plotMargins;
  if (amount === 'default') {
    m[side] = null;
    return;
  }
  const span = side === 'left' || side === 'right' ? doc.canvas.width : doc.canvas.height;
  // Without a margin of its own the side starts from where it was drawn.
  const plot = ctx.scene?.plot;
  const drawn = plot
    ? { left: plot.x, top: plot.y, right: doc.canvas.width - plot.x - plot.w, bottom: doc.canvas.height - plot.y - plot.h }[side]
    : span * 0.1;
  const current = m[side] ?? drawn;
  const next = Math.round(current + (amount === 'more' ? 1 : -1) * MARGIN_STEP * span);
  m[side] = Math.max(0, Math.min(Math.round(span * 0.45), next));
}

function setLayout(doc: ChartDocument, raw: unknown, ctx: OpContext): Record<string, unknown> {
  const args = argsObject('set_layout', raw, FIELDS);
  requireAny('set_layout', args, FIELDS);
  const preset = optEnum(args, 'aspectPreset', ASPECT_PRESET_NAMES);
  if (preset) {
    doc.canvas = { ...ASPECT_PRESETS[preset] };
    doc.layout.aspectPreset = preset;
  }
  if (args.canvas !== undefined) {
    const c = args.canvas;
    if (!isObject(c)) fail('canvas must be an object');
    for (const key of Object.keys(c)) if (key !== 'width' && key !== 'height') fail(`canvas.${key} is not a known field`);
    for (const key of ['width', 'height'] as const) {
      if (c[key] === undefined) continue;
      if (!Number.isInteger(c[key])) fail(`canvas.${key} must be a whole number`);
      doc.canvas[key] = checkCanvasSide(c[key], `canvas.${key}`);
    }
    if (c.width !== undefined || c.height !== undefined) doc.layout.aspectPreset = null;
  }
  if (args.plotMargins !== undefined) {
    if (!isObject(args.plotMargins)) fail('plotMargins must be an object');
    setFractions(doc, args.plotMargins);
  }
  if (args.marginPreset !== undefined) nudge(doc, args.marginPreset, ctx);
  if (args.backgroundColor !== undefined) {
    const colour = normaliseColour(args.backgroundColor);
    if (!colour) fail(`backgroundColor is not a colour: ${JSON.stringify(args.backgroundColor)}`);
    doc.layout.backgroundColor = colour;
  }
  const orientation = optEnum(args, 'orientation', ['horizontal', 'vertical'] as const);
  if (orientation && orientation !== doc.layout.orientation) {
    // A moved axis turns with the chart: it stays on the far side of the
    // plot (the top of a vertical chart becomes the right of a horizontal
    // one, the right becomes the top).
    const turned: Record<Side, Side> = { top: 'right', bottom: 'left', right: 'top', left: 'bottom' };
    for (const r of AXIS_ROLES) {
      const side = doc.axes[r].side;
      if (side) doc.axes[r].side = turned[side];
    }
  }
  if (orientation) doc.layout.orientation = orientation;
  const dock = optEnum(args, 'legendArea', LEGEND_DOCKS);
  if (dock) {
    doc.legend.position = dock;
    doc.legend.visible = true;
    doc.legend.orientation = /^(left|right)/.test(dock) ? 'vertical' : 'horizontal';
  }
  return {};
}

export const layoutOps: Record<string, ChartOp> = {
  set_layout: { kind: 'mutation', run: setLayout },
};
