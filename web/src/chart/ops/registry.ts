// The chart operations by name. A read operation looks at the document (and
// the scene last drawn); a mutation edits a working copy, and the registry
// decides from the copy whether anything changed: an unchanged document is
// refused as a no-op, a changed one must still pass the document check.

import { validateChartDocument, type ChartDocument } from '../model';
import type { Scene } from '../scene';
import type { GlyphCoverage } from '../coverage';
import { NoChangeError, OpArgumentError } from './args';
import { dataOps } from './data';
import { annotationOps } from './annotations';
import { axisOps } from './axes';
import { axisBreakOps } from './breaks';
import { Listing } from './collection';
import { furnitureOps } from './furniture';
import { geometryOps } from './geometry';
import { houseStyleOps } from './housestyle';
import { layoutOps } from './layout';
import { numberOps } from './numbers';
import { seriesOps } from './series';
import { setupOps } from './setup';
import { stateOps } from './state';
import { textBoxOps } from './textboxes';

export { NoChangeError, OpArgumentError } from './args';
export { ChartHistory } from './history';

export interface OpContext {
  // The scene of the document as last drawn, when the page has one.
  scene?: Scene | null;
  // Draws a document into a scene without showing it: what a mutation uses
  // to tell what of its change is actually drawn.
  render?: (doc: ChartDocument) => Scene;
  // Which characters the bundled faces can draw.
  glyphs?: GlyphCoverage;
}

export interface ReadOp {
  kind: 'read';
  run: (doc: ChartDocument, args: unknown, ctx: OpContext) => unknown;
}

export interface MutationOp {
  kind: 'mutation';
  // Edits `doc` in place and returns the reply's details, or a Listing when
  // the request only asked to see what is there.
  run: (doc: ChartDocument, args: unknown, ctx: OpContext) => Record<string, unknown> | Listing | void;
}

export type ChartOp = ReadOp | MutationOp;

export const CHART_OPS: Record<string, ChartOp> = {
  ...stateOps,
  ...dataOps,
  ...numberOps,
  ...furnitureOps,
  ...seriesOps,
  ...axisOps,
  ...layoutOps,
  ...annotationOps,
  ...textBoxOps,
  ...axisBreakOps,
  ...setupOps,
  ...houseStyleOps,
  ...geometryOps,
};

export interface OpResult {
  // The new document of a mutation; null for a read.
  doc: ChartDocument | null;
  details: unknown;
  canvasChanged: boolean;
}

const copy = (doc: ChartDocument): ChartDocument => JSON.parse(JSON.stringify(doc)) as ChartDocument;

export function isChartOp(name: string): boolean {
  return Object.prototype.hasOwnProperty.call(CHART_OPS, name);
}

export function runChartOp(name: string, doc: ChartDocument, args: unknown, ctx: OpContext = {}): OpResult {
  if (!isChartOp(name)) throw new OpArgumentError(`unknown chart operation: ${name}`);
  const op = CHART_OPS[name];
  if (op.kind === 'read') return { doc: null, details: op.run(doc, args, ctx), canvasChanged: false };
  const before = JSON.stringify(doc);
  const working = copy(doc);
  const answer = op.run(working, args, ctx) ?? {};
  if (answer instanceof Listing) return { doc: null, details: answer.details, canvasChanged: false };
  const details = answer;
  if (JSON.stringify(working) === before) throw new NoChangeError(`${name} produced no changes`);
  const validation = validateChartDocument(working);
  if (!validation.ok) throw new OpArgumentError(`${name} would make an invalid chart: ${validation.error}`);
  const canvasChanged = working.canvas.width !== doc.canvas.width || working.canvas.height !== doc.canvas.height;
  // Whether the chart is ready is the page's to say, once it has drawn it.
  return { doc: working, details, canvasChanged };
}
