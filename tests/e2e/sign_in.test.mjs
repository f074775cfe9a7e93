// Browser sign-in end to end on the real Hub: the chart page's sign-in panel
// driven with the mouse and keyboard through the X server, a stand-in vendor
// service on 127.0.0.1 (QUILLFRAME_URL) and a stand-in browser (an xdg-open
// first on PATH that follows the sign-in address with curl). The session is
// kept in the keyring (the test script's throwaway one) and in session.json;
// a gated chart route passes, and once the cached validation has expired a
// 401 from the service signs the user out. Cancelling, opening the address
// again and a second sign-in over a pending one are done on the way.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash, randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { chmodSync, existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import {
  hubAddress, readJson, readText, skip as hubSkip, startHub, startSignedInHub, stopHub, waitFor, withHome,
} from './support/hub.mjs';
import { pageProbe } from './support/page.mjs';
import { geometry, xdotool } from './support/xdotool.mjs';

const hasTools = ['xdotool', 'curl'].every((tool) => spawnSync('which', [tool]).status === 0);
const skip = hubSkip || (!hasTools && 'xdotool and curl are needed (scripts/setup installs them)');
// The keyring case writes the Hub's real entry: only into the throwaway
// keyring that scripts/test starts, never a developer's own.
const keyringSkip = skip || (process.env.QUILLFRAME_TEST_INNER !== '1' && 'the keyring case runs only under scripts/test');

const base64url = (bytes) => bytes.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

// The vendor's web service as far as the Hub and the browser meet it. A
// sign-in page sends the browser back with a code only while `approve` is
// set; the exchange checks the PKCE verifier against the challenge.
async function startVendor() {
  const vendor = { approve: false, validateStatus: 200, signInPages: [], exchanges: [], validations: 0, codes: new Map() };
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (request.method === 'GET' && url.pathname.startsWith('/auth/hub/') && url.pathname !== '/auth/hub/google/success') {
      const redirect = url.searchParams.get('redirect_uri');
      const state = url.searchParams.get('state');
      vendor.signInPages.push({ path: url.pathname, redirect, state, challenge: url.searchParams.get('code_challenge') });
      if (!vendor.approve) {
        response.writeHead(200, { 'content-type': 'text/html' }).end('<p>Sign in</p>');
        return;
      }
      const code = randomUUID();
      vendor.codes.set(code, url.searchParams.get('code_challenge'));
      response.writeHead(302, { location: `${redirect}?code=${code}&state=${state}` }).end();
      return;
    }
    if (url.pathname === '/auth/hub/google/success') {
      response.writeHead(200, { 'content-type': 'text/html' }).end('<p>Signed in</p>');
      return;
    }
    if (request.method === 'POST' && url.pathname === '/api/hub/exchange') {
      let body = '';
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => {
        const { code, code_verifier: verifier } = JSON.parse(body);
        const challenge = vendor.codes.get(code);
        vendor.codes.delete(code);
        const proven = challenge && base64url(createHash('sha256').update(verifier).digest()) === challenge;
        vendor.exchanges.push({ code, proven });
        if (!proven) {
          response.writeHead(400).end('{}');
          return;
        }
        response.writeHead(200, { 'content-type': 'application/json' })
          .end(JSON.stringify({ token: `token-${code}`, user: { name: 'Ada Lovelace', email: 'ada@example.com' } }));
      });
      return;
    }
    if (url.pathname === '/api/validate-token') {
      vendor.validations += 1;
      response.writeHead(vendor.validateStatus).end('{}');
      return;
    }
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  vendor.baseUrl = `http://127.0.0.1:${server.address().port}`;
  vendor.close = () => new Promise((resolve) => server.close(resolve));
  return vendor;
}

// xdg-open as a browser: notes the address and follows it, redirects too.
function installFakeBrowser(folder) {
  const bin = join(folder, 'bin');
  mkdirSync(bin, { recursive: true });
  const log = join(folder, 'browser.log');
  writeFileSync(join(bin, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\nexec curl -s -L --max-time 20 -o /dev/null "$1"\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const opened = () => (readText(log) ?? '').split('\n').filter(Boolean);
  return { bin, opened };
}

function portOf(address) {
  return Number(new URL(new URL(address).searchParams.get('redirect_uri')).port);
}

function refusesConnections(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); resolve(false); });
    socket.on('error', () => resolve(true));
  });
}

// A Hub that signs in at `vendor` through `browser`, keeping the session in
// `store`; its developer route lets the test see what the page shows.
async function startVendorHub(home, vendor, browser, store) {
  const hub = startHub(home, {
    env: {
      QUILLFRAME_URL: vendor.baseUrl,
      QUILLFRAME_SESSION_STORE: store,
      QUILLFRAME_TEST_HOOKS: '1',
      QUILLFRAME_DEV_TOOLS: '1',
      QUILLFRAME_TEST_VALIDATION_LIFETIME_S: '1',
      PATH: `${browser.bin}:${process.env.PATH}`,
    },
  });
  hub.home = home;
  let address;
  try {
    address = await hubAddress(home);
  } catch (error) {
    await stopHub(hub);
    throw new Error(`${error.message}; the Hub wrote: ${hub.output.stderr}`);
  }
  hub.call = async (method, path, body) => {
    const response = await fetch(`http://127.0.0.1:${address.port}${path}`, {
      method,
      headers: { 'x-quillframe-token': address.token, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let json = null;
    try { json = JSON.parse(text); } catch { /* a plain-text error */ }
    return { status: response.status, text, json };
  };
  // A chart route behind the sign-in gate: with a session it goes on to
  // look for the (missing) window instead of answering 401.
  hub.gated = () => hub.call('POST', '/mcp/op', { window_label: 'chart-none', op: 'get_chart_data', args: {} });
  return hub;
}

// The one chart window, placed where the test knows its toolbar.
async function chartWindow() {
  const id = await waitFor('the chart window', () => {
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', 'Untitled'], { encoding: 'utf8' });
    return found.stdout.split(/\s+/).find(Boolean) ?? null;
  }, 30000);
  xdotool('windowsize', id, 640, 420);
  xdotool('windowmove', id, 0, 0);
  await waitFor('the window to take its place', () => {
    const g = geometry(id);
    return g.width === 640 && g.height === 420 && g.x === 0 && g.y === 0;
  });
  return id;
}

const noSession = 'Sign in to Quillframe Hub first';
const rejected = 'Your Quillframe session expired or was revoked';

async function signInThroughThePanel(hub, vendor, browser) {
  const chart = await chartWindow();
  // The keys below go to the window with the keyboard focus. The display has
  // no window manager, so a window an earlier test focused keeps the focus
  // after it is gone and typed keys are lost: give it to this window first.
  xdotool('windowfocus', '--sync', chart);
  const before = await hub.gated();
  assert.equal(before.status, 401);
  assert.match(before.text, new RegExp(noSession));

  // The toolbar's sign-in button (right end of the 40-pixel toolbar) once
  // the page has started; the panel opens with "Continue with Google"
  // focused. WebKit hands a key press to the page ahead of mouse events it
  // is still delivering, so on a busy machine a Return sent right after the
  // click reaches the page before the click does: as a user looks at the
  // panel before pressing Return, the test asks the page for it first.
  const { label } = await waitFor('the chart page to start', () => {
    const chart = readJson(join(hub.home, '.quillframe', 'test-windows.json'))?.windows?.[0];
    return chart?.ready ? chart : null;
  }, 30000);
  xdotool('mousemove', 640 - 16 - 48, 20);
  xdotool('click', 1);
  const focused = await pageProbe(hub.call, label, `
    const panel = document.getElementById('qf-signin-panel');
    const open = () => !panel.hidden && panel.contains(document.activeElement);
    for (const deadline = Date.now() + 20000; !open() && Date.now() < deadline;) await new Promise((r) => setTimeout(r, 25));
    return open() ? document.activeElement.textContent : 'the panel is not open with the focus in it';`);
  assert.equal(focused, 'Continue with Google');
  xdotool('key', 'Return');
  await waitFor('the browser to open', () => browser.opened().length >= 1);
  const [first] = browser.opened();
  assert.match(first, new RegExp(`^${vendor.baseUrl}/auth/hub/google\\?redirect_uri=`));
  await waitFor('the vendor to see the first sign-in page', () => vendor.signInPages.length >= 1);

  // "Open again" has the focus while the browser is out.
  xdotool('key', 'Return');
  await waitFor('the address to open again', () => browser.opened().length >= 2);
  assert.equal(browser.opened()[1], first);

  // "Cancel": the first sign-in's loopback port closes.
  xdotool('key', 'Tab', 'Return');
  await waitFor('the cancelled sign-in to close its port', () => refusesConnections(portOf(first)));

  // A new sign-in, then a second one over it with the password method
  // ("Open again", "Cancel", "Start over with Google", "... with password").
  xdotool('key', 'Return');
  await waitFor('the second sign-in to open', () => browser.opened().length >= 3);
  const second = browser.opened()[2];
  assert.notEqual(new URL(second).searchParams.get('state'), new URL(first).searchParams.get('state'));
  xdotool('key', 'Tab', 'Tab', 'Tab', 'Return');
  await waitFor('the sign-in over it to open', () => browser.opened().length >= 4);
  const third = browser.opened()[3];
  assert.match(third, new RegExp(`^${vendor.baseUrl}/auth/hub/password\\?`));
  await waitFor('the replaced sign-in to close its port', () => refusesConnections(portOf(second)));

  // The vendor now signs the browser in; "Open again" has the focus again.
  vendor.approve = true;
  xdotool('key', 'Return');
  await waitFor('the code exchange', () => vendor.exchanges.length === 1, 20000);
  assert.equal(vendor.exchanges[0].proven, true, 'the verifier matches the challenge of the sign-in address');
  const passed = await waitFor('the gated route to pass', async () => {
    const response = await hub.gated();
    return response.status !== 401 ? response : null;
  });
  assert.doesNotMatch(passed.text, /not_authenticated/);
  assert.equal(await refusesConnections(portOf(third)), true, 'the finished sign-in closed its port');
}

// After the cached validation expires the gate asks the service; its 401
// signs the user out, and later requests are refused as without a session.
async function refusedTokenSignsOut(hub, vendor, home) {
  vendor.validateStatus = 401;
  const refused = await waitFor('the service to refuse the token', async () => {
    const response = await hub.gated();
    return response.status === 401 ? response : null;
  });
  assert.match(refused.text, new RegExp(rejected));
  const after = await hub.gated();
  assert.equal(after.status, 401);
  assert.match(after.text, new RegExp(noSession));
  assert.equal(existsSync(join(home, '.quillframe', 'session.json')), false);
}

test('sign-in with the session in session.json', { skip, timeout: 180000 }, withHome(async (scratch) => {
  const home = join(scratch, 'home');
  mkdirSync(home);
  const vendor = await startVendor();
  const browser = installFakeBrowser(scratch);
  const hub = await startVendorHub(home, vendor, browser, 'file');
  try {
    await signInThroughThePanel(hub, vendor, browser);
    const file = join(home, '.quillframe', 'session.json');
    assert.deepEqual(JSON.parse(readText(file)), { token: `token-${vendor.exchanges[0].code}`, name: 'Ada Lovelace', email: 'ada@example.com' });
    assert.equal(statSync(file).mode & 0o777, 0o600);
    await refusedTokenSignsOut(hub, vendor, home);
    assert.equal(await stopHubCode(hub), 0, hub.output.stderr);
  } finally {
    await stopHub(hub);
    await vendor.close();
  }
}, 'quillframe-signin-'));

async function stopHubCode(hub) {
  return (await stopHub(hub)).code;
}

test('sign-in with the session in the keyring, kept across a restart', { skip: keyringSkip, timeout: 180000 }, withHome(async (scratch) => {
  const home = join(scratch, 'home');
  mkdirSync(home);
  const vendor = await startVendor();
  const browser = installFakeBrowser(scratch);
  let hub = await startVendorHub(home, vendor, browser, 'keyring');
  try {
    await signInThroughThePanel(hub, vendor, browser);
    assert.equal(existsSync(join(home, '.quillframe', 'session.json')), false, 'kept in the keyring, not the file');
    assert.equal(await stopHubCode(hub), 0, hub.output.stderr);

    hub = await startVendorHub(home, vendor, browser, 'keyring');
    const validations = vendor.validations;
    const passed = await hub.gated();
    assert.notEqual(passed.status, 401, passed.text);
    assert.equal(vendor.validations, validations + 1, 'the restarted Hub checked the stored token');
    await refusedTokenSignsOut(hub, vendor, home);
    assert.equal(await stopHubCode(hub), 0, hub.output.stderr);
  } finally {
    await stopHub(hub);
    await vendor.close();
  }
}, 'quillframe-signin-'));

// The web service in a slow outage: every token check is answered 503 after
// `outageMs`, or at once for all of them as soon as `expected` are waiting
// together. 503 is no statement about the token, so each gated request
// checks again; with the checks one after another, no two would ever wait
// together and the requests would take `expected` times the outage.
async function startSlowOutage(expected, outageMs) {
  const outage = { inFlight: 0, mostInFlight: 0, validations: 0 };
  const waiting = new Set();
  const answerAll = () => {
    for (const answer of waiting) answer();
  };
  const server = createServer((request, response) => {
    if (new URL(request.url, 'http://127.0.0.1').pathname !== '/api/validate-token') {
      response.writeHead(404).end();
      return;
    }
    outage.validations += 1;
    outage.inFlight += 1;
    outage.mostInFlight = Math.max(outage.mostInFlight, outage.inFlight);
    const answer = () => {
      if (!waiting.delete(answer)) return;
      clearTimeout(timer);
      outage.inFlight -= 1;
      response.writeHead(503).end('{}');
    };
    const timer = setTimeout(answer, outageMs);
    waiting.add(answer);
    if (outage.inFlight >= expected) answerAll();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  outage.baseUrl = `http://127.0.0.1:${server.address().port}`;
  outage.close = () => new Promise((resolve) => { answerAll(); server.close(resolve); });
  return outage;
}

test('gated requests during a slow outage of the web service check side by side', { skip: hubSkip, timeout: 120000 }, withHome(async (scratch) => {
  const requests = 20;
  const outage = await startSlowOutage(requests, 2000);
  const hub = await startSignedInHub(scratch, { QUILLFRAME_URL: outage.baseUrl });
  try {
    const gated = () => hub.call('POST', '/mcp/op', { window_label: 'chart-none', op: 'get_chart_data', args: {} });
    const answers = await Promise.all(Array.from({ length: requests }, gated));
    for (const answer of answers) {
      assert.notEqual(answer.status, 401, answer.text);
      assert.doesNotMatch(answer.text, /not_authenticated/);
    }
    assert.equal(outage.validations, requests, 'a 503 is not remembered: each request asked');
    assert.equal(outage.mostInFlight, requests, 'every check was waiting on the service at once');
    assert.equal(await hub.stop(), 0, hub.output.stderr);
  } finally {
    await stopHub(hub);
    await outage.close();
  }
}, 'quillframe-outage-'));

test('a stored token that cannot be sent signs the user out instead of passing as offline', { skip: hubSkip, timeout: 120000 }, withHome(async (scratch) => {
  const vendor = await startVendor();
  const hub = await startSignedInHub(scratch, { QUILLFRAME_URL: vendor.baseUrl }, { token: 'e2e-token\r\nX-Injected: 1' });
  try {
    const gated = () => hub.call('POST', '/mcp/op', { window_label: 'chart-none', op: 'get_chart_data', args: {} });
    const refused = await gated();
    assert.equal(refused.status, 401, refused.text);
    assert.deepEqual(refused.json, { error: 'not_authenticated', message: 'Your Quillframe session expired or was revoked. Open Quillframe, sign in again, then retry.' });
    const after = await gated();
    assert.equal(after.status, 401, after.text);
    assert.deepEqual(after.json, { error: 'not_authenticated', message: 'Sign in to Quillframe Hub first: open Quillframe and complete sign-in, then retry.' });
    assert.equal(existsSync(join(hub.home, '.quillframe', 'session.json')), false, 'the session is gone');
    assert.equal(vendor.validations, 0, 'the token never left');
    assert.doesNotMatch(hub.output.stderr, /X-Injected/);
    assert.equal(await hub.stop(), 0, hub.output.stderr);
  } finally {
    await stopHub(hub);
    await vendor.close();
  }
}, 'quillframe-unsendable-'));
