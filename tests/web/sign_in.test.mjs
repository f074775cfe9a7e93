// The chart page's sign-in panel logic in Node, against a stand-in bridge:
// which commands each button sends, what the panel shows, and how a
// cancelled or replaced sign-in is shown.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let signIn;
before(async () => {
  signIn = await loadPageModule('web/src/host/sign_in.ts');
});

// Records every command; each hub_login waits until the test settles it.
function fakeBridge(status = { degraded: false, email: null, name: null, signedIn: false }) {
  const calls = [];
  const logins = [];
  const listeners = new Map();
  const bridge = {
    calls,
    logins,
    status,
    emit(event, payload) { for (const handler of listeners.get(event) ?? []) handler({ event, payload }); },
    listen(event, handler) {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return () => {};
    },
    invoke(command, args) {
      calls.push([command, args ?? null]);
      if (command === 'hub_session_status') return Promise.resolve({ ...bridge.status });
      if (command === 'hub_login') return new Promise((resolve, reject) => logins.push({ resolve, reject }));
      if (command === 'hub_reopen_login' && bridge.reopenError) return Promise.reject(bridge.reopenError);
      return Promise.resolve(null);
    },
  };
  return bridge;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('sign-in: the configured address and method go to hub_login; the session shows with its name', async () => {
  const bridge = fakeBridge();
  const controller = new signIn.SignInController(bridge, async () => 'http://127.0.0.1:4321');
  const started = controller.start('password');
  await settle();
  assert.equal(controller.view.kind, 'pending');
  assert.deepEqual(bridge.calls.at(-1), ['hub_login', { baseUrl: 'http://127.0.0.1:4321', method: 'password' }]);

  bridge.emit('hub-auth-url', 'http://127.0.0.1:4321/auth/hub/password?redirect_uri=x');
  assert.equal(signIn.describeView(controller.view).address, 'http://127.0.0.1:4321/auth/hub/password?redirect_uri=x');
  await controller.openAgain();
  assert.deepEqual(bridge.calls.at(-1), ['hub_reopen_login', null]);

  bridge.status = { degraded: true, email: 'ada@example.com', name: 'Ada', signedIn: true };
  bridge.logins[0].resolve({ token: 't', name: 'Ada', email: 'ada@example.com' });
  await started;
  assert.deepEqual(controller.view, { kind: 'signedIn', name: 'Ada', email: 'ada@example.com', degraded: true });
  assert.equal(signIn.toolbarLabel(controller.view), 'Ada');
  assert.deepEqual(signIn.describeView(controller.view).lines, ['Signed in as Ada', 'ada@example.com',
    'Your session is kept in a file in your home folder, not in the system keyring.']);

  bridge.status = { degraded: true, email: null, name: null, signedIn: false };
  await controller.signOut();
  assert.ok(bridge.calls.some(([command]) => command === 'hub_clear_session'));
  assert.deepEqual(controller.view, { kind: 'signedOut', error: null });
});

test('sign-in: cancel and a replaced sign-in show no error; a failure shows its text', async () => {
  const bridge = fakeBridge();
  const controller = new signIn.SignInController(bridge, async () => 'https://app.quillframe.com');
  const first = controller.start('google');
  await settle();
  const second = controller.start('sso');
  await settle();
  // The Hub answers the replaced call with "login cancelled".
  bridge.logins[0].reject('login cancelled');
  await first;
  assert.equal(controller.view.kind, 'pending');
  assert.equal(controller.view.method, 'sso');

  const cancelled = controller.cancel();
  bridge.logins[1].reject('login cancelled');
  await Promise.all([second, cancelled]);
  assert.deepEqual(bridge.calls.filter(([command]) => command === 'hub_cancel_login').length, 1);
  assert.deepEqual(controller.view, { kind: 'signedOut', error: null });

  const third = controller.start('google');
  await settle();
  bridge.logins[2].reject('token exchange failed: HTTP 401 Unauthorized');
  await third;
  assert.deepEqual(controller.view, { kind: 'signedOut', error: 'token exchange failed: HTTP 401 Unauthorized' });
  assert.equal(signIn.describeView(controller.view).error, 'token exchange failed: HTTP 401 Unauthorized');

  // An address event of another window's sign-in does not take this panel over.
  bridge.emit('hub-auth-url', 'https://elsewhere');
  assert.equal(controller.view.kind, 'signedOut');
});

test('sign-in: "open again" failures show on the pending panel', async () => {
  const bridge = fakeBridge();
  bridge.reopenError = 'failed to open browser with ShellExecuteW / cmd / powershell';
  const controller = new signIn.SignInController(bridge, async () => 'https://app.quillframe.com');
  void controller.start('google');
  await settle();
  await controller.openAgain();
  assert.equal(controller.view.error, 'failed to open browser with ShellExecuteW / cmd / powershell');
});

test('sign-in: the service address comes from the Hub, else the production one', async () => {
  assert.equal(await signIn.configuredBaseUrl(async () => ({ baseUrl: 'http://127.0.0.1:9' })), 'http://127.0.0.1:9');
  assert.equal(await signIn.configuredBaseUrl(async () => ({ baseUrl: '  ' })), 'https://app.quillframe.com');
  assert.equal(await signIn.configuredBaseUrl(async () => { throw new Error('404'); }), 'https://app.quillframe.com');
});
