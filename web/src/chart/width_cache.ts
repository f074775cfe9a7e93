// Advance widths a measurer has worked out, kept across builds. Bounded by
// entries, it drops those used least recently, one at a time: a build that
// measures more texts than it holds loses only its oldest, never all it
// measured so far (a cache cleared whole in the middle of a build measured
// every name again). The bound is several times what the largest builds
// measure (about 22,000 texts at 10,000 categories), and at some 100 bytes
// an entry it holds a few MB.
export const WIDTH_CACHE_ENTRIES = 100_000;

export class WidthCache {
  // A Map keeps insertion order: a hit is moved to the end, so the first
  // key is always the least recently used.
  private readonly entries = new Map<string, number>();

  constructor(private readonly limit = WIDTH_CACHE_ENTRIES) {}

  get(key: string): number | undefined {
    const width = this.entries.get(key);
    if (width !== undefined) {
      this.entries.delete(key);
      this.entries.set(key, width);
    }
    return width;
  }

  set(key: string, width: number): void {
    this.entries.set(key, width);
    if (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
  }

  get size(): number {
    return this.entries.size;
  }
}
