#!/usr/bin/env node
// Round trips to a chart window over HTTP: the latency of POST /mcp/op
// get_chart_data on one window (median and p95 over 200 calls on one
// keep-alive connection), the time of a PNG export at scale 2 (median of
// 5), and of a style_series edit with its re-render on a 12-category,
// 4-series chart (median of 20). Needs a display: runs itself under Xvfb when DISPLAY is unset.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const binary = process.env.QUILLFRAME_BIN;
if (!binary) {
  console.log('chart routes: QUILLFRAME_BIN is not set');
  process.exit(0);
}
if (!process.env.DISPLAY) {
  const run = spawnSync('dbus-run-session', ['--', 'xvfb-run', '-a', '-s', '-screen 0 1280x800x24', process.execPath, fileURLToPath(import.meta.url)],
    { stdio: 'inherit' });
  process.exit(run.status ?? 1);
}

const calls = 200;
const scratch = mkdtempSync(join(tmpdir(), 'quillframe-bench-routes-'));
const home = join(scratch, 'home');
const state = join(home, '.quillframe');
mkdirSync(state, { recursive: true, mode: 0o700 });
writeFileSync(join(state, 'session.json'), JSON.stringify({ token: 'bench', name: 'Bench', email: 'bench@example.com' }), { mode: 0o600 });
const env = {
  ...process.env, HOME: home, QUILLFRAME_SESSION_STORE: 'file', QUILLFRAME_URL: 'http://127.0.0.1:9', QUILLFRAME_SILENT_BOOT: '1',
  WEBKIT_DISABLE_DMABUF_RENDERER: '1', GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1',
};
delete env.QUILLFRAME_MCP_MODE;
delete env.XDG_RUNTIME_DIR;
const hub = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });

function readText(path) {
  try { return readFileSync(path, 'utf8').trim(); } catch { return null; }
}
async function waitFor(what, condition, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
function request(port, token, method, path, body) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? null : JSON.stringify(body);
    const headers = { 'x-quillframe-token': token };
    if (payload !== null) Object.assign(headers, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(payload) });
    const req = http.request({ host: '127.0.0.1', port, method, path, agent, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${path}: ${res.statusCode} ${text}`))));
    });
    req.on('error', reject);
    if (payload !== null) req.write(payload);
    req.end();
  });
}
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

try {
  const port = await waitFor('mcp-port', () => Number(readText(join(state, 'mcp-port'))) || null);
  const token = await waitFor('mcp-token', () => readText(join(state, 'mcp-token')));
  const call = (method, path, body) => request(port, token, method, path, body);
  const { window_label: label } = await call('POST', '/mcp/create_async', {});
  await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);

  const times = [];
  for (let i = 0; i < calls; i++) {
    const start = process.hrtime.bigint();
    await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`chart routes: POST /mcp/op get_chart_data median ${percentile(times, 0.5).toFixed(2)} ms, p95 ${percentile(times, 0.95).toFixed(2)} ms over ${calls} calls (keep-alive)`);

  const exports = [];
  for (let i = 0; i < 5; i++) {
    const start = process.hrtime.bigint();
    await call('POST', '/mcp/export_png', { window_label: label, file_path: join(scratch, `export-${i}.png`), scale_factor: 2 });
    exports.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  exports.sort((a, b) => a - b);
  console.log(`chart routes: POST /mcp/export_png at scale 2 median ${percentile(exports, 0.5).toFixed(1)} ms over 5 exports`);

  const categories = Array.from({ length: 12 }, (_, i) => `M${i + 1}`);
  const series = Array.from({ length: 4 }, (_, s) => ({ name: `S${s + 1}`, values: categories.map((_, c) => 10 + ((c * 7 + s * 13) % 40)) }));
  await call('POST', '/mcp/op', { window_label: label, op: 'create', args: { type: 'bar', categories, series } });
  const styles = [];
  for (let i = 0; i < 20; i++) {
    // Alternating colours, so that every call changes the chart.
    const args = { series: [{ index: i % 4, color: Math.floor(i / 4) % 2 ? '#1F77B4' : '#D62728' }] };
    const start = process.hrtime.bigint();
    await call('POST', '/mcp/op', { window_label: label, op: 'style_series', args });
    styles.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  styles.sort((a, b) => a - b);
  console.log(`chart routes: POST /mcp/op style_series (12 categories, 4 series) median ${percentile(styles, 0.5).toFixed(1)} ms over 20 edits`);
} catch (error) {
  console.log(`chart routes: ${error.message}`);
} finally {
  agent.destroy();
  hub.kill('SIGTERM');
  await new Promise((resolve) => hub.on('exit', resolve));
  rmSync(scratch, { recursive: true, force: true });
}
