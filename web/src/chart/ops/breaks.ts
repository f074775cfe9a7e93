// manage_axis_breaks: skipped ranges of the primary range axis.

import type { AxisBreak, ChartDocument } from '../model';
import type { Scene, SceneAxis } from '../scene';
import { argsObject, fail, optEnum, optNumber, optString, requireAny } from './args';
import { indexById, newId } from './collection';
import type { ChartOp, OpContext } from './op_types';

const FIELDS = ['action', 'id', 'domainStart', 'domainEnd', 'gapPixels', 'style', 'coverageMode'] as const;
const TYPES = ['clusteredBar', 'stackedBar', 'barMekko', 'waterfall', 'line', 'combo'];
export const GAP_RANGE = { min: 3, max: 12, default: 4 };

const LEGAL_SKIPS_SHOWN = 3;
const clean = (v: number) => Number(v.toPrecision(12));

export function primaryAxisOf(scene: Scene | null | undefined): SceneAxis | null {
  return scene?.axes?.find((a) => a.role === 'primaryRange' && a.kind === 'value') ?? null;
}

// The widest intervals of the primary value axis that no mark ends inside,
// widest first: any part of one can be skipped without hiding a bar top, a
// stack seam or a waterfall vertex.
export function legalSkips(doc: ChartDocument, scene: Scene | null | undefined): { domainStart: number; domainEnd: number }[] {
  if (!TYPES.includes(doc.chartType)) return [];
  const ends = primaryAxisOf(scene)?.markEnds;
  if (!ends) return [];
  const levels = [...new Set([0, ...ends.filter((v) => v >= 0)])].sort((a, b) => a - b);
  const gaps: { domainStart: number; domainEnd: number }[] = [];
  for (let i = 1; i < levels.length; i++) if (levels[i] > levels[i - 1]) gaps.push({ domainStart: clean(levels[i - 1]), domainEnd: clean(levels[i]) });
  return gaps.sort((a, b) => b.domainEnd - b.domainStart - (a.domainEnd - a.domainStart)).slice(0, LEGAL_SKIPS_SHOWN);
}

// What the renderer kept of a break: drawn as asked, clamped so it hides no
// mark end, or not drawn at all.
function landing(b: AxisBreak, scene: Scene | null) {
  const kept = primaryAxisOf(scene)?.breaks?.find((x) => x.id === b.id) ?? null;
  const landed = kept ? { domainStart: clean(kept.start), domainEnd: clean(kept.end) } : null;
  const same = landed && Math.abs(landed.domainStart - b.domainStart) < 1e-9 && Math.abs(landed.domainEnd - b.domainEnd) < 1e-9;
  return {
    requested: { domainStart: b.domainStart, domainEnd: b.domainEnd },
    landed,
    interval: !landed ? 'removed' : same ? 'as_requested' : 'clamped',
  };
}

function summary(doc: ChartDocument) {
  return doc.axisBreaks.map((b) => ({ ...b }));
}

function applyFields(b: AxisBreak, args: Record<string, unknown>): { requested: number | null } {
  const start = optNumber(args, 'domainStart');
  const end = optNumber(args, 'domainEnd');
  const gap = optNumber(args, 'gapPixels', { min: 0 });
  const style = optEnum(args, 'style', ['wave', 'slashPair'] as const);
  const coverage = optEnum(args, 'coverageMode', ['local', 'fullWidth'] as const);
  if (start != null) b.domainStart = start;
  if (end != null) b.domainEnd = end;
  if (!(b.domainEnd > b.domainStart)) fail(`domainEnd must be greater than domainStart (${b.domainStart})`);
  // Out-of-range gaps are clamped, as the toolbar does.
  if (gap != null) b.gapPixels = Math.min(GAP_RANGE.max, Math.max(GAP_RANGE.min, gap));
  if (style) b.style = style;
  if (coverage) b.coverageMode = coverage;
  return { requested: gap ?? null };
}

function manageAxisBreaks(doc: ChartDocument, raw: unknown, ctx: OpContext): Record<string, unknown> {
  // The edited document drawn once, to tell what landed.
  const drawn = (): Scene | null => (ctx.render ? ctx.render(doc) : null);
  const args = argsObject('manage_axis_breaks', raw, FIELDS);
  const action = optEnum(args, 'action', ['add', 'update', 'remove', 'clear'] as const);
  if (!action) fail('action is required: one of add, update, remove, clear');
  if ((action === 'add' || action === 'update') && !TYPES.includes(doc.chartType))
    fail(`axis breaks are not available on ${doc.chartType} charts; they work on ${TYPES.join(', ')}`);
  switch (action) {
    case 'add': {
      if (args.domainStart === undefined) fail('domainStart is required to add an axis break');
      if (args.domainEnd === undefined) fail('domainEnd is required to add an axis break');
      const id = args.id !== undefined ? (optString(args, 'id') as string) : newId('break', doc.axisBreaks);
      if (!id.trim()) fail('id must not be empty');
      if (doc.axisBreaks.some((b) => b.id === id)) fail(`id ${JSON.stringify(id)} is already used by an axis break`);
      const b: AxisBreak = { id, domainStart: 0, domainEnd: 0, gapPixels: GAP_RANGE.default, style: 'wave', coverageMode: null };
      const { requested } = applyFields(b, args);
      doc.axisBreaks.push(b);
      const scene = drawn();
      return { id, ...landing(b, scene), gap: requested === null || requested === b.gapPixels ? 'as_requested' : 'clamped', legalSkips: legalSkips(doc, scene), axisBreaks: summary(doc) };
    }
    case 'update': {
      const index = indexById(doc.axisBreaks, args.id, 'axis break');
      requireAny('manage_axis_breaks update', args, FIELDS.slice(2));
      const b = { ...doc.axisBreaks[index] };
      const { requested } = applyFields(b, args);
      doc.axisBreaks[index] = b;
      const scene = drawn();
      return { id: b.id, ...landing(b, scene), gap: requested === null || requested === b.gapPixels ? 'as_requested' : 'clamped', legalSkips: legalSkips(doc, scene), axisBreaks: summary(doc) };
    }
    case 'remove': {
      const index = indexById(doc.axisBreaks, args.id, 'axis break');
      const [removed] = doc.axisBreaks.splice(index, 1);
      return { removed_id: removed.id, axisBreaks: summary(doc) };
    }
    case 'clear': {
      const cleared = doc.axisBreaks.length;
      doc.axisBreaks = [];
      return { cleared };
    }
  }
}

export const axisBreakOps: Record<string, ChartOp> = {
  manage_axis_breaks: { kind: 'mutation', run: manageAxisBreaks },
};
