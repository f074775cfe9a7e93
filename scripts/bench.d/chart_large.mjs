#!/usr/bin/env node
// Long series, each chart family at 1,000 and 10,000 values and at the
// largest the document limits accept, plus the shapes users meet most
// (8 lines or stacks of 10,000 days): through the official MCP SDK client,
// a real Hub and its chart page, create_chart to ready, export_chart_svg and
// export_chart_png; beside each, the same document's scene and SVG in Node.
// Every create is also given as a multiple of a 12-point chart's create in
// the same run. One run each: the large ones take seconds.
// QUILLFRAME_BENCH_ROWS=issue keeps only the reference and the common
// shapes. Without QUILLFRAME_BIN only the Node columns are measured; under
// no display it runs itself under Xvfb.
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FAMILIES, largeDocument, largeValues } from '../../web/tools/large-docs.mjs';
import { binary, ensureDisplay, startHubWithClient } from './hub.mjs';

const self = fileURLToPath(import.meta.url);
// A Node row runs in a process of its own, so one that takes too long is
// stopped and reported instead of holding up the rest.
const nodeLimitMs = Number(process.env.QUILLFRAME_BENCH_NODE_LIMIT_S ?? 180) * 1000;

if (process.argv[2] === '--node-row') {
  const { loadEngine } = await import('../../web/tools/node-engine.mjs');
  const e = await loadEngine();
  e.renderChart(largeDocument(e, 'clusteredBar', 12, 1), e.measurer); // warm up
  const [type, n, s] = [process.argv[3], Number(process.argv[4]), Number(process.argv[5])];
  const doc = largeDocument(e, type, n, s);
  // Processor time beside the wall time: on a busy machine it is the
  // steadier of the two.
  const cpu = (since) => {
    const used = process.cpuUsage(since);
    return (used.user + used.system) / 1000;
  };
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  const scene = e.buildScene(doc, e.measurer);
  const t1 = performance.now();
  const sceneCpu = cpu(c0);
  e.writeSvg(scene);
  const t2 = performance.now();
  console.log(JSON.stringify({ scene: t1 - t0, svg: t2 - t1, sceneCpu, svgCpu: cpu(c0) - sceneCpu }));
  process.exit(0);
}

if (binary) ensureDisplay(import.meta.url);

// [label, type, categories, series]
const points = (type) => (type === 'scatter' ? 2 : type === 'bubble' ? 3 : 1);
const common = [
  ['line 10,000 x 1', 'line', 10_000, 1], ['line 10,000 x 8', 'line', 10_000, 8], ['clusteredBar 10,000 x 4', 'clusteredBar', 10_000, 4],
  ['stackedBar 10,000 x 8', 'stackedBar', 10_000, 8], ['stackedBar 10,000 x 20', 'stackedBar', 10_000, 20], ['line 1,000 x 200', 'line', 1_000, 200],
];
const rows = [['reference: 12 points', 'clusteredBar', 12, 1], ...common];
if (process.env.QUILLFRAME_BENCH_ROWS !== 'issue') {
  for (const [family, type] of FAMILIES) {
    rows.push([`${family} 1,000`, type, 1_000, points(type)], [`${family} 10,000`, type, 10_000, points(type)], [`${family} 10,000 x 20 (limit)`, type, 10_000, 20]);
  }
  rows.push(['stackedBar 1,000 x 200 (limit)', 'stackedBar', 1_000, 200]);
}

function nodeRow(type, n, s) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['--max-old-space-size=4096', self, '--node-row', type, String(n), String(s)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (err += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), nodeLimitMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      if (signal === 'SIGKILL') resolve({ failed: `over ${nodeLimitMs / 1000} s` });
      else if (code !== 0) resolve({ failed: (err.trim().split('\n').find((l) => /Error/.test(l)) ?? `exit ${code}`).slice(0, 60) });
      else resolve(JSON.parse(out.trim().split('\n').pop()));
    });
  });
}

const seconds = (v) => `${(v / 1000).toFixed(2)} s`;
const ms = (v) => (typeof v === 'number' ? seconds(v) : v ?? '-');
let reference = null;
let hubSide = null;
try {
  if (binary) hubSide = await startHubSide();
  for (const [label, type, n, s] of rows) {
    const node = await nodeRow(type, n, s);
    let hub = {};
    if (hubSide) {
      hub = await hubSide.measure(type, n, s);
      // A window still busy with a chart that timed out would slow every
      // later row: the rest run against a fresh Hub.
      if (hub.failed) {
        await hubSide.stop();
        hubSide = await startHubSide();
      }
    }
    reference ??= hub.create;
    const ratio = typeof hub.create === 'number' && typeof reference === 'number' ? `${(hub.create / reference).toFixed(1)}x` : '-';
    console.log(`chart_large: ${label.padEnd(32)} | create ${ms(hub.create ?? hub.failed)} (${ratio} the 12-point create) | SVG export ${ms(hub.svg)} | PNG export ${ms(hub.png)} | Node scene ${ms(node.scene ?? node.failed)} (processor ${ms(node.sceneCpu)}), SVG ${ms(node.svg)} (processor ${ms(node.svgCpu)}) | load ${loadavg()[0].toFixed(1)}`);
  }
} catch (error) {
  console.log(`chart_large: ${error.message}`);
  process.exitCode = 1;
} finally {
  await hubSide?.stop();
}

async function startHubSide() {
  const { hub, client } = await startHubWithClient('chart-large-bench');
  // A failed call is reported with how long it took, as a time-out says
  // more with its wait beside it.
  const call = async (name, args) => {
    const result = await client.timedCall(name, args);
    return result.failed ? { ...result, failed: `${result.failed.slice(0, 160)} after ${seconds(result.elapsed)}` } : result;
  };
  const side = {
    async measure(type, n, s) {
      const args = {
        type, title: `${type}, ${n} x ${s}`, categories: Array.from({ length: n }, (_, c) => `Day ${c + 1}`),
        series: Array.from({ length: s }, (_, k) => ({ name: `Series ${k + 1}`, values: largeValues(n, k) })),
      };
      const created = await call('create_chart', args);
      if (created.failed) return { failed: created.failed };
      const ref = /^chart_ref: (.*)$/m.exec(created.text)[1];
      let create = created.elapsed;
      // A plain create answers without a ready line: the Hub's readiness
      // wait says when the chart is drawn.
      if (!/^ready: true$/m.test(created.text)) {
        const waited = await call('wait_for_chart_ready', { chart_ref: ref, timeout_ms: 120000 });
        if (waited.failed) return { failed: waited.failed };
        create += waited.elapsed;
      }
      const svg = await call('export_chart_svg', { chart_ref: ref, file_path: join(hub.home, 'bench.svg') });
      const png = await call('export_chart_png', { chart_ref: ref, file_path: join(hub.home, 'bench.png') });
      const closed = await call('close_chart', { chart_ref: ref });
      return { create, svg: svg.failed ?? svg.elapsed, png: png.failed ?? png.elapsed, failed: closed.failed ?? undefined };
    },
    async stop() {
      await client.close();
      await hub.stop();
    },
  };
  // The Hub's first window also starts its web process: one chart drawn
  // untimed first, so the 12-point reference is a chart's create like the rest.
  try {
    await side.measure('clusteredBar', 12, 1);
  } catch (error) {
    await side.stop();
    throw error;
  }
  return side;
}
