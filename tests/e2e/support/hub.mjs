// What the end-to-end files share to run the real Hub: each case's own
// temporary HOME, starting the executable, waiting on the files it publishes
// (port and token) and stopping it. Each file still says which environment
// its Hub starts with, since that is what the file is testing.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const binary = process.env.QUILLFRAME_BIN;
export const skip = !binary ? 'QUILLFRAME_BIN is not set' : !process.env.DISPLAY ? 'no DISPLAY (run under xvfb-run)' : false;

// Polls `condition` (which may return a promise) until it gives a truthy value.
export async function waitFor(what, condition, timeoutMs = 20000, stepMs = 25) {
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

// The port and token, once the Hub has published both.
export function hubAddress(home, timeoutMs) {
  return waitFor('the port and token files', () => {
    const port = readPort(home);
    const token = readText(join(home, '.quillframe', 'mcp-token'))?.trim();
    return port && token ? { port, token } : null;
  }, timeoutMs);
}

// Runs `body` with a fresh temporary HOME, removed afterwards.
export function withHome(body, prefix = 'quillframe-e2e-') {
  return async () => {
    const home = mkdtempSync(join(tmpdir(), prefix));
    try {
      await body(home);
    } finally {
      // A web process of the Hub may still be writing its caches here for a
      // moment after the Hub has gone; removal retries rather than failing.
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    }
  };
}

// The environment every Hub under test starts from: the given HOME, and none
// of the developer's settings that would change the mode it starts in or let
// it find another Hub's single-instance socket.
export function baseEnvironment(home, extra = {}) {
  const env = {
    ...process.env,
    HOME: home,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    GSETTINGS_BACKEND: 'memory',
    ...extra,
  };
  delete env.QUILLFRAME_MCP_MODE;
  delete env.XDG_RUNTIME_DIR;
  return env;
}

// Starts `command` (the Hub by default) and collects its stderr; `exited`
// resolves with its exit code and signal.
export function spawnHub(env, { command = binary, args = [], stdout = false } = {}) {
  const child = spawn(command, args, { env, stdio: ['ignore', stdout ? 'pipe' : 'ignore', 'pipe'] });
  const output = { stderr: '' };
  child.stderr.on('data', (chunk) => { output.stderr += chunk; });
  if (stdout) child.stdout.on('data', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, output, exited };
}

// SIGTERM, then SIGKILL should the Hub not be gone ten seconds later.
export async function stopHub(hub) {
  if (hub.child.exitCode === null && hub.child.signalCode === null) hub.child.kill('SIGTERM');
  const deadline = setTimeout(() => hub.child.kill('SIGKILL'), 10000);
  const result = await hub.exited;
  clearTimeout(deadline);
  return result;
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

// A Hub signed in through a session file, with a web service address nothing
// answers at (the sign-in gate treats it as offline) and the test hooks on,
// under `scratch`/home; `call` sends the token it published.
export async function startSignedInHub(scratch, extraEnv) {
  const home = join(scratch, 'home');
  const state = join(home, '.quillframe');
  mkdirSync(state, { recursive: true, mode: 0o700 });
  writeFileSync(join(state, 'session.json'), JSON.stringify({ token: 'e2e-token', name: 'E2E', email: 'e2e@example.com' }), { mode: 0o600 });
  const env = baseEnvironment(home, {
    QUILLFRAME_SESSION_STORE: 'file',
    QUILLFRAME_URL: 'http://127.0.0.1:9',
    QUILLFRAME_SILENT_BOOT: '1',
    QUILLFRAME_TEST_HOOKS: '1',
    ...extraEnv,
  });
  delete env.QUILLFRAME_HUB_URL;
  const hub = spawnHub(env);
  const { child, output } = hub;
  let port;
  let token;
  try {
    ({ port, token } = await hubAddress(home, 30000));
  } catch (error) {
    child.kill('SIGKILL');
    throw new Error(`${error.message}; the Hub wrote: ${output.stderr}`);
  }
  const call = async (method, path, body) => {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: { 'x-quillframe-token': token, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let json = null;
    try { json = JSON.parse(text); } catch { /* a plain-text error */ }
    return { status: response.status, text, json };
  };
  const stop = async () => (await stopHub(hub)).code;
  return { home, child, output, exited: hub.exited, call, stop };
}
