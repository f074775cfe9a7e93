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
  // Most answers are ASCII: a search for anything else is far quicker than
  // counting.
  if (!/[^\x00-\x7f]/.test(text)) return text.length;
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

// How many of the first items of an array, given as its JSON text, take
// no more than `room` bytes, each with its comma: the text is read up to
// there, item by item, at the commas between them.
function itemsWithin(json: string, room: number): number {
  if (json === '[]') return 0;
  let bytes = 0;
  let depth = 0;
  let inString = false;
  let items = 0;
  for (let i = 1; i < json.length; i++) {
    const c = json.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) {
        i++; // an escape: ASCII
        bytes += 2;
        continue;
      }
      if (c === 0x22) inString = false;
    } else if (c === 0x22) inString = true;
    else if (c === 0x5b || c === 0x7b) depth++;
    else if (c === 0x5d || c === 0x7d) depth--;
    if (depth < 0 || (depth === 0 && !inString && c === 0x2c)) {
      // The end of an item: with its comma (or the closing bracket).
      if (bytes + 1 > room) return items;
      bytes += 1;
      items++;
      if (depth < 0) return items;
      continue;
    }
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && (json.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
    if (bytes > room) return items;
  }
  return items;
}

// The answer with each named list cut, when the whole would pass `limit`
// bytes of JSON, to a first part of it; beside each cut list, under its
// name followed by "LeftOut", how many items it lost, with those its maker
// already left out (`before`). The room left by the rest of the answer is
// shared among the lists in proportion to their sizes. An answer that fits
// and lost nothing before is returned as it is.
export function fitLists<T extends Record<string, unknown>>(answer: T, lists: readonly (keyof T & string)[], before: Partial<Record<string, number>> = {},
  limit = REPORT_LIMIT_BYTES - ENVELOPE_BYTES): T {
  // Each list's text, and the rest of the answer with the lists empty:
  // each list's text stands in the answer's in place of its "[]".
  const texts = new Map(lists.map((name) => [name as string, JSON.stringify(answer[name])]));
  const sizes = new Map([...texts].map(([name, text]) => [name, utf8Length(text)]));
  const emptied: Record<string, unknown> = { ...answer };
  for (const name of lists) emptied[name] = [];
  const rest = jsonBytes(emptied);
  const listed = [...sizes.values()].reduce((sum, b) => sum + b - 2, 0);
  const counts = lists.filter((name) => before[name]).length;
  // Each count takes 40 bytes at most.
  const whole = rest + listed + counts * 40 <= limit;
  if (whole && !counts) return answer;
  const room = Math.max(0, limit - rest - lists.length * 40);
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(answer)) {
    if (!lists.includes(key)) {
      out[key] = value;
      continue;
    }
    const list = value as unknown[];
    const kept = whole ? list.length : itemsWithin(texts.get(key)!, Math.floor((room * (sizes.get(key)! - 2)) / Math.max(1, listed)));
    out[key] = kept < list.length ? list.slice(0, kept) : list;
    const lost = list.length - kept + (before[key] ?? 0);
    if (lost) out[`${key}LeftOut`] = lost;
  }
  return out as T;
}
