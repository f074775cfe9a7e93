// The chart engines a layout bench times: this checkout's, and with
// QUILLFRAME_BENCH_BASE set to another checkout (its node_modules present)
// that checkout's too, so each case reads as a multiple of it.
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { loadEngine } from '../../web/tools/node-engine.mjs';

export async function benchEngines() {
  const engines = [['this', await loadEngine()]];
  if (process.env.QUILLFRAME_BENCH_BASE) {
    const base = resolve(process.env.QUILLFRAME_BENCH_BASE);
    const { loadEngine: loadBase } = await import(pathToFileURL(join(base, 'web/tools/node-engine.mjs')).href);
    engines.push(['base', await loadBase()]);
  }
  return engines;
}
