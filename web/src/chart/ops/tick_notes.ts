// What a change to an axis' format, step or ends answers of its ticks: an
// axis whose caller's decimals cannot show any step it could take prints
// the decimals it needs, and the change says so beside "applied".

import type { ChartDocument } from '../model';
import type { Scene } from '../scene';
import type { OpContext } from './op_types';

// The notes a drawn chart gives of ticks printed at other decimals than set.
const TICK_NOTE = /^the \w+ axis prints its ticks with \d+ decimals? where /;

// Only a document with decimals set on a value axis is drawn to find out.
export function tickNotes(doc: ChartDocument, ctx: OpContext): { notes?: string[] } {
  const set = (['domain', 'primaryRange', 'secondaryRange'] as const).some((role) => doc.axes[role].numberFormat.decimals !== null);
  if (!set || !ctx.render) return {};
  const scene: Scene = ctx.render(doc);
  const notes = scene.notes.filter((n) => TICK_NOTE.test(n));
  return notes.length ? { notes } : {};
}
