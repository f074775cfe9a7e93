// The rasteriser worker: its own resvg WASM module, the faces the page sent,
// and the PNG encoder. It answers each render with the PNG (its buffer
// transferred, not copied) or with why it failed.

import { initWasm } from '@resvg/resvg-wasm';
import { rasterise } from './chart/rasterise';
import type { RasterReply, RasterRequest } from './chart/raster_client';

const WASM_URL = 'resvg.wasm';

interface WorkerScope {
  onmessage: ((event: MessageEvent<RasterRequest>) => void) | null;
  postMessage(message: RasterReply, transfer: Transferable[]): void;
}
const scope = self as unknown as WorkerScope;

let faces: Uint8Array[] = [];
let wasmReady: Promise<void> | null = null;

// A failed load is forgotten so that the next render tries again.
function loadRasteriser(): Promise<void> {
  if (!wasmReady) {
    wasmReady = initWasm(fetch(WASM_URL));
    wasmReady.catch(() => (wasmReady = null));
  }
  return wasmReady;
}

// A module that trapped once is unusable: its memory may hold a half-made
// object, and wasm-bindgen then refuses later calls as "recursive use of an
// object". Every failure after a trap (the warm-up's included, which has no
// caller to tell) is a failure of the module, so the page draws the image
// again in a fresh worker rather than answering with the module's error.
let moduleTrapped = false;
const BROKEN_MODULE = /recursive use of an object/;

function isModuleFailure(error: unknown): boolean {
  if (error instanceof WebAssembly.RuntimeError) moduleTrapped = true;
  return moduleTrapped || BROKEN_MODULE.test(messageOf(error));
}

function messageOf(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
  return text.trim() || 'unknown error';
}

scope.onmessage = async (event) => {
  const request = event.data;
  if (request.type === 'faces') {
    faces = request.append ? faces.concat(request.faces) : request.faces;
    return;
  }
  // The faces sent before this render are the ones it draws with.
  const fonts = faces;
  try {
    await loadRasteriser();
    // Each band is told as it is drawn: the page counts what an image cost,
    // one it stopped part way included.
    const image = rasterise(request.svg, fonts, request.options, undefined,
      (pixels) => scope.postMessage({ type: 'band', id: request.id, pixels }, []));
    scope.postMessage({ type: 'rendered', id: request.id, ...image }, [image.png.buffer]);
  } catch (error) {
    scope.postMessage({ type: 'failed', id: request.id, message: messageOf(error), trap: isModuleFailure(error) }, []);
  }
};

// Compiled as soon as the worker starts, ahead of the first export, and
// run once on a one-pixel drawing so that the first export does not pay for
// the renderer's and the encoder's first run.
const WARM_UP_SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1" fill="#fff"/></svg>';
loadRasteriser().then(() => rasterise(WARM_UP_SVG, [], { scale: 1 })).catch((error) => isModuleFailure(error));
