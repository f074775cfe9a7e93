// The chart window's turns in the Hub's raster budget: each image the page
// draws (exports, saves, the drag-out file and its picture) asks the Hub
// for the pixels it is about to take, waits until they are counted, and
// hands them back once drawn, so the Hub's windows together never draw more
// than the budget at once, however long a draw outlasts its caller's answer.

import { invoke } from '../desktop/bridge';
import { useRasterTurns } from '../chart/page';

export async function takeRasterTurn(pixels: number, requestId: string | null): Promise<() => void> {
  const turnId = await invoke<string>('request_raster_turn', { pixels, requestId });
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    // A window closing meanwhile has handed the pixels back already.
    invoke('end_raster_turn', { turnId }).catch((error) => console.warn('[png] the raster turn was not handed back', error));
  };
}

export function installRasterTurns(): void {
  useRasterTurns(takeRasterTurn);
}
