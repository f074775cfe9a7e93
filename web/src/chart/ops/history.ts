// Undo and redo for the chart page: each mutation keeps the document it
// replaced. Documents are stored as JSON text, so a later edit of the live
// document can never reach into the history, and so what a step costs is
// known: a chart with many points can be megabytes, and a hundred copies of
// it would hold hundreds of megabytes per window. The history keeps at most
// HISTORY_DEPTH steps and HISTORY_BYTES of text, undo and redo steps
// together, dropping the oldest undo steps first; the latest step is kept
// whatever its size.
//
// A run of several steps (a request of many operations) stores one text, of
// the document it started from, and for each step the texts of the members
// it changed: its steps are still one undo step each, and fifty annotations
// added to a chart of a megabyte cost a megabyte and fifty annotations, not
// fifty megabytes that would push the user's own earlier steps out. A run
// that starts from the document the last one left goes on in that one's
// stored text, so a client sending its changes one request at a time costs
// what a batch of them would.

import type { ChartDocument } from '../model';
import type { DocumentPath, MemberChange } from './draft';

export const HISTORY_DEPTH = 100;
// Characters of JSON text, the measure the document limits use.
export const HISTORY_BYTES = 32 * 1024 * 1024;

const store = (doc: ChartDocument): string => JSON.stringify(doc);
const restore = (text: string): ChartDocument => JSON.parse(text) as ChartDocument;

// A member a step changed, as kept: its path and its new value's JSON text,
// null for a member removed (or one JSON does not keep).
type StoredChange = [DocumentPath, string | null];

// The text of the document a run started from and each step's changes; the
// document before step `at` is the start with the changes of the steps
// before it made again. Counted once, however many entries share it.
class StoredRun {
  bytes: number;
  // The history's entries that refer to this run.
  users = 0;
  readonly steps: StoredChange[][] = [];

  constructor(readonly start: string) {
    this.bytes = start.length;
  }

  // Adds a step after the last; answers the bytes it adds.
  add(step: StoredChange[]): number {
    let bytes = 0;
    for (const [path, text] of step) bytes += (text?.length ?? 0) + JSON.stringify(path).length;
    this.steps.push(step);
    this.bytes += bytes;
    return bytes;
  }

  documentAt(at: number): ChartDocument {
    const doc = restore(this.start) as unknown as Record<string, unknown>;
    for (let step = 0; step < at; step++) {
      for (const [path, text] of this.steps[step]) {
        let parent = doc;
        for (const key of path.slice(0, -1)) parent = parent[key] as Record<string, unknown>;
        const key = path[path.length - 1];
        if (text === null) delete parent[key];
        else parent[key] = JSON.parse(text);
      }
    }
    return doc as unknown as ChartDocument;
  }
}

// One step of the history: a document's own text, or a place in a run.
type Entry = string | { run: StoredRun; at: number };

export class ChartHistory {
  private readonly past: Entry[] = [];
  private readonly future: Entry[] = [];
  private bytes = 0;
  // The document this history last handed out or was told the chart holds,
  // with the place in a run it stands for: while the chart still holds that
  // very object, undo and redo keep that place instead of its whole text.
  // Every change of the chart is recorded here, which lets it go.
  private shown: { doc: ChartDocument; entry: Entry } | null = null;

  constructor(
    private readonly depth = HISTORY_DEPTH,
    private readonly maxBytes = HISTORY_BYTES,
  ) {}

  // Called with the document a mutation replaced.
  record(before: ChartDocument): void {
    this.clearFuture();
    this.shown = null;
    this.pushPast(store(before));
  }

  // The steps of a run: `start` is the document the first replaced, `steps`
  // the members each step changed in turn, and `end` the document the last
  // one left, which the chart then holds.
  // A single change is a run of one step.
  recordRun(start: ChartDocument, steps: readonly (readonly MemberChange[])[], end: ChartDocument): void {
    if (!steps.length) return;
    this.clearFuture();
    const stored = steps.map((changes) => changes.map((change): StoredChange => [change.path, change.removed ? null : JSON.stringify(change.value) ?? null]));
    const run = this.runGoingOnFrom(start, stored) ?? new StoredRun(store(start));
    for (const step of stored) {
      const added = run.add(step);
      // A run already held is counted already, but for what it grows by.
      if (run.users > 0) this.bytes += added;
      this.pushPast({ run, at: run.steps.length - 1 });
    }
    this.shown = { doc: end, entry: { run, at: run.steps.length } };
  }

  // The run whose last step left `start` when the chart still holds that
  // very document, which new steps can go on from. A run is not let grow
  // past the history's own bounds: it is kept whole while any of its steps
  // is, and its first steps would outlive their undo steps.
  private runGoingOnFrom(start: ChartDocument, steps: StoredChange[][]): StoredRun | null {
    const shown = this.shown;
    if (shown?.doc !== start || typeof shown.entry === 'string') return null;
    const { run, at } = shown.entry;
    if (at !== run.steps.length || run.steps.length + steps.length > this.depth) return null;
    let bytes = run.bytes;
    for (const step of steps) for (const [path, text] of step) bytes += (text?.length ?? 0) + JSON.stringify(path).length;
    return bytes <= this.maxBytes ? run : null;
  }

  // The document to show instead of `current`, or null when there is none.
  undo(current: ChartDocument): ChartDocument | null {
    const previous = this.past.pop();
    if (previous === undefined) return null;
    const kept = this.entryOf(current);
    this.release(previous);
    this.future.push(kept);
    this.hold(kept);
    this.trim();
    return this.show(previous);
  }

  redo(current: ChartDocument): ChartDocument | null {
    const next = this.future.pop();
    if (next === undefined) return null;
    const kept = this.entryOf(current);
    this.release(next);
    this.pushPast(kept);
    return this.show(next);
  }

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }

  // The text the history holds, undo and redo steps together.
  get storedBytes(): number {
    return this.bytes;
  }

  // The steps the history can undo.
  get undoSteps(): number {
    return this.past.length;
  }

  private entryOf(current: ChartDocument): Entry {
    return this.shown?.doc === current ? this.shown.entry : store(current);
  }

  private show(entry: Entry): ChartDocument {
    const doc = typeof entry === 'string' ? restore(entry) : entry.run.documentAt(entry.at);
    this.shown = typeof entry === 'string' ? null : { doc, entry };
    return doc;
  }

  private clearFuture(): void {
    for (const entry of this.future) this.release(entry);
    this.future.length = 0;
  }

  private hold(entry: Entry): void {
    if (typeof entry === 'string') this.bytes += entry.length;
    else if (entry.run.users++ === 0) this.bytes += entry.run.bytes;
  }

  private release(entry: Entry): void {
    if (typeof entry === 'string') this.bytes -= entry.length;
    else if (--entry.run.users === 0) this.bytes -= entry.run.bytes;
  }

  private pushPast(entry: Entry): void {
    this.past.push(entry);
    this.hold(entry);
    this.trim();
  }

  private trim(): void {
    while (this.past.length > this.depth || (this.bytes > this.maxBytes && this.past.length > 1)) {
      this.release(this.past.shift() as Entry);
    }
  }
}
