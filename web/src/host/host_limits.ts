// What the page may ask of the shell and of the rasteriser, in the words the
// shell uses for the same limits.

import { fitOpDetails, REPORT_LIMIT_BYTES } from '../chart/ops/answer_size';

// The largest report the shell reads (it refuses larger ones unread): one
// chart document at the page's own limit and the answer around it. The read
// tools cut their longest lists to fit it.
export { REPORT_LIMIT_BYTES };

// An operation's answer as it may be sent. The lists it echoes are cut to
// what the caller can be handed (fitOpDetails). An answer still too large
// for the shell: a change that was made is answered as made, with its
// details left out, and only an answer of a request that changed nothing
// becomes a short refusal, so its caller learns why at once.
export function boundedOpReport(result: Record<string, unknown>, changed = false): Record<string, unknown> {
  const details = result.ok ? fitOpDetails(result.details) : result.details;
  const fitted = details === result.details ? result : { ...result, details };
  const bytes = new TextEncoder().encode(JSON.stringify(fitted)).length;
  if (bytes <= REPORT_LIMIT_BYTES) return fitted;
  const leftOut = `details left out: ${bytes} bytes of JSON (at most ${REPORT_LIMIT_BYTES})`;
  if (result.ok && changed) return { ...fitted, details: changedWithoutDetails(details, leftOut) };
  return {
    requestId: result.requestId,
    ok: false,
    error: `chart op answer is too large to send: ${bytes} bytes of JSON (at most ${REPORT_LIMIT_BYTES})`,
    resizeWidth: null,
    resizeHeight: null,
    details: null,
  };
}

// What is left of a change's details when they cannot be sent: whether it
// was drawn, each step's outcome, and why the rest is missing.
function changedWithoutDetails(details: unknown, leftOut: string): Record<string, unknown> {
  const record = (value: unknown) => (typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {});
  const ready = (value: unknown) => (typeof record(value).ready === 'boolean' ? { ready: record(value).ready } : {});
  const steps = record(details).steps;
  if (!Array.isArray(steps)) return { ...ready(details), note: leftOut };
  return {
    steps: steps.map((step) => {
      const { ok, error, details: own } = record(step);
      return { ok, error: typeof error === 'string' ? error.slice(0, 4096) : null, details: own === null || own === undefined ? null : ready(own) };
    }),
    note: leftOut,
  };
}

// The most pixels one export may have (2^27: every scale from 1 to 8 of a
// 1920 x 1080 canvas). The rasteriser holds the image several times over
// while it draws and encodes it; the Hub refuses larger exports in the same
// words before asking the page.
export const EXPORT_PIXEL_LIMIT = 134_217_728;

// The refusal of an export above the limit, or null when it fits.
export function exportSizeError(canvasWidth: number, canvasHeight: number, scale: number): string | null {
  const width = canvasWidth * scale;
  const height = canvasHeight * scale;
  if (width * height <= EXPORT_PIXEL_LIMIT) return null;
  return `png export too large: ${width} x ${height} pixels (scale ${scale} of a ${canvasWidth} x ${canvasHeight} canvas) is more than the limit of ${EXPORT_PIXEL_LIMIT} pixels`;
}

// The largest scale, in hundredths, at which a canvas stays within the limit.
export function fittingScale(canvasWidth: number, canvasHeight: number): number {
  return Math.floor(Math.sqrt(EXPORT_PIXEL_LIMIT / (canvasWidth * canvasHeight)) * 100) / 100;
}
