// The page's rasteriser bundled with the resvg module it draws with, for the
// tests: initWasm has to reach the very copy of resvg that rasterise calls.
export { initWasm, Resvg } from '@resvg/resvg-wasm';
export { rasterise, WHOLE_PIXELS, BAND_PIXELS } from '../../../web/src/chart/rasterise';
