// The moment after which the page leaves a request from the shell alone. The
// shell stops waiting for an answer at its own limit and tells its caller
// the request timed out; a change the page made after that would land
// unannounced, and a caller that sends the request again would get it
// twice. So each request carries a deadline a little before that limit, and
// the page neither starts a request past it nor changes the document or
// writes a file once it has passed.
//
// The deadline is Unix time in milliseconds on the system clock, which the
// shell and this page read alike (Date.now() here): a request that waited
// before it reached the page (a busy page takes its events late) is judged
// by the time it was sent, not the time it arrived. On receipt the deadline
// is also pinned to the page's monotonic clock, so a system clock set back
// afterwards cannot stretch it either.

export interface DeadlineClock {
  wall(): number; // Unix time in ms
  monotonic(): number; // ms, never set back
}

const pageClock: DeadlineClock = {
  wall: () => Date.now(),
  monotonic: () => performance.now(),
};

export class RequestDeadline {
  private readonly wallEnd: number | null;
  private readonly monotonicEnd: number;

  // `deadline`: Unix time in ms, or anything else for a request without one
  // (it never expires).
  constructor(deadline: unknown, private readonly clock: DeadlineClock = pageClock) {
    this.wallEnd = typeof deadline === 'number' && Number.isFinite(deadline) ? deadline : null;
    this.monotonicEnd = this.wallEnd === null ? Infinity : clock.monotonic() + (this.wallEnd - clock.wall());
  }

  // False for a request without a deadline: nobody waits for it on a limit.
  get set(): boolean {
    return this.wallEnd !== null;
  }

  // True once the deadline has passed, or would have after `allowanceMs`
  // more (the time the work about to start needs before it can be answered).
  passed(allowanceMs = 0): boolean {
    if (this.wallEnd === null) return false;
    return this.clock.wall() + allowanceMs >= this.wallEnd || this.clock.monotonic() + allowanceMs >= this.monotonicEnd;
  }

  // The answer of `work`, or false should the deadline come first. A
  // request without a deadline waits for its work.
  async within(work: Promise<boolean>): Promise<boolean> {
    if (this.wallEnd === null) return work;
    const left = Math.min(this.wallEnd - this.clock.wall(), this.monotonicEnd - this.clock.monotonic());
    if (left <= 0) return false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const reached = new Promise<boolean>((resolve) => {
      timer = setTimeout(() => resolve(false), left);
    });
    try {
      return await Promise.race([work, reached]);
    } finally {
      clearTimeout(timer);
    }
  }
}

// Thrown where a request finds its deadline passed before it changed
// anything: nothing is answered, the shell has answered it already.
export class DeadlinePassed extends Error {
  constructor() {
    super('the request is past its deadline');
  }
}
