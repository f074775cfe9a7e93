#!/usr/bin/env node
// The three tools that read a drawn chart (explain_label_placement without a
// label, get_chart_layout with segments and labels, check_chart) on the
// largest charts the document limits accept: in Node on the same document's
// scene, and through a real Hub and its chart page: the chart made through
// the official MCP SDK client, the tools asked through the Hub's /mcp/op
// route, the one the adapter asks (explain_label_placement is offered to
// clients on internal builds only, and the route answers for it there alone). Each Node row runs in a process of its own, stopped past its limit.
// Without QUILLFRAME_BIN only the Node columns are measured; under no
// display it runs itself under Xvfb. QUILLFRAME_BENCH_NODE_LIMIT_S bounds
// each Node row (180 s; 0 leaves Node out).
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { largeDocument, largeValues } from '../../web/tools/large-docs.mjs';
import { binary, ensureDisplay, hubRequester, startHubWithClient } from './hub.mjs';

const self = fileURLToPath(import.meta.url);
const nodeLimitMs = Number(process.env.QUILLFRAME_BENCH_NODE_LIMIT_S ?? 180) * 1000;
const TOOLS = [
  ['explain_label_placement', {}],
  ['get_chart_layout', { include_segments: true, include_labels: true }],
  ['check_chart', {}],
];

if (process.argv[2] === '--node-row') {
  const { loadEngine } = await import('../../web/tools/node-engine.mjs');
  const { loadPageModule } = await import('../../web/tools/node-module.mjs');
  const e = await loadEngine();
  const ops = await loadPageModule('web/src/chart/ops/registry.ts');
  const [type, n, s] = [process.argv[3], Number(process.argv[4]), Number(process.argv[5])];
  const { scene } = e.renderChart(largeDocument(e, type, n, s), e.measurer);
  const doc = largeDocument(e, type, n, s);
  // One line a tool as it ends, so a row stopped part-way still says which ended.
  for (const [tool, args] of TOOLS) {
    const t0 = performance.now();
    const details = ops.runChartOp(tool, doc, args, { scene }).details;
    const elapsed = performance.now() - t0;
    console.log(JSON.stringify({ tool, elapsed, bytes: Buffer.byteLength(JSON.stringify(details)) }));
  }
  process.exit(0);
}

if (binary) ensureDisplay(import.meta.url);

// [label, type, categories, series]
const rows = [
  ['reference: 12 points', 'clusteredBar', 12, 1],
  ['clusteredBar 10,000 x 10 (100,000 bars)', 'clusteredBar', 10_000, 10],
  ['stackedBar 10,000 x 20 (limit)', 'stackedBar', 10_000, 20],
];

function nodeRow(type, n, s) {
  // A limit of 0 leaves the Node side out.
  if (!nodeLimitMs) return Promise.resolve(new Map(TOOLS.map(([tool]) => [tool, { failed: 'not measured' }])));
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['--max-old-space-size=4096', self, '--node-row', type, String(n), String(s)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), nodeLimitMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      const done = new Map(out.trim().split('\n').filter(Boolean).map((line) => JSON.parse(line)).map((r) => [r.tool, r]));
      const why = signal === 'SIGKILL' ? `over ${nodeLimitMs / 1000} s for the row` : code !== 0 ? `exit ${code}` : 'not run';
      resolve(new Map(TOOLS.map(([tool]) => [tool, done.get(tool) ?? { failed: why }])));
    });
  });
}

const seconds = (v) => (typeof v === 'number' ? `${(v / 1000).toFixed(2)} s` : v ?? '-');
let hubSide = null;
try {
  if (binary) hubSide = await startHubSide();
  for (const [label, type, n, s] of rows) {
    const node = await nodeRow(type, n, s);
    const hub = hubSide ? await hubSide.measure(type, n, s) : new Map();
    for (const [tool] of TOOLS) {
      const inNode = node.get(tool);
      const viaHub = hub.get(tool);
      const size = inNode.bytes === undefined ? '' : ` (${(inNode.bytes / 1024).toFixed(0)} KiB of JSON)`;
      console.log(`chart_reads: ${label.padEnd(40)} | ${tool.padEnd(23)} | Node ${seconds(inNode.elapsed ?? inNode.failed)}${size} | through the Hub ${seconds(viaHub?.elapsed ?? viaHub?.failed)}`);
    }
  }
} catch (error) {
  console.log(`chart_reads: ${error.message}`);
  process.exitCode = 1;
} finally {
  await hubSide?.stop();
}

async function startHubSide() {
  const { hub, client } = await startHubWithClient('chart-reads-bench');
  const route = hubRequester(hub);
  const call = async (name, args) => {
    const result = TOOLS.some(([tool]) => tool === name) ? await routeCall(name, args) : await client.timedCall(name, args);
    return result.failed ? { ...result, failed: `${result.failed.slice(0, 120)} after ${seconds(result.elapsed)}` } : result;
  };
  const routeCall = async (op, { chart_ref: label, ...args }) => {
    const start = performance.now();
    try {
      const reply = await route('POST', '/mcp/op', { window_label: label, op, args });
      return { elapsed: performance.now() - start, failed: reply.ok === false ? String(reply.error) : null };
    } catch (error) {
      return { elapsed: performance.now() - start, failed: error.message };
    }
  };
  return {
    async measure(type, n, s) {
      const args = {
        type, title: `${type}, ${n} x ${s}`, categories: Array.from({ length: n }, (_, c) => `Day ${c + 1}`),
        series: Array.from({ length: s }, (_, k) => ({ name: `Series ${k + 1}`, values: largeValues(n, k) })),
      };
      const created = await call('create_chart', args);
      if (created.failed) return new Map(TOOLS.map(([tool]) => [tool, { failed: `create: ${created.failed}` }]));
      const ref = /^chart_ref: (.*)$/m.exec(created.text)[1];
      if (!/^ready: true$/m.test(created.text)) await call('wait_for_chart_ready', { chart_ref: ref, timeout_ms: 120000 });
      const out = new Map();
      for (const [tool, toolArgs] of TOOLS) {
        const result = await call(tool, { chart_ref: ref, ...toolArgs });
        out.set(tool, result.failed ? { failed: result.failed } : { elapsed: result.elapsed });
      }
      await call('close_chart', { chart_ref: ref });
      return out;
    },
    async stop() {
      route.close();
      await client.close();
      await hub.stop();
    },
  };
}
