// SVG to PNG with resvg's WASM build: pure, so the rasteriser worker and the
// Node tools run the same code. The caller has initialised the module.

import { Resvg } from '@resvg/resvg-wasm';
import { DEFAULT_FAMILY } from './fonts';
import { encodePng, PngBands, straightAlpha } from './png_encode';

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

// Up to this many pixels (a 1920 x 1080 canvas at scale 2) an image is drawn
// whole. A larger one is drawn in bands of about BAND_PIXELS, each encoded as
// soon as it is drawn: resvg holds about twice an image's bytes while drawing
// it and its pixels are copied out once more, so an image at the export
// limit (134 megapixels) drawn whole held 1.6 GB of its web process; in bands
// it holds a few hundred MB, and draws no slower.
export const WHOLE_PIXELS = 8_388_608;
export const BAND_PIXELS = 2_097_152;
// resvg draws a band only a row or two high wrongly (seen at scale 1), so no
// band is thinner than this, however wide the image.
const MIN_BAND_ROWS = 64;

export interface Banding {
  whole: number;
  band: number;
}

// resvg draws a group with an opacity, a clip, a mask, a filter or a blend
// in a layer of its own, and its layers fail on some bands (the module
// panics). The chart's markup has none of these (its translucency is
// fill-opacity); a drawing that may have one is drawn whole.
const LAYERED = /\s(?:opacity|clip-path|mask|filter|mix-blend-mode|isolation|style)\s*=/;

type Drawing = InstanceType<typeof Resvg>;

// `drew` hears of each part once it is drawn: each band of a large image,
// the whole of a small one, with its pixels.
export function rasterise(svg: string, fonts: Uint8Array[], options: PngOptions,
  banding: Banding = { whole: WHOLE_PIXELS, band: BAND_PIXELS }, drew: (pixels: number) => void = () => {}): RasterImage {
  const scale = options.scale && options.scale > 0 ? options.scale : 2;
  const resvg = new Resvg(svg, {
    font: { fontBuffers: fonts, defaultFontFamily: DEFAULT_FAMILY },
    fitTo: { mode: 'zoom', value: scale },
    ...(options.background ? { background: options.background } : {}),
  });
  try {
    const width = zoomed(resvg.width, scale);
    const height = zoomed(resvg.height, scale);
    if (width * height <= banding.whole || LAYERED.test(svg)) return drawWhole(resvg, drew);
    const bandRows = Math.max(MIN_BAND_ROWS, Math.floor(banding.band / Math.max(width, 1)));
    return drawInBands(resvg, { width, height }, scale, bandRows, drew) ?? drawWhole(resvg, drew);
  } finally {
    resvg.free();
  }
}

// The pixels resvg gives a side of the drawing at a zoom: it works in single
// precision and rounds to the nearest pixel.
function zoomed(side: number, zoom: number): number {
  return Math.round(Math.fround(Math.fround(side) * Math.fround(zoom)));
}

function drawWhole(resvg: Drawing, drew: (pixels: number) => void): RasterImage {
  const image = resvg.render();
  try {
    drew(image.width * image.height);
    // resvg's own encoder compresses hard and slowly; charts are flat
    // colour, which the chart encoder packs in a fraction of the time.
    return { png: encodePng(straightAlpha(image.pixels), image.width, image.height), width: image.width, height: image.height };
  } finally {
    image.free();
  }
}

// The drawing is parsed once; each band moves its view down to the band's
// rows and draws only those. Nothing to take a view from (an empty drawing
// has no box) answers null, and the drawing is drawn whole.
function drawInBands(resvg: Drawing, size: { width: number; height: number }, zoom: number, bandRows: number,
  drew: (pixels: number) => void): RasterImage | null {
  const view = resvg.getBBox();
  if (!view) return null;
  const canvasWidth = resvg.width;
  const png = new PngBands(size.width, size.height);
  try {
    while (png.rowsAdded < size.height) {
      const top = png.rowsAdded;
      const rows = Math.min(bandRows, size.height - top);
      view.x = 0;
      view.y = top / zoom;
      view.width = canvasWidth;
      view.height = rows / zoom;
      resvg.cropByBBox(view);
      const band = resvg.render();
      try {
        // A band a row short by rounding leaves its last row to the next.
        const drawn = Math.min(rows, band.height);
        if (band.width !== size.width || drawn < 1) throw new Error(`a band of the image was drawn at ${band.width} x ${band.height} pixels, not ${size.width} x ${rows}`);
        const pixels = band.pixels;
        png.add(straightAlpha(band.height === drawn ? pixels : pixels.subarray(0, drawn * size.width * 4)));
        drew(drawn * size.width);
      } finally {
        band.free();
      }
    }
  } finally {
    view.free();
  }
  return { png: png.end(), width: size.width, height: size.height };
}
