// What the benchmarks that drive a real Hub share: a private display, a
// throwaway HOME signed in offline, the Hub started in a process group of its
// own and awaited through the files it publishes, the official MCP SDK client,
// and a stop that ends every process the Hub started before the HOME goes.
// Not executable, so scripts/bench does not run it as a benchmark.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from '../../tests/e2e/support/hub.mjs';

export { waitFor };

export const binary = process.env.QUILLFRAME_BIN;

// Runs the calling script again under a private Xvfb display and D-Bus
// session when there is no display, and ends with its status.
export function ensureDisplay(scriptUrl) {
  if (process.env.DISPLAY) return;
  const run = spawnSync('dbus-run-session', ['--', 'xvfb-run', '-a', '-s', '-screen 0 1280x800x24', process.execPath,
    fileURLToPath(scriptUrl), ...process.argv.slice(2)], { stdio: 'inherit' });
  process.exit(run.status ?? 1);
}

// For the scripts that need the Hub: says so and ends when there is none.
export function requireHub(name, scriptUrl) {
  if (!binary) {
    console.log(`${name}: QUILLFRAME_BIN is not set`);
    process.exit(0);
  }
  ensureDisplay(scriptUrl);
}

export function readText(path) {
  try {
    return readFileSync(path, 'utf8').trim();
  } catch {
    return null;
  }
}

// Requests to the Hub's routes on one keep-alive connection, answered with
// the parsed JSON of a 200 and refused with the status and text otherwise.
export function hubRequester(hub) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const call = (method, path, body) => new Promise((resolve, reject) => {
    const payload = body === undefined ? null : JSON.stringify(body);
    const headers = { 'x-quillframe-token': hub.token };
    if (payload !== null) Object.assign(headers, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(payload) });
    const req = http.request({ host: '127.0.0.1', port: hub.port, method, path, agent, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${path}: ${res.statusCode} ${text}`))));
    });
    req.on('error', reject);
    if (payload !== null) req.write(payload);
    req.end();
  });
  call.close = () => agent.destroy();
  return call;
}

// The process tree below `pid`, `pid` first.
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readText(`/proc/${entry}/stat`);
    if (!stat) continue;
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function groupMembers(pgid) {
  return readdirSync('/proc').filter((entry) => {
    const stat = /^\d+$/.test(entry) ? readText(`/proc/${entry}/stat`) : null;
    return stat !== null && Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]) === pgid;
  });
}

function signalGroup(pgid, signal) {
  try {
    process.kill(-pgid, signal);
  } catch {
    // the group has ended already
  }
}

// A scratch folder holding a HOME whose stored session counts while the web
// service is unreachable, and the environment a Hub and adapter start with
// there: none of the developer's own switches.
export function benchHome(prefix = 'quillframe-bench-') {
  const scratch = mkdtempSync(join(tmpdir(), prefix));
  const home = join(scratch, 'home');
  const state = join(home, '.quillframe');
  mkdirSync(state, { recursive: true, mode: 0o700 });
  writeFileSync(join(state, 'session.json'), JSON.stringify({ token: 'bench', name: 'Bench', email: 'bench@example.com' }), { mode: 0o600 });
  const env = {
    ...process.env, HOME: home, QUILLFRAME_SESSION_STORE: 'file', QUILLFRAME_URL: 'http://127.0.0.1:9', QUILLFRAME_SILENT_BOOT: '1',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1', GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1',
  };
  for (const name of ['QUILLFRAME_MCP_MODE', 'QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV', 'QUILLFRAME_HUB_URL', 'QUILLFRAME_MCP_DEBUG', 'XDG_RUNTIME_DIR']) delete env[name];
  return { scratch, home, state, env };
}

// Starts a Hub in a scratch HOME (`home` from benchHome, or a new one) and
// waits for its port and token. `stop` ends it, then whatever of its process
// group outlived it (its web processes write their caches into the HOME),
// then removes the scratch.
export async function startHub({ prefix, args = [], home } = {}) {
  const hub = home ?? benchHome(prefix);
  const child = spawn(binary, args, { env: hub.env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr = (stderr + chunk).slice(-2000); });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  hub.pid = child.pid;
  hub.stop = async () => {
    child.kill('SIGTERM');
    const ended = await Promise.race([exited.then(() => true), new Promise((resolve) => setTimeout(resolve, 15000, false))]);
    // Web processes may outlive the Hub for a moment; they share its group.
    signalGroup(child.pid, ended ? 'SIGTERM' : 'SIGKILL');
    await waitFor('the Hub\'s processes to end', () => groupMembers(child.pid).length === 0, 15000)
      .catch(() => signalGroup(child.pid, 'SIGKILL'));
    rmSync(hub.scratch, { recursive: true, force: true });
  };
  try {
    const published = (name) => () => {
      if (child.exitCode !== null || child.signalCode !== null) {
        throw new Error(`the Hub ended (code ${child.exitCode}, signal ${child.signalCode}) before publishing its ${name}; stderr: ${stderr.trim() || '(none)'}`);
      }
      return readText(join(hub.state, name));
    };
    hub.port = Number(await waitFor('the Hub\'s mcp-port file', published('mcp-port')));
    hub.token = await waitFor('the Hub\'s mcp-token file', published('mcp-token'));
  } catch (error) {
    await hub.stop();
    throw error;
  }
  return hub;
}

// The official MCP SDK client on a `quillframe --mcp` adapter beside `hub`;
// `call` times one tool call and gives its text, or its first line as
// `failed` when the tool answered with an error.
export async function connectClient(hub, name) {
  const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env: hub.env, stderr: 'ignore' }));
  client.timedCall = async (tool, args, timeoutMs = 300000) => {
    const start = performance.now();
    const result = await client.callTool({ name: tool, arguments: args }, undefined, { timeout: timeoutMs });
    const elapsed = performance.now() - start;
    const text = result.content.map((item) => item.text ?? '').join('\n');
    return { elapsed, text, failed: result.isError ? text.split('\n')[0] : null };
  };
  return client;
}

// A silently booted Hub with an MCP client connected to it; the Hub is
// stopped again when the client cannot connect.
export async function startHubWithClient(name) {
  const hub = await startHub({ args: ['--silent-boot'] });
  try {
    return { hub, client: await connectClient(hub, name) };
  } catch (error) {
    await hub.stop();
    throw error;
  }
}
