// Changes to one chart run one at a time, in the order they arrived. A change
// reads the document, works out the next one and hands it to the shell with
// a few awaited round trips in between; two changes let run side by side
// would both start from the same document and the later one would drop the
// earlier one's work. Run through this queue, each starts from the document
// the previous one left.

export class ChangeQueue {
  private tail: Promise<unknown> = Promise.resolve();
  // Changes queued so far: one that joins work already queued (applies
  // taken together) can tell that nothing was queued after that work.
  queued = 0;

  // Runs `change` once every change queued before it has settled; a failed
  // change does not stop the ones after it.
  run<T>(change: () => T | Promise<T>): Promise<T> {
    this.queued++;
    const result = this.tail.then(change);
    this.tail = result.catch(() => undefined);
    return result;
  }
}
