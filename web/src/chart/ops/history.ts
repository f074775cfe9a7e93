// Undo and redo for the chart page: each mutation keeps the document it
// replaced. Documents are stored as JSON copies so a later edit of the live
// document can never reach into the history.

import type { ChartDocument } from '../model';

export const HISTORY_DEPTH = 100;

const copy = (doc: ChartDocument): ChartDocument => JSON.parse(JSON.stringify(doc)) as ChartDocument;

export class ChartHistory {
  private readonly past: ChartDocument[] = [];
  private readonly future: ChartDocument[] = [];

  constructor(private readonly depth = HISTORY_DEPTH) {}

  // Called with the document a mutation replaced.
  record(before: ChartDocument): void {
    this.past.push(copy(before));
    if (this.past.length > this.depth) this.past.shift();
    this.future.length = 0;
  }

  // The document to show instead of `current`, or null when there is none.
  undo(current: ChartDocument): ChartDocument | null {
    const previous = this.past.pop();
    if (!previous) return null;
    this.future.push(copy(current));
    return previous;
  }

  redo(current: ChartDocument): ChartDocument | null {
    const next = this.future.pop();
    if (!next) return null;
    this.past.push(copy(current));
    return next;
  }

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }
}
