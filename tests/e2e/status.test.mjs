// The status report run for real: every spelling that selects it, its text
// and JSON forms with and without the set-up additions, against no Hub, a
// stale port file and a running Hub with two chart windows. The report only
// reads, so each run also checks that it left the home folder as it was.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, realpathSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { baseEnvironment, binary, skip, startSignedInHub, withHome } from './support/hub.mjs';

const noBinary = !binary ? 'QUILLFRAME_BIN is not set' : false;
const startHint = 'Ask the user to open Quillframe from the Start menu once, then retry. ';
const setupDocs = 'https://app.quillframe.com/hub/mcp-setup.md';
const setupDocsJson = 'https://app.quillframe.com/hub/mcp-setup.json';

// Everything a report reads from the environment, pointed into `home`.
function statusEnvironment(home, extra = {}) {
  const env = baseEnvironment(home, { XDG_CONFIG_HOME: join(home, 'xdg'), ...extra });
  for (const name of ['USERPROFILE', 'APPDATA', 'LOCALAPPDATA', 'PROGRAMFILES', 'ProgramFiles(x86)', 'CODEX_SANDBOX',
    'CODEX_THREAD_ID', 'CHATGPT_LOCAL_WORKSPACE', 'CURSOR_SANDBOX', 'SANDBOX', 'APP_SANDBOX_CONTAINER_ID']) {
    if (!(name in extra)) delete env[name];
  }
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  return env;
}

// Every entry under `folder` with its size and modification time.
function snapshot(folder) {
  const entries = {};
  for (const name of readdirSync(folder, { recursive: true })) {
    const stats = statSync(join(folder, name));
    entries[name] = `${stats.size}:${stats.mtimeMs}`;
  }
  return entries;
}

// Runs the report; unless a running Hub shares the home folder, it must
// leave the folder exactly as it was.
function runStatus(home, args, { extra = {}, hubRunning = false } = {}) {
  const before = hubRunning ? null : snapshot(home);
  const run = spawnSync(binary, args, { env: statusEnvironment(home, extra), encoding: 'utf8', timeout: 20000 });
  assert.equal(run.error, undefined);
  if (!hubRunning) assert.deepEqual(snapshot(home), before, 'the report changed the home folder');
  return run;
}

// Where each AI client keeps its configuration under the test's HOME and
// XDG_CONFIG_HOME, in the client table's order.
const clientFiles = (home) => [
  ['Claude Desktop', join(home, '.config', 'Claude', 'claude_desktop_config.json')],
  ['Claude Code', join(home, '.claude.json')],
  ['ChatGPT Desktop / Codex CLI', join(home, '.codex', 'config.toml')],
  ['Cursor', join(home, '.cursor', 'mcp.json')],
  ['OpenCode', join(home, 'xdg', 'opencode', 'opencode.jsonc')],
  ['Antigravity', join(home, '.gemini', 'config', 'mcp_config.json')],
];

// The "Client config" lines: every client "not connected (no config, …)"
// unless `states` gives its state and detection.
function clientLines(home, states = {}) {
  return clientFiles(home).map(([name, file]) => {
    const [state, config] = states[name] ?? ['not connected', 'no config'];
    return `${name}: ${state} (${config}, ${file})`;
  });
}

// A connected Cursor, a Claude Code file that is not JSON, and an OpenCode
// folder without its file.
function seedClients(home) {
  mkdirSync(join(home, '.cursor'));
  const entry = { type: 'stdio', command: realpathSync(binary), args: ['--mcp'] };
  writeFileSync(join(home, '.cursor', 'mcp.json'), JSON.stringify({ mcpServers: { 'Quillframe-Hub': entry } }));
  writeFileSync(join(home, '.claude.json'), '{"mcpServers": ');
  mkdirSync(join(home, 'xdg', 'opencode'), { recursive: true });
  return {
    Cursor: ['connected', 'config found'],
    'Claude Code': ['error', 'config found'],
    OpenCode: ['not connected', 'config found'],
  };
}

const snippet = (command) => `{
  "mcpServers": {
    "Quillframe-Hub": {
      "args": [
        "--mcp"
      ],
      "command": ${JSON.stringify(command)},
      "type": "stdio"
    }
  }
}
`;

function expectedText(home, { hub, setup = false, clients = {} }) {
  const self = realpathSync(binary);
  const lines = [
    'Quillframe MCP status (read-only — does not launch Hub)',
    '='.repeat(55),
    '',
    'Binary',
    `  recommended command: ${self}`,
    '  /Applications binary: missing',
    `  this process:       ${self}`,
    '  ~/.local/bin link:  not installed',
    '',
    'Hub bridge',
    `  mcp-port file:      ${hub.portFile}`,
    ...hub.lines,
    '',
    'Client config',
    ...clientLines(home, clients).map((line) => `  ${line}`),
    '',
    `setup_docs: ${setupDocs}`,
  ];
  let text = `${lines.join('\n')}\n`;
  if (setup) text += `\nmcp.json\n${snippet(self)}setup_docs_json: ${setupDocsJson}\n`;
  return `${text}\nstatus: ${hub.ok ? 'OK' : 'HUB_DOWN'}\n`;
}

function expectedJson(home, { hub, setup = false, clients = {} }) {
  const self = realpathSync(binary);
  const json = {
    binary: { applications_binary: 'missing', local_bin_link: 'not installed', recommended_command: self, this_process: self },
    client_config: { providers: clientLines(home, clients) },
    hub: {
      bridge: hub.ok ? 'ok' : 'unreachable',
      bridge_error: hub.bridgeError ?? null,
      chart_labels: hub.labels ?? [],
      mcp_port_file: hub.portFile,
      open_chart_windows: (hub.labels ?? []).length,
      port: hub.port ?? null,
      windows_error: null,
    },
    setup_docs: setupDocs,
    status: hub.ok ? 'OK' : 'HUB_DOWN',
    suggested_next_step: hub.ok ? 'ok' : 'install_app',
  };
  if (setup) Object.assign(json, { mcp_json: snippet(self), setup_docs_json: setupDocsJson });
  return json;
}

// The report's JSON layout: keys in ascending order at every level, two
// spaces of indentation, a final newline.
function sortedJson(value) {
  const sort = (v) => Array.isArray(v) ? v.map(sort)
    : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sort(v[k])])) : v;
  return `${JSON.stringify(sort(value), null, 2)}\n`;
}

const notRunning = `Hub is not running (no ~/.quillframe/mcp-port). ${startHint}`;

function hubDown(home) {
  return {
    ok: false,
    portFile: `${join(home, '.quillframe', 'mcp-port')} (missing)`,
    bridgeError: notRunning,
    lines: [`  live bridge:        not reachable — ${notRunning}`, '  note: this command does not start Hub'],
  };
}

test('every status spelling without a Hub prints the whole report and exits with 1', { skip: noBinary }, withHome(async (home) => {
  const down = hubDown(home);
  const textRuns = [['--status'], ['--mcp-status'], ['--mcp-doctor'], ['--mcp', '--doctor'], ['--doctor', '--mcp'],
    ['--status', '--JSON', '--json=1', '--Setup', 'extra']];
  for (const args of textRuns) {
    const run = runStatus(home, args);
    assert.equal(run.stdout, expectedText(home, { hub: down }), args.join(' '));
    assert.equal(run.stderr, '', args.join(' '));
    assert.equal(run.status, 1, args.join(' '));
  }

  const setupRun = runStatus(home, ['--setup', '--mcp-doctor']);
  assert.equal(setupRun.stdout, expectedText(home, { hub: down, setup: true }));
  assert.equal(setupRun.status, 1);

  for (const [args, setup] of [[['--status', '--json'], false], [['--json', '--setup', '--mcp-status'], true],
    [['--doctor', '--json', '--mcp'], false]]) {
    const run = runStatus(home, args);
    assert.equal(run.stdout, sortedJson(expectedJson(home, { hub: down, setup })), args.join(' '));
    assert.equal(run.status, 1, args.join(' '));
  }

  const homeless = runStatus(home, ['--status'], { extra: { HOME: undefined } });
  const lines = homeless.stdout.split('\n');
  for (const line of ['  ~/.local/bin link:  home dir unset', '  mcp-port file:      home dir unset',
    `  live bridge:        not reachable — ${notRunning}`,
    'Client config', '  home dir unset (neither HOME nor USERPROFILE is set)', '', `setup_docs: ${setupDocs}`]) {
    assert.ok(lines.includes(line), `${line}\n${homeless.stdout}`);
  }
  assert.equal(homeless.status, 1);
}));

// A loopback port that nothing listens on any more.
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

test('a stale port file is reported as stale, or as a denied loopback inside a sandbox', { skip: noBinary }, withHome(async (home) => {
  const port = await closedPort();
  mkdirSync(join(home, '.quillframe'), { mode: 0o700 });
  writeFileSync(join(home, '.quillframe', 'mcp-port'), `${port}\n`);
  const portFile = `${join(home, '.quillframe', 'mcp-port')} (${port})`;

  const stale = `Stale or unreachable ~/.quillframe/mcp-port (${port}) — Connection refused. A running Hub repairs this `
    + 'file itself within a few seconds, so retry before doing anything else; do not delete the file, because a live '
    + `Hub that is merely slow to answer would then be replaced by a second one. If it persists, ${startHint}Tip: `
    + 'sandboxed agents often block 127.0.0.1 even when Hub is up — if Hub windows are visible, approve loopback for '
    + 'the adapter and re-check.';
  const staleHub = { ok: false, portFile, bridgeError: stale,
    lines: [`  live bridge:        not reachable — ${stale}`, '  note: this command does not start Hub'] };
  const text = runStatus(home, ['--status']);
  assert.equal(text.stdout, expectedText(home, { hub: staleHub }));
  assert.equal(text.status, 1);

  const denied = `Port file says ${port}, but loopback HTTP was denied (Connection refused). If this process is inside `
    + 'a sandboxed agent (Codex / ChatGPT / similar), approve network/loopback access for quillframe — Hub may still '
    + 'be healthy outside the sandbox. Re-run status after approval, or run --mcp-status in a normal Terminal.';
  const json = runStatus(home, ['--mcp-status', '--json'], { extra: { CODEX_SANDBOX: 'seatbelt' } });
  assert.equal(json.stdout, sortedJson(expectedJson(home, { hub: { ok: false, portFile, bridgeError: denied } })));
  assert.equal(json.status, 1);
}));

test('against a running Hub with two chart windows the report lists them and exits with 0', { skip }, withHome(async (scratch) => {
  const hub = await startSignedInHub(scratch);
  try {
    const { home, call } = hub;
    const clients = seedClients(home);
    const created = [];
    for (let i = 0; i < 2; i += 1) {
      const reply = await call('POST', '/mcp/create_async', {});
      assert.equal(reply.status, 200, reply.text);
      created.push(reply.json.window_label);
    }
    for (const label of created) {
      const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
      assert.equal(ready.status, 200, ready.text);
    }
    // The Hub's own order of its windows (no other order is defined).
    const listed = await call('GET', '/mcp/windows');
    const labels = listed.json.windows.map((row) => row.window_label).filter((label) => !label.startsWith('popover-'));
    assert.deepEqual([...labels].sort(), [...created].sort());

    const port = Number(readFileSync(join(home, '.quillframe', 'mcp-port'), 'utf8').trim());
    const up = {
      ok: true,
      port,
      labels,
      portFile: `${join(home, '.quillframe', 'mcp-port')} (${port})`,
      lines: [`  live /mcp/port:     http://127.0.0.1:${port}/mcp/port OK`, '  open chart windows: 2 (popovers excluded)',
        ...labels.map((label) => `    - ${label}`)],
    };
    for (const args of [['--status'], ['--mcp', '--doctor']]) {
      const run = runStatus(home, args, { hubRunning: true });
      assert.equal(run.stdout, expectedText(home, { hub: up, clients }), args.join(' '));
      assert.equal(run.status, 0, args.join(' '));
    }
    const setup = runStatus(home, ['--status', '--setup'], { hubRunning: true });
    assert.equal(setup.stdout, expectedText(home, { hub: up, setup: true, clients }));
    assert.equal(setup.status, 0);

    const json = runStatus(home, ['--setup', '--json', '--mcp-doctor'], { hubRunning: true });
    assert.equal(json.stdout, sortedJson(expectedJson(home, { hub: up, setup: true, clients })));
    assert.equal(json.status, 0);
  } finally {
    assert.equal(await hub.stop(), 0);
  }
}, 'quillframe-status-'));
