// Every request from the shell reaches the page twice (an event and a
// fallback script). The first delivery takes the request id and runs it;
// later ones find it taken. A failed run gives the id back so a later
// delivery of the same request can try again.
//
// A request still waiting or running is never forgotten, however many
// arrive after it: when many are sent at once they wait their turn in the
// chart's queue, and the second delivery of the first may come after a
// hundred others were taken. Once handled, an id is kept among the last 100,
// and for as long as the shell's script may still deliver it.
//
// A stream of applies asks about every id it brings, and a minute of them
// can be thousands: an id is found by its key, never by reading the ids
// handled before it.

export const REMEMBERED_REQUESTS = 100;
// The fallback script tries for 12 s; a minute leaves room for a busy page.
export const REMEMBERED_FOR_MS = 60_000;

export class RequestLedger {
  private readonly running = new Set<string>();
  // When each handled id was answered, oldest first (a Map keeps the order
  // its keys were set in).
  private readonly handled = new Map<string, number>();

  constructor(
    private readonly capacity = REMEMBERED_REQUESTS,
    private readonly keepForMs = REMEMBERED_FOR_MS,
    private readonly now: () => number = () => Date.now(),
  ) {}

  // True when this delivery should run the request.
  take(requestId: string): boolean {
    if (this.has(requestId)) return false;
    this.running.add(requestId);
    return true;
  }

  // The request has been answered.
  finish(requestId: string): void {
    if (!this.running.delete(requestId)) return;
    const now = this.now();
    this.handled.set(requestId, now);
    for (const [oldest, at] of this.handled) {
      if (this.handled.size <= this.capacity || now - at <= this.keepForMs) break;
      this.handled.delete(oldest);
    }
  }

  giveBack(requestId: string): void {
    this.running.delete(requestId);
    this.handled.delete(requestId);
  }

  has(requestId: string): boolean {
    return this.running.has(requestId) || this.handled.has(requestId);
  }
}
