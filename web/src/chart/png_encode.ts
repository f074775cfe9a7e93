// PNG encoding tuned for charts: large areas of one colour, rows repeating
// the row above. resvg's own encoder spends most of an export compressing
// (about 90 ms of 100 at 2560x1440); this one makes the same pixels in a few
// milliseconds. It writes one deflate block with the fixed Huffman codes and
// only three kinds of match: a run of the row above, a run of the pixel to
// the left, and literals for the rest (antialiased edges and text). The
// image is 8-bit RGBA, unfiltered like resvg's, except rows too long for a
// match to reach the row above: those are written with the Up filter, so
// pixels equal to the ones above are zeros, matched one byte back.

import { makeChunk } from './codec/png_chunks';

// Pixels as resvg renders them: RGBA with colour premultiplied by alpha.
// Exported PNGs hold straight colour, rounded as resvg rounds it. The
// pixels are converted in place: they are the caller's own copy of the
// rendering, and a second one of a large image would cost as much again.
export function straightAlpha(pixels: Uint8Array): Uint8Array {
  // Most charts are opaque throughout: found with one read per pixel.
  const aligned = pixels.byteOffset % 4 === 0 ? pixels : pixels.slice();
  const words = new Uint32Array(aligned.buffer, aligned.byteOffset, aligned.length >>> 2);
  let first = 0;
  while (first < words.length && words[first] >>> 24 === 255) first++;
  for (let i = first * 4 + 3; i < pixels.length; i += 4) {
    const alpha = pixels[i];
    if (alpha === 255) continue;
    if (alpha === 0) {
      pixels[i - 3] = pixels[i - 2] = pixels[i - 1] = 0;
      continue;
    }
    const a = alpha / 255;
    for (let c = i - 3; c < i; c++) pixels[c] = Math.min(255, Math.trunc(pixels[c] / a + 0.5));
  }
  return pixels;
}

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// The longest match deflate has, and the farthest one it can reach back.
const MAX_MATCH = 258;
const MAX_DISTANCE = 32768;

interface FixedCodes {
  literal: Uint32Array; // bit-reversed code of each literal/length symbol 0..287
  literalBits: Uint8Array;
  length: Uint32Array; // for each match length 3..258: code and extra bits, ready to write
  lengthBits: Uint8Array;
}

let fixed: FixedCodes | null = null;

function reverse(code: number, bits: number): number {
  let out = 0;
  for (let i = 0; i < bits; i++) out |= ((code >>> i) & 1) << (bits - 1 - i);
  return out;
}

// Deflate's base values and extra bits of the length and distance symbols.
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];

function fixedCodes(): FixedCodes {
  if (fixed) return fixed;
  const literal = new Uint32Array(288);
  const literalBits = new Uint8Array(288);
  for (let s = 0; s < 288; s++) {
    let code: number;
    let bits: number;
    if (s < 144) [code, bits] = [0x30 + s, 8];
    else if (s < 256) [code, bits] = [0x190 + s - 144, 9];
    else if (s < 280) [code, bits] = [s - 256, 7];
    else [code, bits] = [0xc0 + s - 280, 8];
    literal[s] = reverse(code, bits);
    literalBits[s] = bits;
  }
  const length = new Uint32Array(MAX_MATCH + 1);
  const lengthBits = new Uint8Array(MAX_MATCH + 1);
  for (let n = 3; n <= MAX_MATCH; n++) {
    let k = LENGTH_BASE.length - 1;
    while (LENGTH_BASE[k] > n) k--;
    const symbol = 257 + k;
    length[n] = literal[symbol] | ((n - LENGTH_BASE[k]) << literalBits[symbol]);
    lengthBits[n] = literalBits[symbol] + LENGTH_EXTRA[k];
  }
  fixed = { literal, literalBits, length, lengthBits };
  return fixed;
}

// A distance's code and extra bits, ready to write, and their count.
function distanceCode(distance: number): [number, number] {
  let k = DISTANCE_BASE.length - 1;
  while (DISTANCE_BASE[k] > distance) k--;
  return [reverse(k, 5) | ((distance - DISTANCE_BASE[k]) << 5), 5 + DISTANCE_EXTRA[k]];
}

class BitWriter {
  out: Uint8Array;
  at = 0;
  private bits = 0;
  private count = 0;

  constructor(capacity: number) {
    this.out = new Uint8Array(Math.max(capacity, 1024));
  }

  // Up to 24 bits at a time, least significant first.
  put(value: number, bits: number): void {
    this.bits |= value << this.count;
    this.count += bits;
    if (this.at + 4 > this.out.length) this.grow();
    while (this.count >= 8) {
      this.out[this.at++] = this.bits & 0xff;
      this.bits >>>= 8;
      this.count -= 8;
    }
  }

  flush(): void {
    if (this.count > 0) this.put(0, 8 - this.count);
  }

  private grow(): void {
    const bigger = new Uint8Array(this.out.length * 2);
    bigger.set(this.out);
    this.out = bigger;
  }
}

const ADLER_MOD = 65521;
// PNG's filter type for "the byte above subtracted".
const UP_FILTER = 2;

// The four byte differences a - b (mod 256) of two words, each byte apart
// from the others: equal results mean equal Up-filtered pixels.
function upDifference(a: number, b: number): number {
  return ((a | 0x80808080) - (b & 0x7f7f7f7f)) ^ ((a ^ ~b) & 0x80808080);
}

// The Adler-32 of the unfiltered rows, kept one row at a time: a row adds its
// byte sum to a and, to b, its length times a plus its bytes weighted by
// their distance from the row's end. A pixel equal to the one above it adds
// the same to both sums as that one did, so a row's sums are the row
// above's corrected by the pixels that differ: a chart costs little to check.
class RowAdler {
  private a = 1;
  private b = 0;
  private sum = 0;
  private weighted = 0;

  pixels: Uint8Array = new Uint8Array(0);

  constructor(private readonly rowBytes: number) {}

  // The rows the next calls read, numbered from the start of `pixels`.
  read(pixels: Uint8Array): void {
    this.pixels = pixels;
  }

  // Sums are reduced every 3800 bytes, before b can pass 2^31 and leave the
  // engine's fast integer arithmetic.
  wholeRow(y: number): void {
    let a = 0;
    let b = 0;
    const end = (y + 1) * this.rowBytes;
    for (let i = y * this.rowBytes; i < end; ) {
      const stop = Math.min(end, i + 3800);
      for (; i < stop; i++) {
        a += this.pixels[i];
        b += a;
      }
      a %= ADLER_MOD;
      b %= ADLER_MOD;
    }
    this.sum = a;
    this.weighted = b;
  }

  // Pixels x .. x + count - 1 of the row starting at byte `start`, which
  // differ from the ones above them.
  changed(start: number, x: number, count: number): void {
    const pixels = this.pixels;
    let sum = this.sum;
    let weighted = this.weighted;
    for (let k = 4 * x, end = 4 * (x + count); k < end; k++) {
      const d = pixels[start + k] - pixels[start + k - this.rowBytes];
      sum += d;
      weighted += (this.rowBytes - k) * d;
      if ((k & 255) === 255) {
        sum %= ADLER_MOD;
        weighted %= ADLER_MOD;
      }
    }
    this.sum = ((sum % ADLER_MOD) + ADLER_MOD) % ADLER_MOD;
    this.weighted = ((weighted % ADLER_MOD) + ADLER_MOD) % ADLER_MOD;
  }

  // A row written with the Up filter: its bytes are the differences from
  // the row above, zero where a pixel repeats the one above, so only the
  // pixels that differ add to its sums. Its filter byte, 2, comes first.
  startUpRow(): void {
    this.sum = UP_FILTER;
    this.weighted = (UP_FILTER * (this.rowBytes + 1)) % ADLER_MOD;
  }

  // Pixels x .. x + count - 1 of an Up-filtered row starting at byte `start`.
  upChanged(start: number, x: number, count: number): void {
    const pixels = this.pixels;
    let sum = this.sum;
    let weighted = this.weighted;
    for (let k = 4 * x, end = 4 * (x + count); k < end; k++) {
      const d = (pixels[start + k] - pixels[start + k - this.rowBytes]) & 0xff;
      sum += d;
      weighted += (this.rowBytes - k) * d;
      if ((k & 63) === 63) {
        sum %= ADLER_MOD;
        weighted %= ADLER_MOD;
      }
    }
    this.sum = sum % ADLER_MOD;
    this.weighted = weighted % ADLER_MOD;
  }

  // The row's filter byte comes first: the row is one byte longer. Its
  // weight in b is the row's length; an Up filter byte is in the row's sums
  // already, and filter byte 0 adds nothing.
  endRow(): void {
    this.b = (this.b + (((this.rowBytes + 1) % ADLER_MOD) * this.a) % ADLER_MOD + this.weighted) % ADLER_MOD;
    this.a = (this.a + this.sum) % ADLER_MOD;
  }

  value(): number {
    return ((this.b << 16) | this.a) >>> 0;
  }
}

// A match of any length of at least 3; split so no piece is shorter.
function writeMatch(writer: BitWriter, length: Uint32Array, lengthBits: Uint8Array, total: number, code: number, bits: number): void {
  while (total > 0) {
    let n = total > MAX_MATCH ? MAX_MATCH : total;
    if (total - n > 0 && total - n < 3) n -= 3;
    writer.put(length[n], lengthBits[n]);
    writer.put(code, bits);
    total -= n;
  }
}

// The zlib stream of the unfiltered image rows (each a filter byte 0 and the
// row's RGBA bytes), written a band of rows at a time: the stream is the
// same however the rows are split, so an image drawn in bands is encoded
// without its whole pixels ever being held at once.
class RowDeflater {
  private readonly writer: BitWriter;
  private readonly rowBytes: number;
  private readonly reachAbove: boolean;
  private readonly aboveCode: number;
  private readonly aboveBits: number;
  private readonly leftCode: number;
  private readonly leftBits: number;
  private readonly previousByteCode: number;
  private readonly previousByteBits: number;
  private readonly check: RowAdler;
  // Bytes that repeat the row above, not yet written; it may run on into the
  // next row through its filter byte, and into the next band.
  private pendingAbove = 0;
  private y = 0;
  // The last row of the band before, which the next band's first row is
  // matched against.
  private lastRow: Uint8Array | null = null;

  constructor(private readonly width: number, private readonly height: number) {
    this.rowBytes = width * 4;
    this.writer = new BitWriter(((width * height * 4) >>> 4) + 1024);
    const above = this.rowBytes + 1; // the same byte one row up, filter byte included
    this.reachAbove = above <= MAX_DISTANCE;
    [this.aboveCode, this.aboveBits] = this.reachAbove ? distanceCode(above) : [0, 0];
    [this.leftCode, this.leftBits] = distanceCode(4);
    [this.previousByteCode, this.previousByteBits] = distanceCode(1);
    this.check = new RowAdler(this.rowBytes);
    const writer = this.writer;
    writer.put(0x78, 8); // zlib: deflate, 32 KB window
    writer.put(0x01, 8); // no dictionary, fastest level; header check passes
    writer.put(1, 1); // final block
    writer.put(1, 2); // fixed Huffman codes
  }

  get rowsWritten(): number {
    return this.y;
  }

  // Whole rows of the image, top to bottom.
  rows(band: Uint8Array): void {
    const { width, rowBytes, reachAbove } = this;
    const count = band.length / rowBytes;
    if (!Number.isInteger(count) || this.y + count > this.height) throw new Error('pixel buffer does not match the image size');
    if (count === 0) return;
    // The band's first row is matched against, or filtered by, the row
    // above it: the band is read with that row in front. The rows are read
    // as 32-bit words, so a band not on a 4-byte boundary is copied too.
    let pixels = band;
    let first = 0;
    if (this.lastRow) {
      pixels = new Uint8Array(rowBytes + band.length);
      pixels.set(this.lastRow);
      pixels.set(band, rowBytes);
      first = 1;
    } else if (band.byteOffset % 4 !== 0) {
      pixels = band.slice();
    }
    const { literal, literalBits, length, lengthBits } = fixedCodes();
    const writer = this.writer;
    const { aboveCode, aboveBits, leftCode, leftBits } = this;
    const words = new Uint32Array(pixels.buffer, pixels.byteOffset, pixels.length >>> 2);
    const literalByte = (byte: number) => writer.put(literal[byte], literalBits[byte]);
    const match = (total: number, code: number, bits: number) => writeMatch(writer, length, lengthBits, total, code, bits);
    const literalPixel = (i: number) => {
      const at = i * 4;
      literalByte(pixels[at]);
      literalByte(pixels[at + 1]);
      literalByte(pixels[at + 2]);
      literalByte(pixels[at + 3]);
    };

    let pendingAbove = this.pendingAbove;
    const check = this.check;
    check.read(pixels);
    for (let r = first; r < first + count; r++, this.y++) {
      const row = r * width;
      const start = r * rowBytes;
      if (this.y > 0 && !reachAbove) {
        this.upRow(words, row, start);
        continue;
      }
      const hasAbove = this.y > 0;
      if (!hasAbove) check.wholeRow(r);
      if (hasAbove) pendingAbove += 1;
      else literalByte(0);
      let x = 0;
      while (x < width) {
        const i = row + x;
        if (hasAbove && words[i] === words[i - width]) {
          let n = 1;
          while (x + n < width && words[i + n] === words[i + n - width]) n++;
          pendingAbove += 4 * n;
          x += n;
          continue;
        }
        if (pendingAbove > 0) {
          // A lone filter byte is shorter than any match.
          if (pendingAbove < 3) literalByte(0);
          else match(pendingAbove, aboveCode, aboveBits);
          pendingAbove = 0;
        }
        if (x > 0 && words[i] === words[i - 1]) {
          let n = 1;
          while (x + n < width && words[i + n] === words[i + n - 1] && !(hasAbove && words[i + n] === words[i + n - width])) n++;
          match(4 * n, leftCode, leftBits);
          if (hasAbove) check.changed(start, x, n);
          x += n;
          continue;
        }
        literalPixel(i);
        if (hasAbove) check.changed(start, x, 1);
        x++;
      }
      check.endRow();
    }
    this.pendingAbove = pendingAbove;
    this.lastRow = pixels.slice(pixels.length - rowBytes);
  }

  // A row too long to reach the row above, written with the Up filter:
  // pixels that repeat the one above are zero bytes, each run of them
  // matched one byte back (after one literal zero when the byte before is
  // not one); a run of equal differences is matched a pixel back.
  private upRow(words: Uint32Array, row: number, start: number): void {
    const { width, writer, check, previousByteCode, previousByteBits, leftCode, leftBits } = this;
    const { literal, literalBits, length, lengthBits } = fixedCodes();
    const pixels = check.pixels;
    const literalByte = (byte: number) => writer.put(literal[byte], literalBits[byte]);
    const match = (total: number, code: number, bits: number) => writeMatch(writer, length, lengthBits, total, code, bits);
    literalByte(UP_FILTER);
    check.startUpRow();
    let lastByte: number = UP_FILTER;
    let x = 0;
    while (x < width) {
      const i = row + x;
      if (words[i] === words[i - width]) {
        let n = 1;
        while (x + n < width && words[i + n] === words[i + n - width]) n++;
        if (lastByte === 0) match(4 * n, previousByteCode, previousByteBits);
        else {
          literalByte(0);
          match(4 * n - 1, previousByteCode, previousByteBits);
        }
        lastByte = 0;
        x += n;
        continue;
      }
      const difference = upDifference(words[i], words[i - width]);
      let n = 1;
      if (x > 0 && difference === upDifference(words[i - 1], words[i - 1 - width])) {
        while (x + n < width && words[i + n] !== words[i + n - width] && upDifference(words[i + n], words[i + n - width]) === difference) n++;
        match(4 * n, leftCode, leftBits);
      } else {
        const at = start + 4 * x;
        for (let c = 0; c < 4; c++) literalByte((pixels[at + c] - pixels[at + c - this.rowBytes]) & 0xff);
      }
      check.upChanged(start, x, n);
      const end = start + 4 * (x + n) - 1;
      lastByte = (pixels[end] - pixels[end - this.rowBytes]) & 0xff;
      x += n;
    }
    check.endRow();
  }

  // The whole stream, once every row has been written.
  end(): Uint8Array {
    if (this.y !== this.height) throw new Error('pixel buffer does not match the image size');
    const { literal, literalBits, length, lengthBits } = fixedCodes();
    const writer = this.writer;
    if (this.pendingAbove > 0) {
      if (this.pendingAbove < 3) writer.put(literal[0], literalBits[0]);
      else writeMatch(writer, length, lengthBits, this.pendingAbove, this.aboveCode, this.aboveBits);
    }
    writer.put(literal[256], literalBits[256]); // end of block
    writer.flush();
    const sum = this.check.value();
    for (const shift of [24, 16, 8, 0]) writer.put((sum >>> shift) & 0xff, 8);
    return writer.out.subarray(0, writer.at);
  }
}

function pngOf(width: number, height: number, idat: Uint8Array): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA, deflate, no filter method, no interlace
  const parts = [new Uint8Array(SIGNATURE), makeChunk('IHDR', header), makeChunk('IDAT', idat), makeChunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// A PNG of straight-alpha RGBA pixels (width x height x 4 bytes): the whole
// image as one band.
export function encodePng(pixels: Uint8Array, width: number, height: number): Uint8Array {
  const png = new PngBands(width, height);
  png.add(pixels);
  return png.end();
}

// A PNG written a band of rows at a time, top to bottom: the same bytes as
// encodePng of the whole image.
export class PngBands {
  private readonly deflater: RowDeflater;

  constructor(private readonly width: number, private readonly height: number) {
    this.deflater = new RowDeflater(width, height);
  }

  // Whole rows of straight-alpha RGBA pixels.
  add(rows: Uint8Array): void {
    this.deflater.rows(rows);
  }

  get rowsAdded(): number {
    return this.deflater.rowsWritten;
  }

  end(): Uint8Array {
    return pngOf(this.width, this.height, this.deflater.end());
  }
}
