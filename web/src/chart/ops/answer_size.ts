// How large a read tool's answer may grow. The page sends each answer to
// the shell in one report, which the shell refuses unread past 32 MiB of
// JSON; a chart of 200,000 parts lists more regions than that. Such a list
// is cut to fit, and the answer says how many of its items were left out,
// rather than the whole answer being refused.

// The largest report the shell reads.
export const REPORT_LIMIT_BYTES = 32 * 1024 * 1024;
// Room in a report for what goes round the answer (its request id, status
// and the like).
const ENVELOPE_BYTES = 64 * 1024;

export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

const jsonBytes = (value: unknown) => utf8Length(JSON.stringify(value) ?? 'null');

// The answer with each named list cut, when the whole would pass `limit`
// bytes of JSON, to a first part of it; beside each cut list, under its
// name followed by "LeftOut", how many items it lost. The room left by the
// rest of the answer is shared among the lists in proportion to their
// sizes. An answer that fits is returned as it is.
export function fitLists<T extends Record<string, unknown>>(answer: T, lists: readonly (keyof T & string)[], limit = REPORT_LIMIT_BYTES - ENVELOPE_BYTES): T {
  // Measured whole first: most answers fit, and one text is cheaper to
  // measure than each item apart.
  if (jsonBytes(answer) <= limit) return answer;
  const sizes = new Map<string, number[]>();
  let listed = 0;
  for (const name of lists) {
    // Each item with its comma.
    const items = (answer[name] as unknown[]).map((item) => jsonBytes(item) + 1);
    sizes.set(name, items);
    listed += items.reduce((sum, b) => sum + b, 0);
  }
  const emptied: Record<string, unknown> = { ...answer };
  for (const name of lists) emptied[name] = [];
  // The rest of the answer, with room for the counts.
  const rest = jsonBytes(emptied) + lists.length * 40;
  const room = Math.max(0, limit - rest);
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(answer)) {
    if (!lists.includes(key)) {
      out[key] = value;
      continue;
    }
    const items = sizes.get(key)!;
    const total = items.reduce((sum, b) => sum + b, 0);
    const share = Math.floor((room * total) / listed);
    let kept = 0;
    for (let used = 0; kept < items.length && used + items[kept] <= share; kept++) used += items[kept];
    out[key] = (value as unknown[]).slice(0, kept);
    if (kept < items.length) out[`${key}LeftOut`] = items.length - kept;
  }
  return out as T;
}
