// Stands in for the page's rasteriser (a worker running resvg): it keeps the
// markup each image was asked for in `globalThis.rasterisedMarkup` (the test
// and the bundled page hold separate copies of this module) and hands back a
// one-pixel image.
export class Rasteriser {
  prepare() {}

  async render(svg) {
    (globalThis.rasterisedMarkup ??= []).push(svg);
    return { png: new Uint8Array([137, 80, 78, 71]), width: 1, height: 1 };
  }
}
