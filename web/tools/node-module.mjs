// Loads one TypeScript module of the pages in Node for tests: bundles it with
// esbuild into a temporary ES module inside node_modules (so bare imports
// resolve) and imports that.
import { buildSync } from 'esbuild';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export async function loadPageModule(relativePath) {
  const cache = join(root, 'node_modules', '.cache');
  mkdirSync(cache, { recursive: true });
  const dir = mkdtempSync(join(cache, 'qf-module-'));
  const outfile = join(dir, 'module.mjs');
  try {
    buildSync({ entryPoints: [join(root, relativePath)], bundle: true, platform: 'node', format: 'esm', outfile, logLevel: 'warning' });
    return await import(pathToFileURL(outfile).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
