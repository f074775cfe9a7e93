// The chart operations by name. A read operation looks at the document (and
// the scene last drawn); a mutation edits a draft of it (DocumentDraft), and
// the registry decides from the members it changed whether anything did: an
// unchanged document is refused as a no-op, a changed one must still pass
// the document check, made on what changed.

import { checkChangedMembers, type ChartDocument } from '../model';
import { DocumentDraft, plainOf, valueAt, type MemberChange } from './draft';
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
import { linesLeftOff, withLinesLeftOff } from './lines_left_off';

export { NoChangeError, OpArgumentError } from './args';
export type { ChartOp, MutationOp, OpContext, ReadOp } from './op_types';
export { ChartHistory } from './history';
export type { MemberChange } from './draft';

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
  // The new document of a mutation; null for a read. It shares every member
  // the mutation did not change with the document it was given.
  doc: ChartDocument | null;
  details: unknown;
  canvasChanged: boolean;
  // The members a mutation changed (empty for a read): what the history
  // keeps of a step of a run.
  changes: MemberChange[];
}

export function isChartOp(name: string): boolean {
  return Object.prototype.hasOwnProperty.call(CHART_OPS, name);
}

const textOf = (value: unknown): string | undefined => JSON.stringify(value);

export function runChartOp(name: string, doc: ChartDocument, args: unknown, ctx: OpContext = {}): OpResult {
  if (!isChartOp(name)) throw new OpArgumentError(`unknown chart operation: ${name}`);
  const op = CHART_OPS[name];
  if (op.kind === 'read') return { doc: null, details: op.run(doc, args, ctx), canvasChanged: false, changes: [] };
  // The mutation edits a draft: what it changes is copied, the rest shared.
  const draft = new DocumentDraft(doc);
  const render = ctx.render;
  // The context keeps its own getters (the scene is built only when read);
  // a document drawn from the draft is drawn as plain values.
  const runContext: OpContext = Object.defineProperties({}, Object.getOwnPropertyDescriptors(ctx));
  if (render) runContext.render = (drawn) => render(plainOf(drawn) as ChartDocument);
  const answer = op.run(draft.draft, args, runContext) ?? {};
  if (answer instanceof Listing) return { doc: null, details: plainOf(answer.details), canvasChanged: false, changes: [] };
  let details = plainOf(answer) as Record<string, unknown>;
  const finished = draft.finish();
  const working = finished.doc;
  // A member set to what it was (its JSON text unchanged) is no change.
  const changes = finished.changes.filter((change) => textOf(valueAt(doc, change.path)) !== textOf(change.removed ? undefined : change.value));
  if (!changes.length) throw new NoChangeError(`${name} produced no changes`);
  const validation = checkChangedMembers(working, changes.map((change) => change.path));
  if (!validation.ok) throw new OpArgumentError(`${name} would make an invalid chart: ${validation.error}`);
  // Values no axis can hold are refused where they arrive. A chart saved
  // with them still opens and takes other changes; new data is checked.
  const unbounded = unboundedValue(working);
  if (unbounded && (unboundedValue(doc) === null || changes.some((change) => change.path[0] === 'data')))
    throw new OpArgumentError(`${name} was refused; the chart is unchanged: ${unbounded}`);
  const canvasChanged = working.canvas.width !== doc.canvas.width || working.canvas.height !== doc.canvas.height;
  details = withLinesLeftOff(details, linesLeftOff(name, working, changes, ctx));
  // Whether the chart is ready is the page's to say, once it has drawn it.
  return { doc: working, details, canvasChanged, changes };
}
