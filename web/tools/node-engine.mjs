// Loads the chart engine in Node: bundles web/src/chart with esbuild into a
// temporary module, and builds the harfbuzz measurer and resvg renderer on
// the same font files the page bundles. Used by the tests, the gallery and
// the benchmarks.
import { buildSync } from 'esbuild';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as hb from 'harfbuzzjs';
import { Resvg } from '@resvg/resvg-js';
import { FONT_FACES, FONT_PATHS } from './fonts.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export async function loadEngine() {
  // Inside the repository so the bundle's bare imports resolve to node_modules.
  const cache = join(root, 'node_modules', '.cache');
  mkdirSync(cache, { recursive: true });
  const dir = mkdtempSync(join(cache, 'qf-engine-'));
  const outfile = join(dir, 'engine.mjs');
  buildSync({
    entryPoints: [join(root, 'web/src/chart/index.ts')], bundle: true, platform: 'node', format: 'esm',
    outfile, logLevel: 'warning', external: ['harfbuzzjs', '@resvg/*'],
  });
  const engine = await import(pathToFileURL(outfile).href);
  rmSync(dir, { recursive: true, force: true });
  const files = FONT_FACES.map((f) => ({ family: f.family, style: f.style, bytes: new Uint8Array(readFileSync(f.path)) }));
  const measurer = engine.createHarfbuzzMeasurer(hb, files);
  const renderPngNode = (svg, { scale = 2, background } = {}) => {
    const resvg = new Resvg(svg, {
      font: { loadSystemFonts: false, fontFiles: FONT_PATHS, defaultFontFamily: 'Carlito' },
      fitTo: { mode: 'zoom', value: scale },
      ...(background ? { background } : {}),
    });
    const image = resvg.render();
    return { png: image.asPng(), width: image.width, height: image.height, pixels: image.pixels };
  };
  return { ...engine, measurer, renderPngNode };
}
