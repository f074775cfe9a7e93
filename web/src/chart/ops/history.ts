// Undo and redo for the chart page: each mutation keeps the document it
// replaced. Documents are stored as their JSON text, so a later edit of the
// live document can never reach into the history, and so what a step costs
// is known: a chart with many points can be megabytes, and a hundred copies
// of it would hold hundreds of megabytes per window. The history keeps at
// most HISTORY_DEPTH steps and HISTORY_BYTES of text, undo and redo steps
// together, dropping the oldest undo steps first; the latest step is kept
// whatever its size.

import type { ChartDocument } from '../model';

export const HISTORY_DEPTH = 100;
// Characters of JSON text, the measure the document limits use.
export const HISTORY_BYTES = 32 * 1024 * 1024;

const store = (doc: ChartDocument): string => JSON.stringify(doc);
const restore = (text: string): ChartDocument => JSON.parse(text) as ChartDocument;

export class ChartHistory {
  private readonly past: string[] = [];
  private readonly future: string[] = [];
  private bytes = 0;

  constructor(
    private readonly depth = HISTORY_DEPTH,
    private readonly maxBytes = HISTORY_BYTES,
  ) {}

  // Called with the document a mutation replaced.
  record(before: ChartDocument): void {
    this.recordStored(store(before));
  }

  // What `record` keeps of a document: a run of changes keeps its steps'
  // documents this way until it knows which of its steps stay.
  static stored(doc: ChartDocument): string {
    return store(doc);
  }

  recordStored(text: string): void {
    for (const step of this.future) this.bytes -= step.length;
    this.future.length = 0;
    this.pushPast(text);
  }

  // The document to show instead of `current`, or null when there is none.
  undo(current: ChartDocument): ChartDocument | null {
    const previous = this.past.pop();
    if (previous === undefined) return null;
    this.bytes -= previous.length;
    const text = store(current);
    this.future.push(text);
    this.bytes += text.length;
    this.trim();
    return restore(previous);
  }

  redo(current: ChartDocument): ChartDocument | null {
    const next = this.future.pop();
    if (next === undefined) return null;
    this.bytes -= next.length;
    this.pushPast(store(current));
    return restore(next);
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

  private pushPast(text: string): void {
    this.past.push(text);
    this.bytes += text.length;
    this.trim();
  }

  private trim(): void {
    while (this.past.length > this.depth || (this.bytes > this.maxBytes && this.past.length > 1)) {
      this.bytes -= (this.past.shift() as string).length;
    }
  }
}
