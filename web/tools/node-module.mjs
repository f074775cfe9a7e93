// Loads one TypeScript module of the pages in Node for tests: bundles it with
// esbuild into a temporary ES module inside node_modules (so bare imports
// resolve) and imports that. `replace` maps a page module to a stand-in
// (both relative to the repository), for the parts Node cannot run, such
// as the page's rasteriser and its fonts.
import { build, buildSync } from 'esbuild';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

function replacing(replace) {
  const standIns = new Map(Object.entries(replace).map(([module, standIn]) => [join(root, module), join(root, standIn)]));
  return {
    name: 'stand-ins',
    setup(build) {
      build.onResolve({ filter: /^\./ }, (args) => {
        const target = resolve(args.resolveDir, args.path);
        const standIn = standIns.get(target) ?? standIns.get(`${target}.ts`);
        return standIn ? { path: standIn } : undefined;
      });
    },
  };
}

export async function loadPageModule(relativePath, { replace = {} } = {}) {
  const cache = join(root, 'node_modules', '.cache');
  mkdirSync(cache, { recursive: true });
  const dir = mkdtempSync(join(cache, 'qf-module-'));
  const outfile = join(dir, 'module.mjs');
  try {
    const options = { entryPoints: [join(root, relativePath)], bundle: true, platform: 'node', format: 'esm', outfile, logLevel: 'warning' };
    // esbuild runs plugins only in its asynchronous build.
    if (Object.keys(replace).length > 0) await build({ ...options, plugins: [replacing(replace)] });
    else buildSync(options);
    return await import(pathToFileURL(outfile).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
