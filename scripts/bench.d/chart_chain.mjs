#!/usr/bin/env node
// The chart chain, row by row: each row measures one step of a real Hub with a
// real chart window, the reference it is judged against in the same run, the
// ratio of the two, and the goal. Medians and p95 in milliseconds. Needs a
// display: runs itself under Xvfb when DISPLAY is unset.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { benchHome, binary, descendants, hubRequester, readText, requireHub, startHub, waitFor } from './hub.mjs';

requireHub('chart chain', import.meta.url);
const self = fileURLToPath(import.meta.url);
const root = join(dirname(self), '..', '..');
const { loadEngine } = await import(join(root, 'web/tools/node-engine.mjs'));
const { FONT_PATHS } = await import(join(root, 'web/tools/fonts.mjs'));

// The Hub starts in this HOME once the MiniBrowser reference has run in it.
const bench = benchHome('quillframe-bench-chain-');
const { scratch, env } = bench;

// ---- helpers --------------------------------------------------------------
// The least an edit's answer waits after its draw, by the page's own rule: it
// reports ready once two frames have passed and its settle time has run since
// the draw ended, the two counted alongside each other. The settle time is
// read from the page's source so the floor follows it.
function readinessFloor() {
  const source = readFileSync(join(root, 'web/src/host/chart_window.ts'), 'utf8');
  const settle = /const READY_SETTLE_MS = (\d+);/.exec(source);
  if (!settle) throw new Error('READY_SETTLE_MS not found in web/src/host/chart_window.ts');
  return Math.max(2 * (1000 / 60), Number(settle[1]));
}
const now = () => Number(process.hrtime.bigint()) / 1e6;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.max(0, Math.ceil(p * s.length) - 1))];
  return { median: at(0.5), p95: at(0.95), n: s.length };
}
async function sample(runs, fn) {
  const out = [];
  for (let i = 0; i < runs; i++) {
    const start = now();
    await fn(i);
    out.push(now() - start);
  }
  return stats(out);
}
const fmt = (v) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2));
function row(what, measured, reference, goal, extra = '') {
  const m = typeof measured === 'number' ? { median: measured } : measured;
  const r = typeof reference.value === 'number' ? { median: reference.value } : reference.value;
  const ratio = m && r && r.median > 0 ? `${(m.median / r.median).toFixed(1)}x` : 'n/a';
  const mt = m ? `${fmt(m.median)}${m.p95 !== undefined ? ` / ${fmt(m.p95)}` : ''}` : 'n/a';
  const rt = r ? `${fmt(r.median)}${r.p95 !== undefined ? ` / ${fmt(r.p95)}` : ''}` : 'n/a';
  console.log(`chart chain | ${what} | ${mt} | ref ${reference.label}: ${rt} | ratio ${ratio} | goal ${goal}${extra ? ` | ${extra}` : ''}`);
}
// Memory of a process tree, in MB: PSS (shared pages split among every
// process that maps them, so it falls when other WebKit processes run on the
// machine) and private pages (USS, which other processes do not change).
function memoryMb(pid) {
  let pss = 0;
  let uss = 0;
  const processes = [];
  for (const p of descendants(pid)) {
    const rollup = readText(`/proc/${p}/smaps_rollup`);
    if (!rollup) continue;
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
    pss += field('Pss');
    uss += field('Private_Clean') + field('Private_Dirty');
    processes.push(`${readText(`/proc/${p}/comm`)} ${(field('Pss') / 1024).toFixed(0)}`);
  }
  return { pss: pss / 1024, uss: uss / 1024, processes };
}
// The tree's memory once its PSS has stopped growing (a bench may wait; tests never do).
async function settledMemory(pid) {
  let last = memoryMb(pid);
  for (let i = 0; i < 20; i++) {
    await sleep(250);
    const value = memoryMb(pid);
    if (Math.abs(value.pss - last.pss) < 0.5) return value;
    last = value;
  }
  return last;
}
function mappedWindow(pid) {
  const run = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' });
  return run.status === 0 && run.stdout.trim() !== '';
}

// ---- the document used throughout ------------------------------------------
const categories = Array.from({ length: 12 }, (_, i) => `M${i + 1}`);
const series = Array.from({ length: 4 }, (_, s) => ({ name: `S${s + 1}`, values: categories.map((_, c) => 10 + ((c * 7 + s * 13) % 40)) }));
const stacked = { type: 'stackedBar', categories, series };
const lineCategories = Array.from({ length: 10000 }, (_, i) => `P${i + 1}`);
const longLine = { type: 'line', categories: lineCategories, series: [{ name: 'Signal', values: lineCategories.map((_, i) => 50 + 40 * Math.sin(i / 50) + (i % 7)) }] };
// Every call a colour not used before, so that every edit changes the chart.
let edits = 0;
const styleArgs = () => {
  edits += 1;
  return { series: [{ index: edits % 4, color: `#${(0x102030 + edits * 7919).toString(16).slice(-6).toUpperCase()}` }] };
};

// ---- references in Node ----------------------------------------------------
const engine = await loadEngine();
const nodeRefs = {};
{
  const { applyOp } = engine;
  const base = engine.defaultChartDocument();
  const make = (args) => {
    if (applyOp) return applyOp(engine.defaultChartDocument(), 'create', args)?.doc ?? null;
    return null;
  };
  let doc = make(stacked);
  if (!doc) {
    doc = base;
    doc.chartType = 'stackedBar';
    doc.data.categories = categories;
    doc.data.series = series.map((s) => ({ ...s }));
  }
  for (let i = 0; i < 5; i++) engine.renderChart(doc, engine.measurer);
  nodeRefs.styleScene = await sample(50, (i) => {
    const { index, color } = styleArgs().series[0];
    doc.data.series[index].color = color;
    return engine.renderChart(doc, engine.measurer).svg;
  });
  nodeRefs.opsName = applyOp ? 'op + scene + SVG' : 'scene + SVG';
  // create_chart with two styling sections: three renders in Node.
  nodeRefs.create = await sample(10, () => { for (let k = 0; k < 3; k++) engine.renderChart(doc, engine.measurer); });
  const svg = engine.renderChart(doc, engine.measurer).svg;
  const { initWasm, Resvg } = await import('@resvg/resvg-wasm');
  const { createRequire } = await import('node:module');
  await initWasm(readFileSync(createRequire(join(root, 'package.json')).resolve('@resvg/resvg-wasm/index_bg.wasm')));
  const fonts = FONT_PATHS.map((p) => new Uint8Array(readFileSync(p)));
  // A 16:9 canvas of 1280x720 at scale 2, as the window exports it.
  const wide = svg.replace(/<svg([^>]*)>/, (m) => m);
  nodeRefs.png = await sample(10, () => {
    const r = new Resvg(wide, { font: { fontBuffers: fonts, defaultFontFamily: 'Carlito' }, fitTo: { mode: 'zoom', value: 2 } });
    const image = r.render();
    image.asPng();
    image.free();
    r.free();
  });
  // The same rendering with the page's own PNG encoder (what the window runs).
  const { loadPageModule } = await import(join(root, 'web/tools/node-module.mjs'));
  const encoder = await loadPageModule('web/src/chart/png_encode.ts');
  const pagePng = () => {
    const r = new Resvg(wide, { font: { fontBuffers: fonts, defaultFontFamily: 'Carlito' }, fitTo: { mode: 'zoom', value: 2 } });
    const image = r.render();
    encoder.encodePng(encoder.straightAlpha(image.pixels), image.width, image.height);
    image.free();
    r.free();
  };
  // Once untimed: the first copy of the pixels out of the WASM memory grows it.
  pagePng();
  nodeRefs.pngPage = await sample(10, pagePng);
  const lineDoc = engine.defaultChartDocument();
  lineDoc.chartType = 'line';
  lineDoc.data.categories = lineCategories;
  lineDoc.data.series = longLine.series.map((s) => ({ ...s }));
  nodeRefs.line = await sample(3, () => engine.renderChart(lineDoc, engine.measurer));
}

// ---- MiniBrowser ------------------------------------------------------------
// MiniBrowser showing the same chart as SVG: memory and start to mapped
// window, measured while no Hub runs, as the Hub is measured while no
// MiniBrowser runs (neither shares its libraries' pages with the other).
const mini = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
let miniMemory = null;
let miniMapped = null;
if (existsSync(mini)) {
  const svgPath = join(scratch, 'chart.svg');
  writeFileSync(svgPath, engine.renderChart((() => {
    const d = engine.defaultChartDocument();
    d.chartType = 'stackedBar'; d.data.categories = categories; d.data.series = series.map((s) => ({ ...s }));
    return d;
  })(), engine.measurer).svg);
  const miniStart = now();
  const browser = spawn(mini, [`file://${svgPath}`], { env, stdio: 'ignore' });
  try {
    miniMapped = (await waitFor('MiniBrowser window', () => (mappedWindow(browser.pid) ? now() : null), 30000, 10)) - miniStart;
    miniMemory = await settledMemory(browser.pid);
  } catch (error) {
    console.log(`chart chain: MiniBrowser reference: ${error.message}`);
  } finally {
    browser.kill('SIGTERM');
    await new Promise((resolve) => browser.on('exit', resolve));
  }
}

// ---- the Hub ----------------------------------------------------------------
const hubStart = now();
const hub = await startHub({ home: bench });
const call = hubRequester(hub);
let client;
try {
  const { window_label: label } = await call('POST', '/mcp/create_async', {});
  const mapped = await waitFor('a mapped window', () => (mappedWindow(hub.pid) ? now() : null), 30000, 10);
  await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  const firstMapped = mapped - hubStart;

  await call('POST', '/mcp/op', { window_label: label, op: 'create', args: stacked });
  await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  // Memory with one chart window showing the chart, before any export or
  // bigger chart has grown the page's heap: the Hub and every process it
  // started. A second window, then closed again.
  const oneWindow = await settledMemory(hub.pid);
  const { window_label: second } = await call('POST', '/mcp/create_async', {});
  await call('GET', `/mcp/wait_ready?window_label=${second}&timeout_ms=30000`);
  await call('POST', '/mcp/op', { window_label: second, op: 'create', args: stacked });
  await call('GET', `/mcp/wait_ready?window_label=${second}&timeout_ms=30000`);
  const twoWindows = await settledMemory(hub.pid);
  await call('POST', '/mcp/close', { window_label: second }).catch(() => {});
  const portRef = await sample(200, () => call('GET', '/mcp/port'));

  // First PNG export in this window, then the settled ones.
  const firstPng = await sample(1, (i) => call('POST', '/mcp/export_png', { window_label: label, file_path: join(scratch, `first-${i}.png`), scale_factor: 2 }));
  const png = await sample(10, (i) => call('POST', '/mcp/export_png', { window_label: label, file_path: join(scratch, `png-${i}.png`), scale_factor: 2 }));

  // style_series on a settled chart: the answer alone.
  const settle = async () => call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  const styleSettled = [];
  for (let i = 0; i < 50; i++) {
    await settle();
    const start = now();
    await call('POST', '/mcp/op', { window_label: label, op: 'style_series', args: styleArgs() });
    styleSettled.push(now() - start);
  }
  await settle();
  const getData = await sample(200, () => call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' }));
  const editRead = [];
  for (let i = 0; i < 20; i++) {
    await settle();
    const start = now();
    await call('POST', '/mcp/op', { window_label: label, op: 'style_series', args: styleArgs() });
    await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
    editRead.push(now() - start);
  }
  const floor = readinessFloor();

  // 10,000-point line chart: create to ready, then SVG export.
  await settle();
  const lineCreate = await sample(1, async () => {
    await call('POST', '/mcp/op', { window_label: label, op: 'create', args: longLine });
    await settle();
  });
  const lineSvg = await sample(3, (i) => call('POST', '/mcp/export_svg', { window_label: label, file_path: join(scratch, `line-${i}.svg`) }));

  // The same window after the PNG exports and the 10,000-point chart.
  await call('POST', '/mcp/op', { window_label: label, op: 'create', args: stacked });
  await settle();
  const afterWork = await settledMemory(hub.pid);

  // Through the adapter: create_chart with two styling sections, and the
  // adapter's own cost on a settled get_chart_data.
  client = new Client({ name: 'chart-chain-bench', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'ignore' }));
  const tool = async (name, args) => {
    const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
    const text = result.content.map((item) => item.text ?? '').join('\n');
    if (result.isError) throw new Error(`${name} failed: ${text}`);
    return text;
  };
  const refs = [];
  const create = await sample(6, async () => {
    const text = await tool('create_chart', { ...stacked, house_style: { title: { fontSize: 18 } }, furniture: { legendPosition: 'bottom' } });
    const ref = /^chart_ref: (.*)$/m.exec(text)[1];
    await call('GET', `/mcp/wait_ready?window_label=${ref}&timeout_ms=30000`);
    refs.push(ref);
  });
  for (const ref of refs.slice(0, -1)) await tool('close_chart', { chart_ref: ref }).catch(() => {});
  const ref = refs.at(-1);
  await call('GET', `/mcp/wait_ready?window_label=${ref}&timeout_ms=30000`);
  const viaAdapter = await sample(50, () => tool('get_chart_data', { chart_ref: ref }));
  const direct = await sample(50, () => call('POST', '/mcp/op', { window_label: ref, op: 'get_chart_data' }));

  const stylesStats = stats(styleSettled);
  // A mutation is answered once its render has settled (ready=true): two
  // frames and 80 ms after its draw, run alongside each other, so the floor
  // is the longer of the two; what the answer takes beyond it is printed
  // beside.
  row('style_series answer, chart settled', stylesStats, { label: `${nodeRefs.opsName} in Node`, value: nodeRefs.styleScene }, '< 5 ms',
    `GET /mcp/port ${fmt(portRef.median)} ms; answer waits for the settle: above the floor ${fmt(stylesStats.median - floor)} ms`);
  row('get_chart_data, chart settled', getData, { label: 'GET /mcp/port', value: portRef }, '< 2 ms');
  row('style_series then get_chart_data', stats(editRead), { label: 'readiness floor (two frames alongside 80 ms)', value: floor }, `< ${fmt(floor + 10)} ms`);
  row('create_chart with two styling sections, to ready', create, { label: 'three renders in Node', value: nodeRefs.create }, '< 600 ms');
  row('PNG export at scale 2, settled', png, { label: 'resvg-wasm in Node (render + PNG)', value: nodeRefs.png }, '< 60 ms',
    `first export in the window ${fmt(firstPng.median)} ms; resvg-wasm + the page's encoder in Node ${fmt(nodeRefs.pngPage.median)} ms`);
  row('line chart 10,000 points: create to ready', lineCreate, { label: 'scene + SVG in Node', value: nodeRefs.line }, '< 300 ms');
  row('line chart 10,000 points: SVG export', lineSvg, { label: 'scene + SVG in Node', value: nodeRefs.line }, '< 100 ms');
  row('memory, one chart window (PSS MB, all processes)', oneWindow.pss, { label: 'MiniBrowser with the chart as SVG', value: miniMemory?.pss ?? null }, '<= 1.1x',
    `second window adds ${fmt(twoWindows.pss - oneWindow.pss)} MB (goal < 50); private ${fmt(oneWindow.uss)} MB against MiniBrowser's ${miniMemory ? fmt(miniMemory.uss) : 'n/a'}; `
    + `after the PNG exports and the 10,000-point chart ${fmt(afterWork.pss)} MB; by process: ${oneWindow.processes.join(', ')}`);
  row('Hub start to first window mapped', firstMapped, { label: 'MiniBrowser start to mapped', value: miniMapped }, '< 400 ms');
  row('adapter overhead per tool call (get_chart_data)', viaAdapter.median - direct.median,
    { label: 'the same op over HTTP', value: direct }, '< 1.5 ms', `through the adapter ${fmt(viaAdapter.median)} ms`);
} catch (error) {
  console.log(`chart chain: ${error.stack ?? error.message}`);
} finally {
  await client?.close().catch(() => {});
  call.close();
  await hub.stop();
}
