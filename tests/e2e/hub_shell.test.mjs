// The Hub shell end to end: the real executable under a display (the test
// script runs it under Xvfb), each case in its own temporary HOME. The Hub's
// test hook (QUILLFRAME_TEST_HOOKS=1) keeps ~/.quillframe/test-windows.json
// up to date with its windows, and closes its chart windows on SIGUSR2.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { readJson, readPort, skip, startHub, stopHub, waitFor, withHome } from './support/hub.mjs';

// Each test's Hub finds only its own single-instance socket, in its own HOME,
// and keeps the window record up to date.
const hooks = { QUILLFRAME_TEST_HOOKS: '1' };

function windowRecord(home) {
  return readJson(join(home, '.quillframe', 'test-windows.json'));
}

// Holds for the whole period, or fails as soon as it does not.
async function holdsFor(what, condition, periodMs) {
  const until = Date.now() + periodMs;
  while (Date.now() < until) {
    assert.ok(condition(), what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}


test('the Hub starts, publishes its port and opens one ready chart window', { skip }, withHome(async (home) => {
  const hub = startHub(home, { env: hooks, stdout: true });
  try {
    const port = await waitFor('mcp-port', () => readPort(home));
    const response = await fetch(`http://127.0.0.1:${port}/mcp/port`);
    assert.equal(response.status, 200);

    const record = await waitFor('a ready chart window', () => {
      const current = windowRecord(home);
      return current?.windows?.length === 1 && current.windows[0].ready ? current : null;
    });
    const [chart] = record.windows;
    assert.match(chart.label, /^chart-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(chart.title, 'Untitled — Quillframe');
    assert.equal(chart.bootFetches, 1, 'the page fetched its boot payload exactly once');
    // The window waits out its delay after the set-up; how much later a
    // loaded machine gets round to opening it says nothing about the Hub.
    const delay = chart.openedMs - record.setupMs;
    assert.ok(delay >= 90, `the window opened ${delay} ms after the set-up, before its 100 ms delay`);
    assert.equal(record.mcpPort, port);
    assert.equal(hub.child.exitCode, null);
  } finally {
    const { code } = await stopHub(hub);
    assert.equal(code, 0, hub.output.stderr);
  }
  assert.equal(existsSync(join(home, '.quillframe', 'mcp-port')), false, 'SIGTERM removes the port file');
}));

for (const [name, args, extra] of [
  ['--silent-boot', ['--silent-boot'], {}],
  ['QUILLFRAME_SILENT_BOOT', [], { QUILLFRAME_SILENT_BOOT: ' Yes ' }],
]) {
  test(`a silent boot (${name}) opens no window until a second launch asks`, { skip }, withHome(async (home) => {
    const hub = startHub(home, { env: { ...hooks, ...extra }, args, stdout: true });
    try {
      await waitFor('mcp-port', () => readPort(home));
      await waitFor('the window record', () => windowRecord(home));
      await holdsFor('no window opens', () => windowRecord(home)?.windows?.length === 0, 1500);

      // A second silent launch only republishes a missing port file.
      unlinkSync(join(home, '.quillframe', 'mcp-port'));
      const silent = startHub(home, { env: { ...hooks, ...extra }, args: ['--silent-boot'], stdout: true });
      assert.equal((await silent.exited).code, 0, silent.output.stderr);
      await waitFor('the republished port file', () => readPort(home));
      assert.equal(windowRecord(home).windows.length, 0);

      const second = startHub(home, { env: hooks, stdout: true });
      assert.equal((await second.exited).code, 0, second.output.stderr);
      await waitFor('a window opened by the second launch', () => windowRecord(home)?.windows?.length === 1);
    } finally {
      await stopHub(hub);
    }
  }));
}

test('a second launch republishes the port, shows the window and exits 0', { skip }, withHome(async (home) => {
  const hub = startHub(home, { env: hooks, stdout: true });
  try {
    const port = await waitFor('mcp-port', () => readPort(home));
    await waitFor('the chart window', () => windowRecord(home)?.windows?.[0]?.ready);
    unlinkSync(join(home, '.quillframe', 'mcp-port'));

    const second = startHub(home, { env: hooks, stdout: true });
    const { code } = await second.exited;
    assert.equal(code, 0, second.output.stderr);
    assert.equal(await waitFor('the republished port file', () => readPort(home)), port);
    await holdsFor('the existing window is shown, none added', () => windowRecord(home)?.windows?.length === 1, 500);
  } finally {
    await stopHub(hub);
  }
}));

test('closing the last chart window keeps the Hub running', { skip }, withHome(async (home) => {
  const hub = startHub(home, { env: hooks, stdout: true });
  try {
    const port = await waitFor('mcp-port', () => readPort(home));
    await waitFor('the chart window', () => windowRecord(home)?.windows?.[0]?.ready);
    hub.child.kill('SIGUSR2');
    await waitFor('the window to close', () => windowRecord(home)?.windows?.length === 0);
    const response = await fetch(`http://127.0.0.1:${port}/mcp/port`);
    assert.equal(response.status, 200);
    assert.equal(hub.child.exitCode, null, 'the Hub still runs');
    assert.equal(readPort(home), port);
  } finally {
    const { code } = await stopHub(hub);
    assert.equal(code, 0, hub.output.stderr);
  }
}));
