// Texts shortened for a report or a message. A cut by UTF-16 units can keep
// the first half of a character written as a surrogate pair (an emoji, a
// rare CJK ideograph), and a lone half is no Unicode at all: the shell
// refuses a report that carries one as JSON. So a cut falls between code
// points, one unit short of the limit when the limit splits a pair.

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

// The first `units` UTF-16 units of the text at most, never half a pair.
export function headOf(text: string, units: number): string {
  if (text.length <= units) return text;
  let end = Math.max(0, Math.floor(units));
  if (end > 0 && isHigh(text.charCodeAt(end - 1)) && isLow(text.charCodeAt(end))) end--;
  return text.slice(0, end);
}

// The text in at most `most` units, its end replaced by an ellipsis when it
// is longer; nothing at all when no unit is allowed.
export function shortened(text: string, most: number): string {
  if (text.length <= most) return text;
  return most > 0 ? `${headOf(text, most - 1)}…` : '';
}

// The text with each unpaired surrogate replaced by U+FFFD, as a UTF-8
// encoder would write it; the same text when it has none.
export function wellFormed(text: string): string {
  if (!/[\ud800-\udfff]/.test(text)) return text;
  let out = '';
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (isHigh(unit) && i + 1 < text.length && isLow(text.charCodeAt(i + 1))) {
      i++;
      continue;
    }
    if (isHigh(unit) || isLow(unit)) {
      out += `${text.slice(from, i)}\ufffd`;
      from = i + 1;
    }
  }
  return out + text.slice(from);
}

// A value with every text in it well formed, keys included: copied only
// where a text needed mending, the same value otherwise. A chart file read
// by the page may carry lone halves that no later cut made.
export function wellFormedValue<T>(value: T): T {
  if (typeof value === 'string') return wellFormed(value) as T;
  if (!value || typeof value !== 'object' || ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value;
  if (Array.isArray(value)) {
    let out: unknown[] | null = null;
    for (let i = 0; i < value.length; i++) {
      const mended = wellFormedValue(value[i]);
      if (mended !== value[i]) (out ??= value.slice())[i] = mended;
    }
    return (out ?? value) as T;
  }
  let out: Record<string, unknown> | null = null;
  for (const [key, item] of Object.entries(value)) {
    const [k, v] = [wellFormed(key), wellFormedValue(item)];
    if (k === key && v === item) continue;
    out ??= { ...(value as Record<string, unknown>) };
    if (k !== key) delete out[key];
    out[k] = v;
  }
  return (out ?? value) as T;
}
