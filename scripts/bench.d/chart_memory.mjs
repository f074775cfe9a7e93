#!/usr/bin/env node
// The chart window's web process with the largest chart the limits accept
// (a stacked bar of 10,000 x 20): its peak resident memory while drawing,
// its resident and proportional memory once drawn, the same after each of
// ten cycles of replacing the chart's data by a 12-point chart and back, and
// while it is exported as PNG, through the official MCP SDK client and a
// real Hub. The window's web process is the one the Hub's process tree gained
// when the window opened. QUILLFRAME_BENCH_MEMORY_CHART=TYPE:NxS measures
// another chart (clusteredBar:1000x200). QUILLFRAME_BENCH_SLOW_DRAW_MS=26000
// stops the web process that long in the middle of every draw, as a loaded
// machine holds it, so each change follows a draw that took longer. Needs a
// display: runs itself under Xvfb when DISPLAY is unset.
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';
import { connectClient, descendants, hubRequester, readText, requireHub, startHub, waitFor } from './hub.mjs';

requireHub('chart_memory', import.meta.url);

const e = await loadEngine();
const [largeType, largeShape] = (process.env.QUILLFRAME_BENCH_MEMORY_CHART ?? 'stackedBar:10000x20').split(':');
const [largeCategories, largeSeries] = largeShape.split('x').map(Number);
const large = largeDocument(e, largeType, largeCategories, largeSeries);
const largeName = `${largeType} of ${largeCategories.toLocaleString('en-US')} x ${largeSeries}`;
const small = largeDocument(e, 'stackedBar', 12, 1);
const slowDrawMs = Number(process.env.QUILLFRAME_BENCH_SLOW_DRAW_MS ?? 0);

function webProcesses(root) {
  return descendants(root).filter((pid) => readText(`/proc/${pid}/comm`) === 'WebKitWebProces');
}

// RSS and PSS in MiB; PSS splits shared pages among the processes mapping them.
function memory(pid) {
  const rollup = readText(`/proc/${pid}/smaps_rollup`) ?? '';
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0) / 1024;
  return { rss: field('Rss'), pss: field('Pss') };
}

// The most the process held since the last reset (the kernel's high-water
// mark of its resident set), so a peak between two samples is not missed.
function peakSinceReset(pid) {
  return Number(/^VmHWM:\s+(\d+)/m.exec(readText(`/proc/${pid}/status`) ?? '')?.[1] ?? 0) / 1024;
}

function resetPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

// The figures again once the page has been idle long enough for its
// collector to run: PSS steady within 1 MiB over half a second, 15 s at most.
async function settled(pid) {
  let last = memory(pid);
  for (const deadline = Date.now() + 15000; Date.now() < deadline;) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const now = memory(pid);
    if (Math.abs(now.pss - last.pss) < 1) return now;
    last = now;
  }
  return last;
}

const hub = await startHub({ args: ['--silent-boot'] });
let client;
let request;
try {
  client = await connectClient(hub, 'chart-memory-bench');
  const call = async (name, args) => {
    const result = await client.timedCall(name, args);
    if (result.failed) throw new Error(`${name} failed after ${(result.elapsed / 1000).toFixed(1)} s: ${result.failed}`);
    return result;
  };
  const before = new Set(webProcesses(hub.pid));
  const created = await call('create_chart', { type: 'stackedBar', categories: ['a'], series: [{ name: 'S', values: [1] }] });
  const ref = /^chart_ref: (.*)$/m.exec(created.text)[1];
  const gained = webProcesses(hub.pid).filter((pid) => !before.has(pid));
  if (gained.length !== 1) throw new Error(`the window brought ${gained.length} new web processes (${[...before].length} before); cannot tell which is its own`);
  const [web] = gained;
  // Stops the web process once the page has taken `doc` in (it reports the
  // document before it draws it), and lets it go `slowDrawMs` later.
  request = hubRequester(hub);
  const stopMidDraw = async (doc) => {
    const takenIn = async () => (await request('GET', `/mcp/get?window_label=${ref}`)).chart_data?.data?.categories?.length === doc.data.categories.length;
    await waitFor('the page to take the chart in', takenIn, 120000, 10);
    process.kill(web, 'SIGSTOP');
    await new Promise((resolve) => setTimeout(resolve, slowDrawMs));
    process.kill(web, 'SIGCONT');
  };
  const show = async (doc) => {
    const setting = call('set_chart_data', { chart_ref: ref, chart_data: doc });
    if (slowDrawMs > 0) await stopMidDraw(doc);
    const set = await setting;
    if (slowDrawMs > 0) console.log(`chart_memory: set_chart_data of ${doc.data.categories.length} categories answered in ${(set.elapsed / 1000).toFixed(1)} s, ${/^ready: true$/m.test(set.text) ? 'ready' : 'not ready'}`);
    let elapsed = set.elapsed;
    if (!/^ready: true$/m.test(set.text)) elapsed += (await call('wait_for_chart_ready', { chart_ref: ref, timeout_ms: 120000 })).elapsed;
    return elapsed;
  };
  const figures = [];
  const measure = async (what, elapsed, took = 'to ready') => {
    const peak = peakSinceReset(web);
    const ready = memory(web);
    const idle = await settled(web);
    figures.push({ peak, ready, idle });
    resetPeak(web);
    const mib = (m) => `RSS ${m.rss.toFixed(0)} MiB, PSS ${m.pss.toFixed(0)} MiB`;
    console.log(`chart_memory: ${what.padEnd(34)} | web process ${web} peak RSS ${peak.toFixed(0)} MiB; at ready: ${mib(ready)}; idle: ${mib(idle)} | ${took} ${(elapsed / 1000).toFixed(2)} s | load ${loadavg()[0].toFixed(1)}`);
  };
  await measure('one 12-point chart', created.elapsed);
  figures.length = 0;
  await measure(largeName, await show(large));
  for (let cycle = 1; cycle <= 10; cycle++) {
    await show(small);
    await measure(`cycle ${cycle}: to 12 points and back`, await show(large));
  }
  // The export draws the large chart again, in the page's raster worker.
  const png = await call('export_chart_png', { chart_ref: ref, file_path: join(hub.home, 'memory.png') });
  await measure('PNG export of the large chart', png.elapsed, 'export');
  const maxRss = Math.max(...figures.map((f) => Math.max(f.peak, f.ready.rss, f.idle.rss)));
  const cycles = figures.slice(1, 11);
  const growth = cycles.at(-1).idle.pss - cycles[0].idle.pss;
  console.log(`chart_memory: largest RSS ${maxRss.toFixed(0)} MiB (${(maxRss / 1024).toFixed(2)} of the 1 GiB bound); idle PSS from cycle 1 to cycle 10: ${growth >= 0 ? '+' : ''}${growth.toFixed(0)} MiB`);
} catch (error) {
  console.log(`chart_memory: ${error.message}`);
  process.exitCode = 1;
} finally {
  await client?.close();
  request?.close();
  await hub.stop();
}
