// Stopping the Hub with requests in flight: the real executable, SIGTERM and
// SIGHUP, HTTP/1.1 and HTTP/2 clients. The requests are held in the sign-in
// check by a web service that accepts and never answers, the slowest thing
// a request can wait on.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import net from 'node:net';
import http2 from 'node:http2';
import { hubAddress, skip, startHub, stopHub, waitFor, withHome as withTempHome } from './support/hub.mjs';

const silent = { QUILLFRAME_SILENT_BOOT: '1' };

// Resolves with the exit, or rejects once the deadline passes first.
function exitWithin(hub, milliseconds) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the Hub had not exited ${milliseconds} ms after the signal`)), milliseconds);
  });
  return Promise.race([hub.exited, late]).finally(() => clearTimeout(timer));
}

// SIGKILL for a Hub the case's own signal did not end; then waits for
// everything it started.
async function killHub(hub) {
  if (hub.child.exitCode === null && hub.child.signalCode === null) hub.child.kill('SIGKILL');
  await stopHub(hub);
}

const withHome = (body) => withTempHome(body, 'quillframe-stop-');

test('SIGTERM with a request in flight on HTTP/1.1 and on HTTP/2: the Hub exits at once and removes its port file',
  { skip }, withHome(async (home) => {
    // A web service that takes the sign-in check's connection and never answers.
    const held = [];
    const blackHole = net.createServer((socket) => { held.push(socket); socket.on('error', () => {}); });
    await new Promise((resolve) => blackHole.listen(0, '127.0.0.1', resolve));
    mkdirSync(join(home, '.quillframe'), { recursive: true, mode: 0o700 });
    writeFileSync(join(home, '.quillframe', 'session.json'), '{"token":"session-token"}', { mode: 0o600 });

    const hub = startHub(home, {
      env: { ...silent, QUILLFRAME_SESSION_STORE: 'file', QUILLFRAME_URL: `http://127.0.0.1:${blackHole.address().port}` },
    });
    const clients = [];
    try {
      const { port, token } = await hubAddress(home);
      const body = '{"window_label":"chart-1","op":"get_chart_data"}';

      const plain = net.connect(port, '127.0.0.1');
      plain.on('error', () => {});
      clients.push(plain);
      const plainEnded = new Promise((resolve) => plain.on('close', resolve));
      plain.write(`POST /mcp/op HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nx-quillframe-token: ${token}\r\n`
        + `content-type: application/json\r\ncontent-length: ${body.length}\r\n\r\n${body}`);

      const session = http2.connect(`http://127.0.0.1:${port}`);
      session.on('error', () => {});
      clients.push(session);
      const stream = session.request({
        ':method': 'POST', ':path': '/mcp/op', 'x-quillframe-token': token, 'content-type': 'application/json',
      });
      stream.on('error', () => {});
      const streamEnded = new Promise((resolve) => stream.on('close', resolve));
      stream.end(body);

      // Each request's sign-in check opens its own connection to the web
      // service; one held there is enough to stop on.
      await waitFor('a sign-in check to reach the web service', () => held.length >= 1);
      hub.child.kill('SIGTERM');
      // A Hub that waited for the held check would exit only once the check's
      // own 12 s time-out ended it; a loaded machine may well need seconds to
      // tear the windows down.
      const exit = await exitWithin(hub, 10000);
      assert.deepEqual(exit, { code: 0, signal: null });
      assert.equal(existsSync(join(home, '.quillframe', 'mcp-port')), false, 'the port file is removed');
      // Neither client is left hanging on a connection nobody serves.
      await Promise.all([plainEnded, streamEnded]);
    } finally {
      for (const client of clients) client.destroy();
      for (const socket of held) socket.destroy();
      blackHole.close();
      await killHub(hub);
    }
  }));

test('SIGHUP ends the Hub like SIGTERM: exit code 0, port file removed', { skip }, withHome(async (home) => {
  const hub = startHub(home, { env: silent });
  try {
    const { port } = await hubAddress(home);
    const response = await fetch(`http://127.0.0.1:${port}/mcp/port`);
    assert.equal(response.status, 200);
    hub.child.kill('SIGHUP');
    const exit = await exitWithin(hub, 30000);
    assert.deepEqual(exit, { code: 0, signal: null }, hub.output.stderr);
    assert.equal(existsSync(join(home, '.quillframe', 'mcp-port')), false);
  } finally {
    await killHub(hub);
  }
}));
