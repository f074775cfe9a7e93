// A change that leaves a reference line outside the plot (an end pinned
// below it, a chart that now plots shares, data that no longer stack below
// zero, the right axis gone) is answered as adding a line there is: the
// line is kept but not drawn, and the answer names it, so no change reads
// as applied with its line still on the chart. Only changes to what places
// a line are weighed (axes, chart type, data, set-up): a new title leaves
// every line where it was. The annotation tool answers for its own lines.

import { plotsShares, type ChartDocument } from '../model';
import type { MemberChange } from './draft';
import { lineOffAxis } from './geometry';
import type { OpContext } from './op_types';

const PLACING = new Set(['axes', 'chartType', 'data', 'setup']);

// The lines a change leaves off the plot, each as the annotation tool
// names it; empty where none is, or where what the chart draws cannot be
// told without a draw the caller has not offered.
export function linesLeftOff(op: string, doc: ChartDocument, changes: readonly MemberChange[], ctx: OpContext): string[] {
  if (op === 'manage_annotations') return [];
  const lines = doc.annotations.filter((a) => a.kind === 'horizontalLine' && a.value !== undefined);
  if (!lines.length || !changes.some((change) => !change.path.length || PLACING.has(String(change.path[0])))) return [];
  // Which axes the chart draws matters only to a line on the right axis
  // or on a chart of shares; any other is weighed against its own ends.
  const needsDraw = plotsShares(doc) || lines.some((a) => a.rangeAxis === 'secondaryRange');
  if (needsDraw && !ctx.render) return [];
  const drawn = { axes: needsDraw && ctx.render ? ctx.render(doc).axes : [] };
  return lines.map((a) => lineOffAxis(doc, drawn, a)).filter((message): message is string => message !== null);
}

// The details of an answer with those lines said beside what it already
// says is kept but not drawn.
export function withLinesLeftOff(details: Record<string, unknown>, lines: string[]): Record<string, unknown> {
  if (!lines.length) return details;
  const said = details.notDrawn;
  const before = Array.isArray(said) ? said : typeof said === 'string' ? [said] : [];
  return { ...details, notDrawn: [...before, ...lines] };
}
