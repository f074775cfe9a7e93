// How large a read tool's answer may grow. The MCP adapter hands a read's
// report to its client as formatted JSON (two spaces a level, one member a
// line) inside a JSON string inside one JSON-RPC line, three to four times
// the report's compact size; an AI client's context cannot use more than a
// megabyte of it, and the official client refuses a line past 10 MiB and
// drops the connection. So a chart of 100,000 parts cannot list them all:
// its longest lists are cut to fit, measured as the adapter will write
// them, and the answer says how many of their items were left out, rather
// than the whole answer being refused.

// The largest report the shell reads from the page.
export const REPORT_LIMIT_BYTES = 32 * 1024 * 1024;
// The most a read's report may take as the adapter writes it.
export const READ_REPORT_LIMIT_BYTES = 1_048_576;
// Room in that for the line around the report: the JSON-RPC envelope, the
// request's id, the tool result's members and the call's duration.
const MESSAGE_ENVELOPE_BYTES = 16 * 1024;
// What the report itself may take.
export const READ_ANSWER_BYTES = READ_REPORT_LIMIT_BYTES - MESSAGE_ENVELOPE_BYTES;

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

// The bytes of a text written inside a JSON string: quotes, backslashes and
// control characters escaped, everything else as UTF-8. A text written at
// `depth` levels of formatted JSON has each of its lines after the first
// indented by two spaces a level more.
export function writtenLength(text: string, depth = 0): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x20 && c < 0x80) bytes += c === 0x22 || c === 0x5c ? 2 : 1;
    else if (c === 0x0a) bytes += 2 + 2 * depth;
    else if (c < 0x20) bytes += c === 0x08 || c === 0x09 || c === 0x0c || c === 0x0d ? 2 : 6;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

// The bytes a value takes as the adapter writes it, formatted at `depth`.
export function writtenJsonLength(value: unknown, depth = 0): number {
  return writtenLength(JSON.stringify(value, null, 2) ?? 'null', depth);
}

// Each list's items as written, one by one, until they pass `limit`
// together: a list of a million regions is not formatted whole only to
// learn that a few thousand fit.
function measuredItems(list: readonly unknown[], depth: number, limit: number): { sizes: number[]; total: number; complete: boolean } {
  const sizes: number[] = [];
  let total = 0;
  for (const item of list) {
    // The item, its line break and indent before it, and its comma.
    const size = writtenJsonLength(item, depth) + 2 + 2 * depth + 1;
    sizes.push(size);
    total += size;
    if (total > limit) return { sizes, total, complete: false };
  }
  return { sizes, total, complete: true };
}

// The answer with each named list cut, when the whole would pass `limit`
// bytes as written, to a first part of it; beside each cut list, under its
// name followed by "LeftOut", how many items it lost, with those its maker
// already left out (`before`). The room left by the rest of the answer is
// shared among the lists: one that takes no more than an equal share of it
// is kept whole, and what is left goes to the others in proportion to
// their sizes. An answer that fits and
// lost nothing before is returned as it is. The lists are members of
// `answer`, which is written at `depth` (0: the report itself).
export function fitLists<T extends Record<string, unknown>>(answer: T, lists: readonly (keyof T & string)[], before: Partial<Record<string, number>> = {},
  limit = READ_ANSWER_BYTES, depth = 0): T {
  const emptied: Record<string, unknown> = { ...answer };
  for (const name of lists) emptied[name] = [];
  const rest = writtenJsonLength(emptied, depth);
  // What a list's items add to its "[]": its closing bracket on a line of
  // its own; and a count beside a list, at most.
  const listBytes = 3 + 2 * depth;
  // `,` `\n`, the indent, `\"nameLeftOut\": ` and the number.
  const countBytes = (name: string, count: number) => 18 + name.length + 2 * depth + String(count).length;
  const most = (name: string) => (answer[name] as unknown[]).length + (before[name] ?? 0);
  const measured = new Map(lists.map((name) => [name as string, measuredItems(answer[name] as unknown[], depth + 2, limit)]));
  const listed = [...measured.values()].reduce((sum, m) => sum + m.total + (m.sizes.length ? listBytes : 0), 0);
  const complete = [...measured.values()].every((m) => m.complete);
  const counts = lists.reduce((sum, name) => sum + (before[name] ? countBytes(name, before[name]!) : 0), 0);
  const whole = complete && rest + listed + counts <= limit;
  if (whole && !counts) return answer;
  const room = Math.max(0, limit - rest - lists.reduce((sum, name) => sum + listBytes + countBytes(name, most(name)), 0));
  const shares = new Map<string, number>();
  if (!whole) {
    let left = room;
    let open = lists.map((name) => name as string);
    for (;;) {
      const fitting = open.filter((name) => measured.get(name)!.complete && measured.get(name)!.total <= left / open.length);
      if (!fitting.length) {
        const size = open.reduce((sum, name) => sum + measured.get(name)!.total, 0);
        for (const name of open) shares.set(name, Math.floor((left * measured.get(name)!.total) / Math.max(1, size)));
        break;
      }
      for (const name of fitting) {
        shares.set(name, Infinity);
        left -= measured.get(name)!.total;
      }
      open = open.filter((name) => !fitting.includes(name));
    }
  }
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(answer)) {
    if (!lists.includes(key)) {
      out[key] = value;
      continue;
    }
    const list = value as unknown[];
    let kept = list.length;
    if (!whole) {
      const share = shares.get(key)!;
      const { sizes } = measured.get(key)!;
      let used = 0;
      kept = 0;
      while (kept < sizes.length && used + sizes[kept] <= share) used += sizes[kept++];
    }
    out[key] = kept < list.length ? list.slice(0, kept) : list;
    const lost = list.length - kept + (before[key] ?? 0);
    if (lost) out[`${key}LeftOut`] = lost;
  }
  return out as T;
}

// The lists an operation's answer echoes: the chart's text boxes or
// annotations as the change (or a listing) left them. A chart of a hundred
// long boxes echoes megabytes with every step; the count beside a list
// ("count") is the chart's own and says how many there are.
export const ECHOED_LISTS = ['text_boxes', 'annotations'] as const;

const echoedIn = (details: Record<string, unknown>) => ECHOED_LISTS.filter((name) => Array.isArray(details[name]));
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

// Each echoed list replaced by none of its items and, beside it, how many it
// lost, as fitLists writes a list it had no room for.
function countsForLists(details: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(details)) {
    out[key] = value;
    if ((ECHOED_LISTS as readonly string[]).includes(key) && Array.isArray(value) && value.length) {
      out[key] = [];
      out[`${key}LeftOut`] = value.length;
    }
  }
  return out;
}

// An operation's details as they may be answered: the lists they echo, when
// the whole would pass `limit` bytes as the adapter writes it, are cut as a
// read's are, so what was done is still answered as done. In the answer of
// several steps, the lists of the steps before the last go first (counts in
// their place): the last step's lists show the chart as the batch left it.
export function fitOpDetails(details: unknown, limit = READ_ANSWER_BYTES): unknown {
  if (!isRecord(details)) return details;
  const steps = details.steps;
  if (Array.isArray(steps)) {
    const echoes = steps.some((step) => isRecord(step) && isRecord(step.details) && echoedIn(step.details).length);
    if (!echoes || writtenJsonLength(details) <= limit) return details;
    let lastWithLists = steps.length - 1;
    while (!(isRecord(steps[lastWithLists]) && isRecord(steps[lastWithLists].details) && echoedIn(steps[lastWithLists].details).length)) lastWithLists--;
    const counted = steps.map((step, index) =>
      index !== lastWithLists && isRecord(step) && isRecord(step.details) ? { ...step, details: countsForLists(step.details) } : step);
    const last = counted[lastWithLists] as Record<string, unknown>;
    const lastDetails = last.details as Record<string, unknown>;
    // The room the rest leaves the last step's details, which stand three
    // levels down (the answer, its steps, the step).
    const rest = writtenJsonLength({ ...details, steps: counted.map((step, index) => (index === lastWithLists ? { ...last, details: {} } : step)) });
    counted[lastWithLists] = { ...last, details: fitLists(lastDetails, echoedIn(lastDetails), {}, Math.max(0, limit - rest), 3) };
    return { ...details, steps: counted };
  }
  const lists = echoedIn(details);
  return lists.length ? fitLists(details, lists, {}, limit) : details;
}
