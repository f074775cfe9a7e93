// What a change to an axis' format, step or ends answers of its ticks: an
// axis whose caller's decimals cannot show any step it could take prints
// the decimals it needs, and the change says so beside "applied". Read
// from the chart as drawn once the change has settled: a step of a run is
// not drawn by itself for it.

import type { Scene } from '../scene';

// The changes whose answers tell of their ticks.
export const TICK_NOTE_OPS: ReadonlySet<string> = new Set(['format_numbers', 'configure_axes']);

// The notes a drawn chart gives of ticks printed at other decimals than set.
const TICK_NOTE = /^the \w+ axis prints its ticks with \d+ decimals? where /;

export function tickNotes(scene: Scene | null): { notes?: string[] } {
  const notes = (scene?.notes ?? []).filter((n) => TICK_NOTE.test(n));
  return notes.length ? { notes } : {};
}
