// The chart document as the page keeps it: whatever arrives (boot payload,
// chart file, remote apply) is migrated to the engine's current model and
// validated before it replaces the document.

import { defaultChartDocument, migrateChartDocument, validateChartDocument, type ChartDocument } from '../chart/index';
import { documentLimitError } from '../chart/limits';

export type { ChartDocument };
export { defaultChartDocument };

// The document, or the reason it cannot be used. Its cost is measured before
// migration copies it; `tooLarge` marks that refusal.
export function acceptChartDocument(value: unknown): { doc: ChartDocument } | { error: string; tooLarge?: true } {
  const tooLarge = documentLimitError(value);
  if (tooLarge) return { error: tooLarge, tooLarge: true };
  let doc: ChartDocument;
  try {
    doc = migrateChartDocument(value);
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
  const validation = validateChartDocument(doc);
  return validation.ok ? { doc } : { error: validation.error };
}

// RFC 7386 merge patch: objects merge member by member, null removes, any
// other value replaces.
export function mergePatch(target: unknown, patch: unknown): unknown {
  if (typeof patch !== 'object' || patch === null || Array.isArray(patch)) return patch;
  const base: Record<string, unknown> =
    typeof target === 'object' && target !== null && !Array.isArray(target) ? { ...(target as Record<string, unknown>) } : {};
  for (const [key, value] of Object.entries(patch as Record<string, unknown>)) {
    if (value === null) delete base[key];
    else base[key] = mergePatch(base[key], value);
  }
  return base;
}
