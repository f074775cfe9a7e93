// The chart window's turns in the Hub's raster budget: each image the page
// draws (exports, saves, the drag-out file and its picture) asks the Hub
// for the pixels it is about to take, waits until they are counted, and
// hands them back once drawn, so the Hub's windows together never draw more
// than the budget at once. An image drawn for a Hub request is stopped when
// the Hub says that request has ended unanswered (timed out, its client
// gone): nobody waits for it, and its pixels go back at once.

import { invoke, listen } from '../desktop/bridge';
import { useRasterTurns } from '../chart/page';
import { rasterWork, type RasterTurn } from '../chart/raster_client';

const REQUEST_ENDED_EVENT = 'quillframe:mcp-request-ended';

// The images being drawn for Hub requests, by request id.
const drawingFor = new Map<string, AbortController>();
// The last few requests the Hub said had ended: its word may come before
// the page has read the answer that granted the turn.
const endedRequests: string[] = [];
const ENDED_KEPT = 32;

export async function takeRasterTurn(pixels: number, requestId: string | null): Promise<RasterTurn> {
  const turnId = await invoke<string>('request_raster_turn', { pixels, requestId });
  const controller = requestId ? new AbortController() : null;
  if (requestId && controller) {
    if (endedRequests.includes(requestId)) controller.abort();
    else drawingFor.set(requestId, controller);
  }
  let ended = false;
  return {
    ended: controller?.signal ?? null,
    end: () => {
      if (ended) return;
      ended = true;
      if (requestId && drawingFor.get(requestId) === controller) drawingFor.delete(requestId);
      // A window closing meanwhile has handed the pixels back already.
      invoke('end_raster_turn', { turnId }).catch((error) => console.warn('[png] the raster turn was not handed back', error));
    },
  };
}

export function installRasterTurns(): void {
  useRasterTurns(takeRasterTurn);
  listen<{ requestId?: unknown }>(REQUEST_ENDED_EVENT, ({ payload }) => {
    const requestId = payload?.requestId;
    if (typeof requestId !== 'string') return;
    endedRequests.push(requestId);
    if (endedRequests.length > ENDED_KEPT) endedRequests.shift();
    drawingFor.get(requestId)?.abort();
  });
  // What the page has drawn, for the end-to-end tests (read through the
  // developer route): they count the work an image cost, not its time.
  Object.defineProperty(window, '__quillframeRasterWork', { get: () => ({ ...rasterWork }), configurable: true });
}
