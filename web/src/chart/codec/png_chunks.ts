// The private `prIv` chunk of a chart file: inserted directly after IHDR,
// with the standard CRC-32 over type and data. The page writes the whole
// chart file; the native side only checks and stores it.

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
export const CHART_CHUNK_TYPE = 'prIv';

export class PngChunkError extends Error {}

let crcTable: Uint32Array | null = null;

export function crc32(bytes: Uint8Array, crc = 0): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let value = ~crc >>> 0;
  for (let i = 0; i < bytes.length; i++) value = crcTable[(value ^ bytes[i]) & 0xff] ^ (value >>> 8);
  return ~value >>> 0;
}

interface Chunk {
  type: string;
  start: number; // offset of the length field
  end: number; // offset after the CRC
  data: Uint8Array;
}

function chunksOf(png: Uint8Array): Chunk[] {
  if (png.length < SIGNATURE.length || SIGNATURE.some((byte, i) => png[i] !== byte)) {
    throw new PngChunkError('invalid png signature');
  }
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const chunks: Chunk[] = [];
  let offset = SIGNATURE.length;
  while (png.length - offset >= 12) {
    const length = view.getUint32(offset);
    const end = offset + 12 + length;
    if (end > png.length) throw new PngChunkError('png chunk length exceeds file size');
    const type = String.fromCharCode(...png.subarray(offset + 4, offset + 8));
    chunks.push({ type, start: offset, end, data: png.subarray(offset + 8, offset + 8 + length) });
    offset = end;
  }
  return chunks;
}

export function makeChunk(type: string, data: Uint8Array): Uint8Array {
  const chunk = new Uint8Array(data.length + 12);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) chunk[4 + i] = type.charCodeAt(i);
  chunk.set(data, 8);
  view.setUint32(8 + data.length, crc32(chunk.subarray(4, 8 + data.length)));
  return chunk;
}

// The PNG with `payload` as its only chart chunk, directly after IHDR; chart
// chunks already in the image are dropped so a re-export never carries two.
export function embedChartChunk(png: Uint8Array, payload: Uint8Array): Uint8Array {
  const chunks = chunksOf(png);
  if (chunks.length === 0 || chunks[0].type !== 'IHDR') throw new PngChunkError('png does not start with IHDR');
  const chartChunk = makeChunk(CHART_CHUNK_TYPE, payload);
  const kept = chunks.slice(1).filter((chunk) => chunk.type !== CHART_CHUNK_TYPE);
  const size = chunks[0].end + chartChunk.length + kept.reduce((sum, chunk) => sum + chunk.end - chunk.start, 0);
  const out = new Uint8Array(size);
  out.set(png.subarray(0, chunks[0].end), 0);
  out.set(chartChunk, chunks[0].end);
  let offset = chunks[0].end + chartChunk.length;
  for (const chunk of kept) {
    out.set(png.subarray(chunk.start, chunk.end), offset);
    offset += chunk.end - chunk.start;
  }
  return out;
}

// The data of the first chart chunk, or null when the PNG has none.
export function readChartChunk(png: Uint8Array): Uint8Array | null {
  return chunksOf(png).find((chunk) => chunk.type === CHART_CHUNK_TYPE)?.data ?? null;
}
