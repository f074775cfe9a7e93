// Patches applied in one turn, checked by what each changes. A patch met by
// a chart of 200,000 values left a document whose whole check (measure,
// validate, copy) took half a second: a stream of them held the page for
// many minutes. A patch changes a few members of a document that has passed
// its checks, so those members and the rules that span members answer for
// the whole, as they do for an operation's change; the document's measure
// is taken once for the patches of the turn together. A patch the quick
// check cannot accept goes through the whole check, which decides as it
// always did, so a patch is taken or refused, and leaves the same document,
// whichever check looked at it.

import { CURRENT_VERSION, checkChangedMembers, keepDepartures, type ChartDocument } from '../chart/model';
import { DOCUMENT_LIMITS, documentCostError } from '../chart/limits';
import type { MemberChange } from '../chart/ops/draft';
import { HISTORY_BYTES, type ChartHistory } from '../chart/ops/history';
import { mergePatch } from './chart_document';

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

interface Cost {
  bytes: number;
  elements: number;
}

// At least what the document measure counts for `value`: merged into a
// document, a patch adds no more to it than this (what it replaces or
// removes only takes away).
function costOf(value: unknown): Cost {
  const cost: Cost = { bytes: 0, elements: 0 };
  const pending: unknown[] = [value];
  while (pending.length > 0) {
    const next = pending.pop();
    cost.elements++;
    if (typeof next === 'string') {
      cost.bytes += next.length + 2;
    } else if (typeof next === 'number') {
      cost.bytes += 24;
    } else if (typeof next === 'object' && next !== null) {
      const items = Array.isArray(next) ? next : Object.values(next);
      cost.bytes += 2 + items.length;
      if (!Array.isArray(next)) for (const key of Object.keys(next)) cost.bytes += key.length + 3;
      for (const item of items) pending.push(item);
    } else {
      cost.bytes += 5;
    }
  }
  return cost;
}

// The members a merge patch replaces or removes in `target`, by their paths:
// it merges into a member that is an object, and replaces any other.
export function patchedPaths(target: unknown, patch: Record<string, unknown>, prefix: string[] = []): string[][] {
  const paths: string[][] = [];
  for (const [key, value] of Object.entries(patch)) {
    const member = isObject(target) ? target[key] : undefined;
    if (isObject(value) && isObject(member)) paths.push(...patchedPaths(member, value, [...prefix, key]));
    else paths.push([...prefix, key]);
  }
  return paths;
}

// The top-level members `after` holds other than `before` does: what the
// history keeps of a step from one to the other. Members neither changed
// are the same objects in both, as a patch or an operation leaves them.
export function changedMembers(before: ChartDocument, after: ChartDocument): MemberChange[] {
  const from = before as unknown as Record<string, unknown>;
  const to = after as unknown as Record<string, unknown>;
  const changes: MemberChange[] = [];
  for (const key of new Set([...Object.keys(from), ...Object.keys(to)])) {
    if (from[key] === to[key]) continue;
    changes.push(key in to ? { path: [key], value: to[key] } : { path: [key], removed: true });
  }
  return changes;
}

// The same values, member by member (their own members compared as text,
// which only the few a document's departures rewrite reach).
function sameMembers(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
    if (a[key] !== b[key] && JSON.stringify(a[key]) !== JSON.stringify(b[key])) return false;
  }
  return true;
}

// `merged` as the whole check keeps a complete document: its departures
// from what newer fields mean held only where they depart. The members
// that come out the same stay the very objects they were.
function departuresKept(merged: Record<string, unknown>): ChartDocument {
  const kept: Record<string, unknown> = { ...merged };
  for (const [key, value] of Object.entries(merged)) if (isObject(value)) kept[key] = { ...value };
  keepDepartures(merged, kept as unknown as ChartDocument);
  for (const [key, value] of Object.entries(merged)) {
    if (isObject(value) && sameMembers(kept[key] as Record<string, unknown>, value)) kept[key] = value;
  }
  return kept as unknown as ChartDocument;
}

export class PatchChecks {
  // What the patches not met yet may add to the document, together.
  private left: Cost = { bytes: 0, elements: 0 };
  // The last document measured, and whether it has room for them.
  private measured: { doc: ChartDocument; room: boolean } | null = null;

  // `patches`: those the turn will merge, in order.
  constructor(patches: unknown[]) {
    for (const patch of patches) this.add(costOf(patch), 1);
  }

  // The document `patch` makes of `doc` (a chart that passed its checks)
  // when the members it changes pass theirs, or null when the whole check
  // must decide. Called once for each patch given, in order.
  merged(doc: ChartDocument, patch: unknown): ChartDocument | null {
    const cost = costOf(patch);
    // The document it meets has room for it and every patch after it: the
    // document it leaves has room for those after it.
    if (this.measured?.doc !== doc) this.measured = { doc, room: this.hasRoom(doc) };
    this.add(cost, -1);
    if (!this.measured.room || !isObject(patch)) return null;
    const merged = mergePatch(doc, patch) as Record<string, unknown>;
    if (merged.version !== CURRENT_VERSION) return null;
    if (!checkChangedMembers(merged as unknown as ChartDocument, patchedPaths(doc, patch)).ok) return null;
    const next = departuresKept(merged);
    this.measured = { doc: next, room: true };
    return next;
  }

  private add(cost: Cost, sign: 1 | -1): void {
    this.left.bytes += sign * cost.bytes;
    this.left.elements += sign * cost.elements;
  }

  private hasRoom(doc: ChartDocument): boolean {
    const limits = { ...DOCUMENT_LIMITS, bytes: DOCUMENT_LIMITS.bytes - this.left.bytes, elements: DOCUMENT_LIMITS.elements - this.left.elements };
    return limits.bytes > 0 && limits.elements > 0 && documentCostError(doc, limits) === null;
  }
}

// A taken apply's undo step: the document it replaced and the members it
// changed; `whole` for a document sent whole.
export interface AppliedStep {
  before: ChartDocument;
  changes: MemberChange[];
  whole: boolean;
}

// A run of patches is kept as the text of the document it started from and
// the members each changed, so a stream of them on a chart of a megabyte
// costs that megabyte once, not once a patch. A run is let go of whole, so
// one grows only to this many characters of changes: the history can still
// drop its oldest steps to keep within its bytes.
const RUN_CHANGE_BYTES = HISTORY_BYTES / 8;

// Keeps `steps` in the history, one undo step each, in order; `end` is the
// document the last left. A document sent whole is kept as the text of the
// one it replaced, as any other document is.
export function keepInHistory(history: ChartHistory, steps: readonly AppliedStep[], end: ChartDocument): void {
  let run: { start: ChartDocument; changes: MemberChange[][]; bytes: number } | null = null;
  const flush = (after: ChartDocument): void => {
    if (run) history.recordRun(run.start, run.changes, after);
    run = null;
  };
  for (const step of steps) {
    if (step.whole) {
      flush(step.before);
      history.record(step.before);
      continue;
    }
    let bytes = 0;
    for (const change of step.changes) bytes += JSON.stringify(change.value)?.length ?? 0;
    if (run && run.bytes + bytes > RUN_CHANGE_BYTES) flush(step.before);
    run ??= { start: step.before, changes: [], bytes: 0 };
    run.changes.push(step.changes);
    run.bytes += bytes;
  }
  flush(end);
}
