#!/usr/bin/env node
// The chart window's web process with the largest chart the limits accept
// (a stacked bar of 10,000 x 20): its resident memory once drawn, then after
// each of ten cycles of replacing the chart's data by a 12-point chart and
// back, through the official MCP SDK client and a real Hub. Needs a
// display: runs itself under Xvfb when DISPLAY is unset.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';

const binary = process.env.QUILLFRAME_BIN;
if (!binary) {
  console.log('chart_memory: QUILLFRAME_BIN is not set');
  process.exit(0);
}
if (!process.env.DISPLAY) {
  const self = fileURLToPath(import.meta.url);
  const run = spawnSync('dbus-run-session', ['--', 'xvfb-run', '-a', '-s', '-screen 0 1280x800x24', process.execPath, self], { stdio: 'inherit' });
  process.exit(run.status ?? 0);
}

const e = await loadEngine();
const large = largeDocument(e, 'stackedBar', 10_000, 20);
const small = largeDocument(e, 'stackedBar', 12, 1);
const home = mkdtempSync(join(tmpdir(), 'quillframe-bench-'));
mkdirSync(join(home, '.quillframe'), { recursive: true, mode: 0o700 });
writeFileSync(join(home, '.quillframe', 'session.json'), JSON.stringify({ token: 'bench' }), { mode: 0o600 });
const env = {
  ...process.env, HOME: home, WEBKIT_DISABLE_DMABUF_RENDERER: '1', GSETTINGS_BACKEND: 'memory',
  QUILLFRAME_SESSION_STORE: 'file', QUILLFRAME_URL: 'http://127.0.0.1:9', QUILLFRAME_SILENT_BOOT: '1',
};
for (const name of ['QUILLFRAME_MCP_MODE', 'QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV', 'QUILLFRAME_MCP_DEBUG', 'XDG_RUNTIME_DIR']) delete env[name];

// The resident memory of the Hub's web processes, in MiB.
function webProcessMiB(root) {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const parent = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  let kib = 0;
  const visit = (pid) => {
    for (const child of children.get(pid) ?? []) {
      try {
        const status = readFileSync(`/proc/${child}/status`, 'utf8');
        if (/^Name:\s+WebKitWebProces/m.test(status)) kib += Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0);
      } catch {
        // gone meanwhile
      }
      visit(child);
    }
  };
  visit(root);
  return kib / 1024;
}

const hub = spawn(binary, ['--silent-boot'], { env, stdio: 'ignore' });
let client;
try {
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      if (Number(readFileSync(join(home, '.quillframe', 'mcp-port'), 'utf8').trim()) > 0) break;
    } catch {
      // not yet written
    }
    if (Date.now() > deadline) throw new Error('the Hub did not publish its port within 30 s');
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  client = new Client({ name: 'chart-memory-bench', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'ignore' }));
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 300000 });
    const text = result.content.map((item) => item.text ?? '').join('\n');
    if (result.isError) throw new Error(`${name} failed: ${text.split('\n')[0]}`);
    return text;
  };
  const created = await call('create_chart', { type: 'stackedBar', categories: ['a'], series: [{ name: 'S', values: [1] }] });
  const ref = /^chart_ref: (.*)$/m.exec(created)[1];
  const show = async (doc) => {
    const text = await call('set_chart_data', { chart_ref: ref, chart_data: doc });
    if (!/\nready: true\n/.test(text)) await call('wait_for_chart_ready', { chart_ref: ref, timeout_ms: 120000 });
  };
  await show(large);
  const figures = [webProcessMiB(hub.pid)];
  for (let cycle = 0; cycle < 10; cycle++) {
    await show(small);
    await show(large);
    figures.push(webProcessMiB(hub.pid));
  }
  console.log(`chart_memory: web process with a stacked bar of 10,000 x 20: ${figures[0].toFixed(0)} MiB; after each of 10 cycles to a 12-point chart and back: ${figures.slice(1).map((f) => f.toFixed(0)).join(', ')} MiB`);
} catch (error) {
  console.log(`chart_memory: ${error.message}`);
  process.exitCode = 1;
} finally {
  await client?.close();
  hub.kill('SIGTERM');
  await new Promise((resolve) => hub.on('exit', resolve));
  rmSync(home, { recursive: true, force: true });
}
