// Advance widths a measurer has worked out, kept across builds. Bounded by
// entries, it drops only those used least recently: a build that measures
// more texts than it holds loses its oldest, never all it measured so far
// (a cache emptied whole in the middle of a build measured every name
// again).
// Two generations stand in for a strict recency order, which would move an
// entry on every hit (a third of a named scatter's layout time): entries
// go into the newer, one found in the older moves to the newer, and when
// the newer holds half the bound it becomes the older, the older (what no
// one asked for since the turn before) dropped. So a width asked for again
// within half the bound of other texts is never measured twice.
// Half the bound is twice what the largest builds measure (about 22,000
// texts at 10,000 categories); at some 100 bytes an entry it holds a few MB.
export const WIDTH_CACHE_ENTRIES = 100_000;

export class WidthCache {
  private newer = new Map<string, number>();
  private older = new Map<string, number>();
  private readonly half: number;

  constructor(limit = WIDTH_CACHE_ENTRIES) {
    this.half = Math.max(1, Math.floor(limit / 2));
  }

  get(key: string): number | undefined {
    const width = this.newer.get(key);
    if (width !== undefined) return width;
    const old = this.older.get(key);
    if (old !== undefined) {
      this.older.delete(key);
      this.keep(key, old);
    }
    return old;
  }

  set(key: string, width: number): void {
    this.older.delete(key);
    this.keep(key, width);
  }

  get size(): number {
    return this.newer.size + this.older.size;
  }

  private keep(key: string, width: number): void {
    this.newer.set(key, width);
    if (this.newer.size < this.half) return;
    this.older = this.newer;
    this.newer = new Map();
  }
}
