// Which characters the bundled faces can draw, read from their cmap tables
// (formats 4 and 12, the ones TrueType and OpenType faces use for Unicode).
// A character no face covers is drawn as an empty box: the defect check
// reports it rather than let a chart go out with boxes for words.

export type GlyphCoverage = (codePoint: number) => boolean;

function cmapRanges(bytes: Uint8Array): [number, number][] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tables = view.getUint16(4);
  let cmap = -1;
  for (let i = 0; i < tables; i++) {
    const record = 12 + i * 16;
    if (view.getUint32(record) === 0x636d6170 /* cmap */) cmap = view.getUint32(record + 8);
  }
  if (cmap < 0) return [];
  const subtables = view.getUint16(cmap + 2);
  let best = -1;
  let bestFormat = 0;
  for (let i = 0; i < subtables; i++) {
    const platform = view.getUint16(cmap + 4 + i * 8);
    const encoding = view.getUint16(cmap + 6 + i * 8);
    const offset = cmap + view.getUint32(cmap + 8 + i * 8);
    const format = view.getUint16(offset);
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (unicode && (format === 12 || (format === 4 && bestFormat !== 12))) {
      best = offset;
      bestFormat = format;
    }
  }
  const ranges: [number, number][] = [];
  if (bestFormat === 12) {
    const groups = view.getUint32(best + 12);
    for (let g = 0; g < groups; g++) {
      const at = best + 16 + g * 12;
      if (view.getUint32(at + 8) !== 0) ranges.push([view.getUint32(at), view.getUint32(at + 4)]);
    }
  } else if (bestFormat === 4) {
    const segments = view.getUint16(best + 6) / 2;
    const ends = best + 14;
    const starts = ends + segments * 2 + 2;
    const deltas = starts + segments * 2;
    const offsets = deltas + segments * 2;
    for (let s = 0; s < segments; s++) {
      const end = view.getUint16(ends + s * 2);
      const start = view.getUint16(starts + s * 2);
      if (start === 0xffff) continue;
      const delta = view.getUint16(deltas + s * 2);
      const rangeOffset = view.getUint16(offsets + s * 2);
      if (rangeOffset === 0) {
        // Every code maps to (code + delta) mod 65536; glyph 0 means none.
        for (let c = start; c <= end; c++) if (((c + delta) & 0xffff) !== 0) ranges.push([c, c]);
        continue;
      }
      for (let c = start; c <= end; c++) {
        const at = offsets + s * 2 + rangeOffset + (c - start) * 2;
        if (at + 2 <= bytes.byteLength && view.getUint16(at) !== 0) ranges.push([c, c]);
      }
    }
  }
  return ranges;
}

export function createGlyphCoverage(faces: Uint8Array[]): GlyphCoverage {
  const covered = new Set<number>();
  const wide: [number, number][] = [];
  for (const face of faces) {
    try {
      for (const [a, b] of cmapRanges(face)) {
        if (b - a > 4096) wide.push([a, b]);
        else for (let c = a; c <= b; c++) covered.add(c);
      }
    } catch {
      // A face we cannot read covers nothing; the others still count.
    }
  }
  return (cp) => covered.has(cp) || wide.some(([a, b]) => cp >= a && cp <= b);
}

// Characters that are never drawn as glyphs: spaces and controls.
export function needsGlyph(cp: number): boolean {
  return cp > 0x20 && !(cp >= 0x7f && cp <= 0xa0) && !(cp >= 0x200b && cp <= 0x200f) && cp !== 0xfeff;
}
