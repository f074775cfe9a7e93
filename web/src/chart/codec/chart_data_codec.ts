// The chart document inside a chart file's private chunk: the version byte
// 0x01 followed by the zlib stream (RFC 1950) of the document's UTF-8 JSON
// text. The decoder also reads the legacy form, bare JSON text that begins
// with "{" or "[", written before the version byte existed.

export const CHART_DATA_VERSION = 0x01;
// A small chunk can inflate to gigabytes; past this the payload is refused.
export const MAX_INFLATED_CHART_DATA = 64 * 1024 * 1024;

const OPEN_BRACE = 0x7b;
const OPEN_BRACKET = 0x5b;

export class ChartDataError extends Error {}

export async function encodeChartData(doc: unknown): Promise<Uint8Array> {
  const json = JSON.stringify(doc);
  if (json === undefined) throw new ChartDataError('chart data is not JSON');
  // 'deflate' is the zlib format (header and Adler-32), not raw deflate.
  const compressed = await pipe(new TextEncoder().encode(json), new CompressionStream('deflate'), Infinity);
  const payload = new Uint8Array(compressed.length + 1);
  payload[0] = CHART_DATA_VERSION;
  payload.set(compressed, 1);
  return payload;
}

export async function decodeChartData(payload: Uint8Array, inflateLimit = MAX_INFLATED_CHART_DATA): Promise<unknown> {
  if (payload.length === 0) throw new ChartDataError('empty chart data payload');
  const first = payload[0];
  if (first === OPEN_BRACE || first === OPEN_BRACKET) return parseJson(payload, 'failed to parse legacy chart data json: ');
  if (first !== CHART_DATA_VERSION) {
    throw new ChartDataError(`unknown chart data codec version: 0x${first.toString(16).padStart(2, '0')}`);
  }
  let inflated: Uint8Array;
  try {
    inflated = await pipe(payload.subarray(1), new DecompressionStream('deflate'), inflateLimit);
  } catch (error) {
    throw new ChartDataError(`failed to inflate chart data: ${describe(error)}`);
  }
  return parseJson(inflated, 'failed to parse chart data json: ');
}

function parseJson(bytes: Uint8Array, prefix: string): unknown {
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch (error) {
    throw new ChartDataError(prefix + describe(error));
  }
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Runs bytes through a compression transform, stopping past `limit` output bytes.
async function pipe(input: Uint8Array, transform: CompressionStream | DecompressionStream, limit: number): Promise<Uint8Array> {
  const writer = transform.writable.getWriter();
  const writing = writer.write(input as Uint8Array<ArrayBuffer>).then(() => writer.close());
  // A failed stream rejects the write too; the reader reports that failure.
  writing.catch(() => {});
  const reader = transform.readable.getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      await reader.cancel().catch(() => {});
      throw new ChartDataError('inflated chart data exceeds 64 MiB');
    }
    parts.push(value);
  }
  await writing;
  const out = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}
