// The shape of a chart document as the last release wrote it:
// last_release_default_chart.json is that release's get_chart_data of a new
// chart. Its set_chart_data refuses a version-3 document with a field it
// does not know, and so does any client that checks one strictly.
import { readFileSync } from 'node:fs';

export const lastReleaseDefaultChart = JSON.parse(readFileSync(new URL('./last_release_default_chart.json', import.meta.url), 'utf8'));

// Every member's path in a document, array items folded into one "[]",
// sorted.
export function fieldPaths(value, prefix = '', out = new Set()) {
  if (Array.isArray(value)) for (const item of value) fieldPaths(item, `${prefix}[]`, out);
  else if (value !== null && typeof value === 'object') {
    for (const [key, member] of Object.entries(value)) {
      const path = prefix ? `${prefix}.${key}` : key;
      out.add(path);
      fieldPaths(member, path, out);
    }
  }
  return [...out].sort();
}
