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

// Entries are filed by font, then by text: a lookup builds no key string,
// which a layout asking thousands of widths would otherwise make as
// garbage each time.
type Generation = { byFont: Map<string, Map<string, number>>; count: number };

const generation = (): Generation => ({ byFont: new Map(), count: 0 });

export class WidthCache {
  private newer = generation();
  private older = generation();
  private readonly half: number;

  constructor(limit = WIDTH_CACHE_ENTRIES) {
    this.half = Math.max(1, Math.floor(limit / 2));
  }

  get(font: string, text: string): number | undefined {
    const width = this.newer.byFont.get(font)?.get(text);
    if (width !== undefined) return width;
    const olderTexts = this.older.byFont.get(font);
    const old = olderTexts?.get(text);
    if (old !== undefined) {
      olderTexts!.delete(text);
      this.older.count--;
      this.keep(font, text, old);
    }
    return old;
  }

  set(font: string, text: string, width: number): void {
    if (this.older.byFont.get(font)?.delete(text)) this.older.count--;
    this.keep(font, text, width);
  }

  get size(): number {
    return this.newer.count + this.older.count;
  }

  private keep(font: string, text: string, width: number): void {
    let texts = this.newer.byFont.get(font);
    if (!texts) this.newer.byFont.set(font, (texts = new Map()));
    if (!texts.has(text)) this.newer.count++;
    texts.set(text, width);
    if (this.newer.count < this.half) return;
    this.older = this.newer;
    this.newer = generation();
  }
}
