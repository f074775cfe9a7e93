// What the page may ask of the shell and of the rasteriser, in the words the
// shell uses for the same limits.

import { REPORT_LIMIT_BYTES } from '../chart/ops/answer_size';

// The largest report the shell reads (it refuses larger ones unread): one
// chart document at the page's own limit and the answer around it. The read
// tools cut their longest lists to fit it.
export { REPORT_LIMIT_BYTES };

// An operation's answer as it may be sent: one too large for the shell says
// so instead, in a few bytes, so the caller learns why at once.
export function boundedOpReport(result: Record<string, unknown>): Record<string, unknown> {
  const bytes = new TextEncoder().encode(JSON.stringify(result)).length;
  if (bytes <= REPORT_LIMIT_BYTES) return result;
  return {
    requestId: result.requestId,
    ok: false,
    error: `chart op answer is too large to send: ${bytes} bytes of JSON (at most ${REPORT_LIMIT_BYTES})`,
    resizeWidth: null,
    resizeHeight: null,
    details: null,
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
