// What the end-to-end files share to run the real Hub: each case's own
// temporary HOME, starting the executable, waiting on the files it publishes
// (port and token), stopping it with everything it started, and removing the
// HOME only once no process works in it any more. Each file still says which
// environment its Hub starts with, since that is what the file is testing.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endProcesses, listeningPorts, processesWithHomeIn, treeTracker } from './processes.mjs';

export const binary = process.env.QUILLFRAME_BIN;
export const skip = !binary ? 'QUILLFRAME_BIN is not set' : !process.env.DISPLAY ? 'no DISPLAY (run under xvfb-run)' : false;

// Polls `condition` (which may return a promise) until it gives a truthy value.
export async function waitFor(what, condition, timeoutMs = 30000, stepMs = 25) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
}

// A file's text, or null while it is not there (yet).
export function readText(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
}

export function readJson(path) {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return null;
  }
}

export function readPort(home) {
  const port = Number(readText(join(home, '.quillframe', 'mcp-port'))?.trim());
  return port > 0 ? port : null;
}

// The Hub last started with each HOME, so a wait for its files can say why
// they never came: the Hub ended, or what it wrote before the deadline.
const hubsByHome = new Map();

function stderrTail(hub) {
  const text = hub.output.stderr.trim();
  return text ? `; its stderr ends: ${text.slice(-2000)}` : '; it wrote nothing on stderr';
}

// The port and token, once the Hub has published both.
export async function hubAddress(home, timeoutMs) {
  const hub = hubsByHome.get(home);
  try {
    return await waitFor('the port and token files', () => {
      if (hub && (hub.child.exitCode !== null || hub.child.signalCode !== null)) {
        throw new Error(`the Hub ended (code ${hub.child.exitCode}, signal ${hub.child.signalCode}) `
          + `before publishing its port and token${stderrTail(hub)}`);
      }
      const port = readPort(home);
      const token = readText(join(home, '.quillframe', 'mcp-token'))?.trim();
      return port && token ? { port, token } : null;
    }, timeoutMs);
  } catch (error) {
    if (hub && error.message.startsWith('timed out')) error.message += stderrTail(hub);
    throw error;
  }
}

// Removes a test's folder once every process whose HOME lies in it has
// ended (a Hub's web process writes its caches there until it exits), so
// the removal never races one.
export async function removeHome(folder) {
  await endProcesses(`processes with their HOME in ${folder}`, () => processesWithHomeIn(folder));
  rmSync(folder, { recursive: true, force: true });
}

// Runs `body` with a fresh temporary folder (the HOME, or a scratch folder
// that holds one), removed afterwards.
export function withHome(body, prefix = 'quillframe-e2e-') {
  return async () => {
    const home = mkdtempSync(join(tmpdir(), prefix));
    let passed = false;
    try {
      await body(home);
      passed = true;
    } finally {
      try {
        await removeHome(home);
      } catch (error) {
        // A failed case's own error says more than what it left behind.
        if (passed) throw error;
      }
    }
  };
}

// The variables that would change the mode a Hub or adapter starts in, or
// let it find another Hub: the developer's own, never a test's.
const developerSettings = ['QUILLFRAME_MCP_MODE', 'QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV', 'QUILLFRAME_HUB_URL',
  'QUILLFRAME_MCP_DEBUG', 'QUILLFRAME_SILENT_BOOT', 'XDG_RUNTIME_DIR'];

// The environment every Hub and adapter under test starts from: the given
// HOME, none of the developer's settings, a TLS listener on a port the
// system picks (so Hubs running side by side never contend for one), and
// `extra` on top; an `extra` value of undefined removes that variable.
export function baseEnvironment(home, extra = {}) {
  const env = { ...process.env };
  for (const name of developerSettings) delete env[name];
  Object.assign(env, {
    HOME: home,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    GSETTINGS_BACKEND: 'memory',
    QUILLFRAME_PPTX_TLS_PORT: '0',
  }, extra);
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  return env;
}

// Hubs started here and not yet stopped: should the test process end early,
// their process groups end with it.
const running = new Set();
process.on('exit', () => {
  for (const group of running) {
    try {
      process.kill(-group, 'SIGKILL');
    } catch {
      // gone already
    }
  }
});

// Starts `command` (the Hub by default) with `env` in a process group and
// session of its own, which the web and network processes it starts share,
// and collects its stderr; `exited` resolves with its exit code and signal.
export function spawnHub(env, { command = binary, args = [], stdout = false } = {}) {
  const child = spawn(command, args, { env, detached: true, stdio: ['ignore', stdout ? 'pipe' : 'ignore', 'pipe'] });
  running.add(child.pid);
  const output = { stderr: '' };
  child.stderr.on('data', (chunk) => { output.stderr += chunk; });
  if (stdout) child.stdout.on('data', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const hub = { child, output, exited };
  // A second instance started beside a running Hub hands over and ends: the
  // HOME's files stay the first one's.
  const earlier = hubsByHome.get(env.HOME);
  if (env.HOME && !(earlier && earlier.child.exitCode === null && earlier.child.signalCode === null)) {
    hubsByHome.set(env.HOME, hub);
  }
  return hub;
}

// Starts the Hub with HOME `home`: the base environment plus `env`, the
// command-line `args`, and optionally a `launcher` (a command and its
// arguments that end by running the Hub in its own place, keeping its
// process id).
export function startHub(home, { env = {}, args = [], stdout = false, launcher = null } = {}) {
  const environment = baseEnvironment(home, env);
  if (!launcher) return spawnHub(environment, { args, stdout });
  return spawnHub(environment, { command: launcher[0], args: [...launcher.slice(1), binary, ...args], stdout });
}

// Ends the processes of the session or process group `leader` (the Hub)
// started: they get a while to follow it out on their own, then SIGTERM,
// then SIGKILL. `tree` is what has been seen of them so far.
export function endProcessTree(leader, tree = treeTracker(leader)) {
  return endProcesses(`processes of the Hub ${leader}`, tree);
}

// SIGTERM, then SIGKILL should the Hub not be gone thirty seconds later (a
// loaded machine may take seconds to tear its windows down); then
// waits for every process it started to be gone. Resolves with the Hub's
// own exit code and signal.
export async function stopHub(hub) {
  const { child } = hub;
  // Noted while the Hub still runs: its children lose their parent link
  // once it has gone.
  const tree = treeTracker(child.pid);
  tree();
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const late = setTimeout(() => child.kill('SIGKILL'), 30000);
  const result = await hub.exited;
  clearTimeout(late);
  await endProcessTree(child.pid, tree);
  running.delete(child.pid);
  return result;
}

// The TLS listener's port: the one the Hub listens on besides `port`.
export function tlsPort(hub, port) {
  return waitFor('the TLS listener', () => listeningPorts(hub.child.pid).find((other) => other !== port));
}

// A self-signed certificate for localhost where the add-in tooling keeps
// its own, so the Hub starts its TLS listener; returns the certificate.
export function makeDevCertificate(home) {
  const folder = join(home, '.office-addin-dev-certs');
  mkdirSync(folder, { recursive: true });
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
    '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
    '-keyout', join(folder, 'localhost.key'), '-out', join(folder, 'localhost.crt')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  return readFileSync(join(folder, 'localhost.crt'));
}

// A folder for LOCPATH that holds de_DE.UTF-8: the one scripts/test built,
// or one built into `scratch`.
export function commaLocaleDir(scratch) {
  const given = process.env.QUILLFRAME_TEST_LOCPATH;
  if (given && existsSync(join(given, 'de_DE.UTF-8'))) return given;
  const made = spawnSync('localedef', ['-i', 'de_DE', '-f', 'UTF-8', join(scratch, 'de_DE.UTF-8')], { encoding: 'utf8' });
  assert.equal(made.status, 0, `localedef could not build de_DE.UTF-8: ${made.stderr}`);
  return scratch;
}

// A session file under `home`, as a finished sign-in leaves it.
export function signIn(home, session = { token: 'e2e-token', name: 'E2E', email: 'e2e@example.com' }) {
  const state = join(home, '.quillframe');
  mkdirSync(state, { recursive: true, mode: 0o700 });
  writeFileSync(join(state, 'session.json'), JSON.stringify(session), { mode: 0o600 });
}

// The settings of a Hub signed in through a session file, with a web
// service address nothing answers at (the sign-in gate treats it as offline).
export const offlineSession = { QUILLFRAME_SESSION_STORE: 'file', QUILLFRAME_URL: 'http://127.0.0.1:9' };

// A Hub signed in through a session file, offline, silent and with the test
// hooks on, under `scratch`/home; `call` sends the token it published and
// `stop` resolves with its exit code once all its processes are gone.
// `session` replaces the default session file's record.
export async function startSignedInHub(scratch, extraEnv, session) {
  const home = join(scratch, 'home');
  signIn(home, session);
  const hub = startHub(home, {
    env: { ...offlineSession, QUILLFRAME_SILENT_BOOT: '1', QUILLFRAME_TEST_HOOKS: '1', ...extraEnv },
  });
  const { child, output } = hub;
  let port;
  let token;
  try {
    ({ port, token } = await hubAddress(home));
  } catch (error) {
    await stopHub(hub);
    throw new Error(`${error.message}; the Hub wrote: ${output.stderr}`);
  }
  // `signal` lets a test hang up on its request.
  const call = async (method, path, body, signal = undefined) => {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      signal,
      headers: { 'x-quillframe-token': token, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let json = null;
    try { json = JSON.parse(text); } catch { /* a plain-text error */ }
    return { status: response.status, text, json };
  };
  const stop = async () => (await stopHub(hub)).code;
  return { ...hub, home, port, token, call, stop };
}

// Runs `body` with a signed-in Hub started with `env` under `scratch`, and
// stops it after; a failure carries the end of what the Hub wrote on stderr.
export async function withHub(scratch, body, env = {}) {
  const hub = await startSignedInHub(scratch, env);
  try {
    await body(hub);
  } catch (error) {
    error.message += `\nHub stderr:\n${hub.output.stderr.slice(-4000)}`;
    throw error;
  } finally {
    await hub.stop();
  }
}

// Opens a new chart window through the API and waits until its page is ready
// for operations; answers the window's label.
export async function openReadyChart(call) {
  const created = await call('POST', '/mcp/create_async', {});
  assert.equal(created.status, 200, created.text);
  const label = created.json.window_label;
  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  assert.equal(ready.status, 200, ready.text);
  return label;
}

// One chart operation on a window through the Hub's API, which must be
// taken: its answer's JSON.
export async function op(call, label, name, args) {
  const answer = await call('POST', '/mcp/op', { window_label: label, op: name, args });
  assert.equal(answer.status, 200, `${label} ${name}: ${answer.text}`);
  assert.equal(answer.json.ok, true, `${label} ${name}: ${answer.text}`);
  return answer.json;
}

// A request written whole by a client that then half-closes its side
// (`nc -N`, a script's shutdown(SHUT_WR)): the raw answer, read to the end.
export function halfClosedRequest({ port, token }, method, path, body) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? '' : JSON.stringify(body);
    const headers = body === undefined ? '' : `content-type: application/json\r\ncontent-length: ${Buffer.byteLength(payload)}\r\n`;
    const socket = net.connect({ host: '127.0.0.1', port });
    let received = '';
    socket.on('data', (chunk) => { received += chunk.toString('latin1'); });
    socket.on('end', () => resolve(received));
    socket.on('error', reject);
    socket.on('connect', () => {
      socket.end(`${method} ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nx-quillframe-token: ${token}\r\n${headers}\r\n${payload}`);
    });
  });
}
