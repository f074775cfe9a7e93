// What the manage_* operations share: ids for new items, a listing answer
// that changes nothing, and finding an item by id.

import { fail } from './args';

// A mutation's answer that leaves the document alone on purpose (the
// "list" actions): not a no-op refusal, just a report.
export class Listing {
  constructor(readonly details: Record<string, unknown>) {}
}

export function newId(prefix: string, taken: { id: string }[]): string {
  const used = new Set(taken.map((t) => t.id));
  for (let n = taken.length + 1; ; n++) if (!used.has(`${prefix}${n}`)) return `${prefix}${n}`;
}

export function indexById(items: { id: string }[], id: unknown, what: string): number {
  if (id === undefined) fail(`id is required to name the ${what}`);
  if (typeof id !== 'string') fail('id must be a string');
  const index = items.findIndex((item) => item.id === id);
  if (index < 0) fail(`id ${JSON.stringify(id)} names no ${what}; known ids: ${items.map((i) => i.id).join(', ') || 'none'}`);
  return index;
}
