// The engine inside the chart page: the bundled fonts registered with the
// web view (so measureText and the on-screen SVG use the same faces as the
// exporter), the canvas measurer, and PNG export through resvg's WASM build.

import { initWasm, Resvg } from '@resvg/resvg-wasm';
import { createCanvasMeasurer, FALLBACK_FAMILY, type TextMeasurer } from './measure';
import type { ChartDocument } from './model';
import { renderChart } from './index';

const FONT_URLS = {
  regular: 'fonts/Carlito-Regular.ttf',
  bold: 'fonts/Carlito-Bold.ttf',
  cjk: 'fonts/DroidSansFallbackFull.ttf',
};
const WASM_URL = 'resvg.wasm';

let fontBytes: Promise<Uint8Array[]> | null = null;
let wasmReady: Promise<void> | null = null;
let measurer: TextMeasurer | null = null;

async function fetchBytes(url: string): Promise<Uint8Array<ArrayBuffer>> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`could not load ${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// Registers the fonts with the document; resolves when they are usable.
export function loadChartFonts(): Promise<Uint8Array[]> {
  if (!fontBytes) {
    fontBytes = (async () => {
      const [regular, bold, cjk] = await Promise.all([fetchBytes(FONT_URLS.regular), fetchBytes(FONT_URLS.bold), fetchBytes(FONT_URLS.cjk)]);
      const faces = [
        new FontFace('Carlito', regular, { weight: '400' }),
        new FontFace('Carlito', bold, { weight: '700' }),
        new FontFace(FALLBACK_FAMILY, cjk, { weight: '400' }),
        new FontFace(FALLBACK_FAMILY, cjk, { weight: '700' }),
      ];
      await Promise.all(faces.map((f) => f.load()));
      for (const f of faces) document.fonts.add(f);
      // Widths measured before the faces arrived came from another font.
      measurer = null;
      return [regular, bold, cjk];
    })();
    fontBytes.catch(() => (fontBytes = null));
  }
  return fontBytes;
}

export function pageMeasurer(): TextMeasurer {
  if (!measurer) {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2D canvas for text measurement');
    measurer = createCanvasMeasurer(context);
  }
  return measurer;
}

export interface PngOptions {
  scale?: number;
  background?: string | null;
  width?: number | null; // both given: the image is drawn at this canvas size
  height?: number | null;
}

export interface PngResult {
  png: Uint8Array;
  width: number;
  height: number;
  svg: string;
}

// Fetches and compiles resvg's WASM module once per page; a failure is
// forgotten so that the next export tries again.
function loadRasteriser(): Promise<void> {
  if (!wasmReady) {
    wasmReady = initWasm(fetch(WASM_URL));
    wasmReady.catch(() => (wasmReady = null));
  }
  return wasmReady;
}

// Compiles the rasteriser ahead of the first export (2.5 MB of WASM took
// about 400 ms when the first export paid for it). Failures are left to the
// export that needs it.
export function prepareRasteriser(): void {
  loadRasteriser().catch(() => undefined);
}

export async function renderPng(doc: ChartDocument, options: PngOptions = {}): Promise<PngResult> {
  const fonts = await loadChartFonts();
  await loadRasteriser();
  let sized = doc;
  if (options.width && options.height && options.width > 0 && options.height > 0)
    sized = { ...doc, canvas: { width: options.width, height: options.height } };
  const { svg } = renderChart(sized, pageMeasurer());
  return rasterise(svg, fonts, options);
}

export function rasterise(svg: string, fonts: Uint8Array[], options: PngOptions): PngResult {
  const scale = options.scale && options.scale > 0 ? options.scale : 2;
  const resvg = new Resvg(svg, {
    font: { fontBuffers: fonts, defaultFontFamily: 'Carlito' },
    fitTo: { mode: 'zoom', value: scale },
    ...(options.background ? { background: options.background } : {}),
  });
  try {
    const image = resvg.render();
    const result = { png: image.asPng(), width: image.width, height: image.height, svg };
    image.free();
    return result;
  } finally {
    resvg.free();
  }
}
