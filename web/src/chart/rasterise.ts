// SVG to PNG with resvg's WASM build: pure, so the rasteriser worker and the
// Node tools run the same code. The caller has initialised the module.

import { Resvg } from '@resvg/resvg-wasm';
import { DEFAULT_FAMILY } from './fonts';
import { encodePng, straightAlpha } from './png_encode';

export interface PngOptions {
  scale?: number;
  background?: string | null;
  width?: number | null; // both given: the image is drawn at this canvas size
  height?: number | null;
}

export interface RasterImage {
  png: Uint8Array;
  width: number;
  height: number;
}

export function rasterise(svg: string, fonts: Uint8Array[], options: PngOptions): RasterImage {
  const scale = options.scale && options.scale > 0 ? options.scale : 2;
  const resvg = new Resvg(svg, {
    font: { fontBuffers: fonts, defaultFontFamily: DEFAULT_FAMILY },
    fitTo: { mode: 'zoom', value: scale },
    ...(options.background ? { background: options.background } : {}),
  });
  try {
    const image = resvg.render();
    // resvg's own encoder compresses hard and slowly; charts are flat
    // colour, which the chart encoder packs in a fraction of the time.
    const result = { png: encodePng(straightAlpha(image.pixels), image.width, image.height), width: image.width, height: image.height };
    image.free();
    return result;
  } finally {
    resvg.free();
  }
}
