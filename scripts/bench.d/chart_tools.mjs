#!/usr/bin/env node
// create_chart with a full exhibit and export_chart_png, end to end through
// the official MCP SDK client, the adapter, a real Hub and its chart page
// (median of 10 each). Needs a display: runs itself under Xvfb when DISPLAY
// is unset.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binary = process.env.QUILLFRAME_BIN;
if (!binary) {
  console.log('chart_tools: QUILLFRAME_BIN is not set');
  process.exit(0);
}
if (!process.env.DISPLAY) {
  const self = fileURLToPath(import.meta.url);
  const run = spawnSync('dbus-run-session', ['--', 'xvfb-run', '-a', '-s', '-screen 0 1280x800x24', process.execPath, self],
    { stdio: 'inherit' });
  process.exit(run.status ?? 0);
}

const runs = 10;
const home = mkdtempSync(join(tmpdir(), 'quillframe-bench-'));
mkdirSync(join(home, '.quillframe'), { recursive: true, mode: 0o700 });
writeFileSync(join(home, '.quillframe', 'session.json'), JSON.stringify({ token: 'bench' }), { mode: 0o600 });
const env = {
  ...process.env,
  HOME: home,
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  GSETTINGS_BACKEND: 'memory',
  QUILLFRAME_SESSION_STORE: 'file',
  QUILLFRAME_URL: 'http://127.0.0.1:9', // offline: the stored session counts
  QUILLFRAME_SILENT_BOOT: '1',
};
for (const name of ['QUILLFRAME_MCP_MODE', 'QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV', 'QUILLFRAME_MCP_DEBUG', 'XDG_RUNTIME_DIR']) delete env[name];

const exhibit = {
  type: 'stackedBar',
  title: 'Revenue by region and quarter',
  subtitle: 'EUR m',
  footnote: 'Source: internal reporting',
  categories: ['Q1', 'Q2', 'Q3', 'Q4', 'Q1 25', 'Q2 25'],
  series: ['Europe', 'Americas', 'Asia'].map((name, s) => ({ name, values: [0, 1, 2, 3, 4, 5].map((c) => 20 + ((c * 17 + s * 29) % 40)) })),
  house_style: { title: { fontSize: 18 }, axisLabels: { fontSize: 11 } },
  furniture: { legendPosition: 'bottom' },
  number_formats: [{ decimals: 1 }],
  annotations: [{ kind: 'cagr', startCategory: 'Q1', endCategory: 'Q2 25', seriesIndex: 0 }],
  text_boxes: [{ text: 'Preliminary', leftXPercentage: 0.8, topYPercentage: 0.05 }],
  layout: { aspectPreset: '16:9' },
};

const hub = spawn(binary, ['--silent-boot'], { env, stdio: 'ignore' });
let client;
try {
  const deadline = Date.now() + 30000;
  while (!readPort()) {
    if (Date.now() > deadline) throw new Error('the Hub did not publish its port within 30 s');
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  client = new Client({ name: 'chart-tools-bench', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'ignore' }));

  const createTimes = [];
  let chartRef = null;
  for (let i = 0; i < runs; i++) {
    const { elapsed, text } = await timed('create_chart', exhibit);
    createTimes.push(elapsed);
    if (chartRef) await client.callTool({ name: 'close_chart', arguments: { chart_ref: chartRef } });
    chartRef = /^chart_ref: (.*)$/m.exec(text)[1];
  }
  const exportTimes = [];
  for (let i = 0; i < runs; i++) {
    const { elapsed } = await timed('export_chart_png', { chart_ref: chartRef, file_path: join(home, `bench-${i}.png`) });
    exportTimes.push(elapsed);
  }
  report('create_chart, full exhibit', createTimes);
  report('export_chart_png', exportTimes);
} catch (error) {
  console.log(`chart_tools: ${error.message}`);
  // A measurement that could not be taken is a failure, not a quiet line.
  process.exitCode = 1;
} finally {
  await client?.close();
  hub.kill('SIGTERM');
  await new Promise((resolve) => hub.on('exit', resolve));
  rmSync(home, { recursive: true, force: true });
}

function readPort() {
  try {
    return Number(readFileSync(join(home, '.quillframe', 'mcp-port'), 'utf8').trim()) > 0;
  } catch {
    return false;
  }
}

async function timed(name, args) {
  const start = process.hrtime.bigint();
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  const text = result.content.map((item) => item.text ?? '').join('\n');
  if (result.isError) throw new Error(`${name} failed: ${text}`);
  return { elapsed, text };
}

function report(label, samples) {
  samples.sort((a, b) => a - b);
  console.log(`chart_tools: ${label} through the SDK client: median ${samples[Math.floor(samples.length / 2)].toFixed(1)} ms over ${samples.length} calls`);
}
