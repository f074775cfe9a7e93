#!/usr/bin/env node
// Scatter label placement against the engine at f3f70d0, the last before
// scatter names tried places off their points' corners: the named scatter
// of 2,000 points with 20 names the caller gave, and 300 points with none.
// The two engines are loaded in this process and timed in turn, the order
// swapped each pass, so the load the machine carries falls on both alike.
// A pass is a short run of builds timed by the process's CPU time, not the
// clock: on a busy machine the clock also counts the time other processes
// held the CPU, which falls on one engine's run and not the other's. Each
// time is the median of its passes (QUILLFRAME_BENCH_RUNS, 60 unless set),
// and the multiple the median of the passes' own ratios. Prints each case's times
// and this engine's as a multiple of the older one's.
// QUILLFRAME_SCATTER_BASE names a checkout of that commit (its
// node_modules present) to use; else one is made from this repository's
// history for the run and removed after it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { namedScatter } from '../../web/tools/named_scatter.mjs';

const BASE_COMMIT = 'f3f70d0';
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const passes = Math.max(3, Number(process.env.QUILLFRAME_BENCH_RUNS ?? 60));

let made = null;
let base = process.env.QUILLFRAME_SCATTER_BASE;
if (!base) {
  made = mkdtempSync(join(tmpdir(), 'qf-scatter-base-'));
  base = join(made, 'checkout');
  execFileSync('git', ['-C', root, 'worktree', 'add', '--quiet', '--detach', base, BASE_COMMIT]);
  // Its engine bundles against the same packages as this one's.
  if (!existsSync(join(base, 'node_modules'))) symlinkSync(join(root, 'node_modules'), join(base, 'node_modules'));
}
try {
  const { loadEngine: loadBase } = await import(pathToFileURL(join(base, 'web/tools/node-engine.mjs')).href);
  const engines = [['this', await loadEngine()], [BASE_COMMIT, await loadBase()]];
  // [case, builds in a pass, points, names]
  const cases = [['named scatter 2,000 points, 20 names', 2, 2000, 20], ['scatter 300 points, none named', 10, 300, 0]];
  // Milliseconds of CPU this process spent, on every thread (the collector's too).
  const cpuNow = () => { const { user, system } = process.cpuUsage(); return (user + system) / 1000; };
  const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  for (const [label, builds, n, names] of cases) {
    const docs = engines.map(([, e]) => namedScatter(e, n, names));
    // Builds untimed first, so neither carries the compiler's warm-up.
    for (let warm = 0; warm < 8; warm++) engines.forEach(([, e], k) => e.buildScene(docs[k], e.measurer));
    const times = engines.map(() => []);
    for (let pass = 0; pass < passes; pass++) {
      const order = pass % 2 ? [1, 0] : [0, 1];
      for (const k of order) {
        const [, e] = engines[k];
        const t0 = cpuNow();
        for (let b = 0; b < builds; b++) e.buildScene(docs[k], e.measurer);
        times[k].push((cpuNow() - t0) / builds);
        // The collector's tasks run between passes, not in the next one.
        await new Promise((done) => setImmediate(done));
      }
    }
    const [mine, older] = times.map(median);
    // Each pass's two times, taken back to back, bore the same load: the
    // median of their ratios reads through a load that comes and goes.
    const ratio = median(times[0].map((t, pass) => t / times[1][pass]));
    console.log(`${label}: ${mine.toFixed(1)} ms against ${BASE_COMMIT}'s ${older.toFixed(1)} ms of CPU, ${ratio.toFixed(2)} times it (medians of ${passes} passes, the ratio of each pass's pair; load ${loadavg()[0].toFixed(1)})`);
  }
} finally {
  if (made) {
    execFileSync('git', ['-C', root, 'worktree', 'remove', '--force', base]);
    rmSync(made, { recursive: true, force: true });
  }
}
