// Chart files: the chart-data codec and the PNG chunk that carries it.

import { decodeChartData, encodeChartData } from './chart_data_codec';
import { embedChartChunk, readChartChunk } from './png_chunks';

export { CHART_DATA_VERSION, ChartDataError, MAX_INFLATED_CHART_DATA, decodeChartData, encodeChartData } from './chart_data_codec';
export { CHART_CHUNK_TYPE, PngChunkError, crc32, embedChartChunk, makeChunk, readChartChunk } from './png_chunks';

// A rendered PNG turned into a chart file carrying `doc`.
export async function writeChartFile(png: Uint8Array, doc: unknown): Promise<Uint8Array> {
  return embedChartChunk(png, await encodeChartData(doc));
}

// The document of a chart file, or null when the PNG carries none.
export async function readChartFile(png: Uint8Array): Promise<unknown | null> {
  const payload = readChartChunk(png);
  return payload === null ? null : decodeChartData(payload);
}

// Bare base64 (no data-URL header), as the native save and export commands take it.
export function toBase64(bytes: Uint8Array): string {
  // The engine's own encoder where it has one: no intermediate string.
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}
