// Every request from the shell reaches the page twice (an event and a
// fallback script). The first delivery takes the request id and runs it;
// later ones find it taken. A failed run gives the id back so a later
// delivery of the same request can try again.

export const REMEMBERED_REQUESTS = 100;

export class RequestLedger {
  private readonly taken: string[] = [];

  constructor(private readonly capacity = REMEMBERED_REQUESTS) {}

  // True when this delivery should run the request.
  take(requestId: string): boolean {
    if (this.taken.includes(requestId)) return false;
    this.taken.push(requestId);
    if (this.taken.length > this.capacity) this.taken.shift();
    return true;
  }

  giveBack(requestId: string): void {
    const index = this.taken.indexOf(requestId);
    if (index >= 0) this.taken.splice(index, 1);
  }

  has(requestId: string): boolean {
    return this.taken.includes(requestId);
  }
}
