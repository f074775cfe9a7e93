// A category name fitted into the room its column or row gives it. A name
// is only of use while a reader can tell which category it is: it wraps at
// word breaks, and where it still does not fit it is shortened after a
// whole word ("Change in / working…"), keeping at least its first word (a
// name of one word at least its first four letters). A name that cannot
// keep that much is left out, never drawn as a fragment ("W…", "FY… / EBIT"),
// and its layout says so. A name whose least form is wider than its room
// is left out after one or two measurements, without being wrapped: a
// bridge of thousands of steps in columns under a pixel wide costs no more
// than its count.

import { clusterCuts, ELLIPSIS, tokenise, type FontSpec, type TextMeasurer } from './measure';

export interface FittedName {
  lines: string[];
  width: number; // the widest line
  truncated: boolean; // shortened, ending in "…"
}

// The fewest letters (clusters) a name of one word keeps before its "…".
export const LEAST_LETTERS = 4;

interface Token {
  text: string;
  newLine: boolean; // the caller's line break comes before it
}

interface Line {
  text: string;
  width: number;
  start: number; // its tokens: [start, end)
  end: number;
}

// The name in at most `maxLines` lines of `maxWidth`, or null where it is
// left out. A blank name is no lines.
export function fitName(text: string, font: FontSpec, maxWidth: number, maxLines: number, m: TextMeasurer): FittedName | null {
  const name = text.trim();
  if (!name) return { lines: [], width: 0, truncated: false };
  if (!(maxWidth > 0) || maxLines < 1) return null;
  const width = (t: string) => m.width(t, font);
  const tokens: Token[] = [];
  name.split('\n').forEach((paragraph, p) => tokenise(paragraph.trim()).forEach((t, k) => tokens.push({ text: t, newLine: p > 0 && k === 0 })));
  const words = tokens.filter((t) => t.text.trim()).length;
  if (words === 1) return fitWord(name, maxWidth, width);

  // Greedy lines; a word that does not fit a line of its own, or that
  // would start a line past the last, ends the name there.
  const lines: Line[] = [];
  let line = '';
  let lineWidth = 0;
  let start = 0;
  let cut = false;
  const close = (end: number) => {
    lines.push({ text: line.trimEnd(), width: lineWidth, start, end });
    [line, lineWidth, start] = ['', 0, end];
    return lines.length === maxLines;
  };
  for (let i = 0; i < tokens.length; ) {
    const fresh = line.trim() === '';
    if (tokens[i].newLine && !fresh) {
      if (close(i)) {
        cut = true;
        break;
      }
      continue;
    }
    const candidate = fresh ? tokens[i].text.trimStart() : line + tokens[i].text;
    if (!candidate.trim()) {
      // Spaces at the start of a line take no room.
      line = '';
      start = ++i;
      continue;
    }
    const w = width(candidate.trimEnd());
    if (w <= maxWidth) {
      [line, lineWidth] = [candidate, w];
      i++;
      continue;
    }
    if (fresh) {
      cut = true;
      break;
    }
    if (close(i)) {
      cut = true;
      break;
    }
  }
  if (!cut) {
    if (line.trim()) close(tokens.length);
    return { lines: lines.map((l) => l.text), width: Math.max(0, ...lines.map((l) => l.width)), truncated: false };
  }

  // "…" after the last whole word that leaves room for it, on the last
  // line that keeps one.
  while (lines.length) {
    const last = lines[lines.length - 1];
    for (let end = last.end; end > last.start; end--) {
      const body = tokens.slice(last.start, end).map((t) => t.text).join('').trim();
      if (!body) break;
      const w = width(body + ELLIPSIS);
      if (w > maxWidth) continue;
      if (!keepsFirstWord(name, tokens, end)) return null;
      lines[lines.length - 1] = { text: body + ELLIPSIS, width: w, start: last.start, end };
      return { lines: lines.map((l) => l.text), width: Math.max(...lines.map((l) => l.width)), truncated: true };
    }
    lines.pop();
  }
  return null;
}

// Whether the first `end` tokens hold the name's first word whole; a name
// of one word written without spaces (Chinese, Thai) keeps at least its
// first four letters.
function keepsFirstWord(name: string, tokens: Token[], end: number): boolean {
  const kept = tokens.slice(0, end).map((t) => t.text).join('').trim();
  if (/\s/.test(name)) return kept.length >= name.split(/\s+/)[0].length;
  return clusterCuts(Array.from(kept)).length - 1 >= Math.min(LEAST_LETTERS, clusterCuts(Array.from(name)).length - 1);
}

// A name of one word: whole, or its longest head of at least four letters
// and "…".
function fitWord(word: string, maxWidth: number, width: (t: string) => number): FittedName | null {
  const whole = width(word);
  if (whole <= maxWidth) return { lines: [word], width: whole, truncated: false };
  const chars = Array.from(word);
  const cuts = clusterCuts(chars);
  const letters = cuts.length - 1;
  if (letters <= LEAST_LETTERS) return null;
  const head = (k: number) => chars.slice(0, cuts[k]).join('').trimEnd() + ELLIPSIS;
  const least = width(head(LEAST_LETTERS));
  if (least > maxWidth) return null;
  let [lo, hi, best] = [LEAST_LETTERS, letters - 1, least];
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    const w = width(head(mid));
    if (w <= maxWidth) [lo, best] = [mid, w];
    else hi = mid - 1;
  }
  return { lines: [head(lo)], width: best, truncated: true };
}
