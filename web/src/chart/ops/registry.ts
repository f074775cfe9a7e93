// The chart operations by name. A read operation looks at the document (and
// the scene last drawn); a mutation edits a working copy, and the registry
// decides from the copy whether anything changed: an unchanged document is
// refused as a no-op, a changed one must still pass the document check.

import { validateChartDocument, type ChartDocument } from '../model';
import { NoChangeError, OpArgumentError } from './args';
import type { ChartOp, OpContext } from './op_types';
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
import { unboundedValue } from './value_bounds';

export { NoChangeError, OpArgumentError } from './args';
export type { ChartOp, MutationOp, OpContext, ReadOp } from './op_types';
export { ChartHistory } from './history';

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
  // Values no axis can hold are refused where they arrive. A chart saved
  // with them still opens and takes other changes; new data is checked.
  const unbounded = unboundedValue(working);
  if (unbounded && (unboundedValue(doc) === null || JSON.stringify(working.data) !== JSON.stringify(doc.data)))
    throw new OpArgumentError(`${name} was refused; the chart is unchanged: ${unbounded}`);
  const canvasChanged = working.canvas.width !== doc.canvas.width || working.canvas.height !== doc.canvas.height;
  // Whether the chart is ready is the page's to say, once it has drawn it.
  return { doc: working, details, canvasChanged };
}
