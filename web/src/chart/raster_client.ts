// The page's side of the rasteriser worker. resvg's WASM module can trap
// (an out-of-bounds access under memory pressure) and a trapped module is
// unusable; initWasm runs once per global scope, so the page could never
// recover one of its own. Each module lives in a worker instead: a trap, or
// the worker dying, costs that worker, and the render runs once more in a
// fresh one. The worker keeps the faces it was sent, so their bytes cross
// once per change of the face set rather than once per export.

import type { PngOptions, RasterImage } from './rasterise';

// What the page sends the worker.
export type RasterRequest =
  | { type: 'faces'; faces: Uint8Array[]; append: boolean }
  | { type: 'render'; id: number; svg: string; options: PngOptions };

// What the worker answers a render with; `trap` marks a failure of the
// module itself (a WebAssembly.RuntimeError, or any failure of a module
// that trapped before), not of the input. Before that
// it says each part it has drawn, with its pixels: each band of a large
// image, the whole of a small one.
export type RasterReply =
  | { type: 'band'; id: number; pixels: number }
  | { type: 'rendered'; id: number; png: Uint8Array; width: number; height: number }
  | { type: 'failed'; id: number; message: string; trap: boolean };

// The part of a Worker the rasteriser uses (a fake in tests).
export interface RasterWorker {
  postMessage(message: RasterRequest): void;
  terminate(): void;
  onmessage: ((event: { data: RasterReply }) => void) | null;
  onerror: ((event: { message?: string; preventDefault?: () => void }) => void) | null;
}

// A turn in the Hub's budget: `end` hands its pixels back once the raster
// has ended; `ended` is aborted when the request the image is drawn for has
// ended (answered 408, its client gone), so nobody waits for the image.
export interface RasterTurn {
  end: () => void;
  ended: AbortSignal | null;
}

// Waits for the pixels an image is about to take to be counted in the
// Hub's budget; resolves with the turn once they are, and rejects when the
// turn is refused (nothing is drawn then).
export type TakeRasterTurn = () => Promise<RasterTurn>;

// A render given up because its request ended: nothing is reported for it.
export class RasterRequestEnded extends Error {
  constructor() {
    super('the image was not finished: its request has ended');
  }
}

// What the page's rasters have drawn since it loaded: a large image counts
// each band, a small one counts once. Counted as the worker says each part
// is drawn, so an image stopped part way counts what it drew.
export const rasterWork = { bands: 0, pixels: 0 };

type Outcome = { image: RasterImage } | { message: string; fatal: boolean } | { message: string; silent: true } | { ended: true };

interface LiveWorker {
  worker: RasterWorker;
  // The faces this worker holds, in the order it was sent them.
  faces: Uint8Array[];
  pending: { id: number; settle: (outcome: Outcome) => void } | null;
}

const WORKER_DIED = 'the rasteriser stopped';
const WORKER_SILENT = 'the rasteriser did not answer';
// A module that loops instead of trapping would hold every later export of
// the window behind it. Under the Hub's wait for a page's answer (45 s), so
// the caller learns why.
export const RENDER_LIMIT_MS = 40_000;
// A WebAssembly memory only grows, and the bands of a large image wait in the
// worker's heap for a collection: after an image of more pixels than this
// the worker would keep that memory for the rest of the page's life, so it
// is ended and the next export starts a fresh one (about 8 MP: a 1920 x 1080
// canvas at scale 2 keeps its worker).
export const RECYCLE_PIXELS = 8_388_608;

export class Rasteriser {
  private live: LiveWorker | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private nextId = 1;

  constructor(
    private readonly spawn: () => RasterWorker,
    private readonly limitMs = RENDER_LIMIT_MS,
    private readonly recyclePixels = RECYCLE_PIXELS,
  ) {}

  // Starts a worker (it compiles the module at once) and hands it the faces
  // known so far, ahead of the first export.
  prepare(faces: Uint8Array[] | null = null): void {
    const live = this.current();
    if (faces) this.sendFaces(live, faces);
  }

  // Renders one SVG; renders run one at a time, in the order asked. The
  // turn is taken when the render's own comes, so a page holds pixels only
  // for the image it is drawing, and given back once the worker has let go
  // of the image: answered, failed, ended when it hung, or ended because
  // its request did.
  render(svg: string, faces: Uint8Array[], options: PngOptions, takeTurn?: TakeRasterTurn): Promise<RasterImage> {
    const run = this.queue.then(async () => {
      const turn = takeTurn ? await takeTurn() : null;
      try {
        return await this.renderNow(svg, faces, options, turn?.ended ?? null);
      } finally {
        turn?.end();
      }
    });
    this.queue = run.catch(() => undefined);
    return run;
  }

  private async renderNow(svg: string, faces: Uint8Array[], options: PngOptions, ended: AbortSignal | null): Promise<RasterImage> {
    let outcome = await this.attempt(svg, faces, options, ended);
    // A bad SVG fails the same way every time; only a broken module is
    // worth a second try, and only in a fresh one. One that hung has used
    // the caller's time already.
    if ('fatal' in outcome && outcome.fatal) {
      this.discard();
      outcome = await this.attempt(svg, faces, options, ended);
    }
    if ('ended' in outcome) throw new RasterRequestEnded();
    // A worker that trapped or hung, on either try, is not kept for the next
    // export, nor one that grew to draw a large image.
    if ('silent' in outcome || ('fatal' in outcome && outcome.fatal)) this.discard();
    if ('image' in outcome && outcome.image.width * outcome.image.height > this.recyclePixels) this.discard();
    if ('image' in outcome) return outcome.image;
    throw new Error(outcome.message);
  }

  // One render in the current worker. A request that ends meanwhile ends
  // the worker with it: the worker draws synchronously and reads no message
  // until its image is done, and only ending it stops the drawing and gives
  // its memory back at once (a fresh worker serves the next image).
  private attempt(svg: string, faces: Uint8Array[], options: PngOptions, ended: AbortSignal | null): Promise<Outcome> {
    if (ended?.aborted) return Promise.resolve({ ended: true });
    const live = this.current();
    this.sendFaces(live, faces);
    return new Promise<Outcome>((resolve) => {
      const id = this.nextId++;
      const stop = () => {
        if (live.pending?.id !== id) return;
        live.pending.settle({ ended: true });
        if (this.live === live) this.discard();
      };
      const timer = setTimeout(() => {
        if (live.pending?.id !== id) return;
        live.pending = null;
        ended?.removeEventListener('abort', stop);
        resolve({ message: WORKER_SILENT, silent: true });
      }, this.limitMs);
      live.pending = {
        id,
        settle: (outcome) => {
          live.pending = null;
          clearTimeout(timer);
          ended?.removeEventListener('abort', stop);
          resolve(outcome);
        },
      };
      ended?.addEventListener('abort', stop, { once: true });
      live.worker.postMessage({ type: 'render', id, svg, options });
    });
  }

  private current(): LiveWorker {
    if (this.live) return this.live;
    const live: LiveWorker = { worker: this.spawn(), faces: [], pending: null };
    live.worker.onmessage = (event) => {
      const reply = event.data;
      const pending = live.pending;
      if (!pending || !reply || reply.id !== pending.id) return;
      if (reply.type === 'band') {
        rasterWork.bands++;
        rasterWork.pixels += reply.pixels;
        return;
      }
      live.pending = null;
      if (reply.type === 'rendered') pending.settle({ image: { png: reply.png, width: reply.width, height: reply.height } });
      else pending.settle({ message: reply.message, fatal: reply.trap });
    };
    live.worker.onerror = (event) => {
      // Reported here; the page's own error handler has nothing to add.
      event.preventDefault?.();
      const pending = live.pending;
      live.pending = null;
      if (this.live === live) this.discard();
      pending?.settle({ message: event.message?.trim() || WORKER_DIED, fatal: true });
    };
    this.live = live;
    return live;
  }

  // Sends what the worker lacks: the new faces when the set only grew (the
  // usual case), the whole set when a face was dropped.
  private sendFaces(live: LiveWorker, faces: Uint8Array[]): void {
    const grew = live.faces.length <= faces.length && live.faces.every((face, i) => faces[i] === face);
    if (grew && live.faces.length === faces.length) return;
    const sent = grew ? faces.slice(live.faces.length) : faces.slice();
    live.worker.postMessage({ type: 'faces', faces: sent, append: grew });
    live.faces = faces.slice();
  }

  private discard(): void {
    const live = this.live;
    if (!live) return;
    this.live = null;
    live.worker.onmessage = null;
    live.worker.onerror = null;
    live.worker.terminate();
  }
}
