// The chart page's manual update check with a scripted shell and view: the
// offer, the question about unsaved charts (nothing installs when declined),
// progress from the shell's events, and refusals shown as the shell words them.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let flow;
before(async () => {
  flow = await loadPageModule('web/src/host/update_flow.ts');
});

const OFFER = { rid: 7, version: '1.9.0', currentVersion: '1.8.19', date: '2026-12-01T10:00:00Z', body: 'Notes.' };

// answers: command -> value, or an Error to reject with, or a function.
function scriptedShell(answers) {
  const calls = [];
  const listeners = new Map();
  return {
    calls,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ payload });
    },
    bridge: {
      async invoke(command, args) {
        calls.push([command, args]);
        const answer = answers[command];
        if (answer instanceof Error) throw answer.message;
        return typeof answer === 'function' ? answer(args) : answer;
      },
      listen(event, handler) {
        listeners.set(event, [...(listeners.get(event) ?? []), handler]);
        return () => listeners.set(event, listeners.get(event).filter((h) => h !== handler));
      },
    },
    listenerCount: (event) => (listeners.get(event) ?? []).length,
  };
}

function recordingView({ install = true, anyway = true } = {}) {
  const seen = [];
  return {
    seen,
    checking: () => seen.push('checking'),
    upToDate: () => seen.push('up to date'),
    offer: async (offer) => (seen.push(`offer ${offer.version}`), install),
    confirmUnsaved: async (count) => (seen.push(`unsaved ${count}`), anyway),
    progress: (fraction) => seen.push(`progress ${fraction}`),
    installed: (version) => seen.push(`installed ${version}`),
    failed: (message) => seen.push(`failed ${message}`),
    close: () => seen.push('closed'),
  };
}

test('an offered update is installed with its progress shown', async () => {
  const shell = scriptedShell({
    'plugin:updater|check': OFFER,
    hub_unsaved_chart_count: 0,
    'plugin:updater|download_and_install': () => {
      shell.emit(flow.UPDATE_PROGRESS_EVENT, { rid: 7, event: 'Started', downloaded: 0, contentLength: 400 });
      shell.emit(flow.UPDATE_PROGRESS_EVENT, { rid: 6, event: 'Progress', downloaded: 9, contentLength: 10 });
      shell.emit(flow.UPDATE_PROGRESS_EVENT, { rid: 7, event: 'Progress', downloaded: 100, contentLength: 400 });
      shell.emit(flow.UPDATE_PROGRESS_EVENT, { rid: 7, event: 'Progress', downloaded: 100, contentLength: null });
      shell.emit(flow.UPDATE_PROGRESS_EVENT, { rid: 7, event: 'Finished', downloaded: 400, contentLength: 400 });
      return null;
    },
  });
  const view = recordingView();
  await flow.runUpdateCheck(shell.bridge, view);
  assert.deepEqual(view.seen, ['checking', 'offer 1.9.0', 'progress 0', 'progress 0', 'progress 0.25',
    'progress null', 'progress 1', 'installed 1.9.0']);
  assert.deepEqual(shell.calls.at(-1), ['plugin:updater|download_and_install', { rid: 7 }]);
  assert.equal(shell.listenerCount(flow.UPDATE_PROGRESS_EVENT), 0, 'the progress listener is removed');
});

test('unsaved charts make it ask, and declining installs nothing', async () => {
  for (const [anyway, installs] of [[false, false], [true, true]]) {
    const shell = scriptedShell({ 'plugin:updater|check': OFFER, hub_unsaved_chart_count: 2,
      'plugin:updater|download_and_install': null });
    const view = recordingView({ anyway });
    await flow.runUpdateCheck(shell.bridge, view);
    assert.ok(view.seen.includes('unsaved 2'));
    assert.equal(shell.calls.some(([command]) => command === 'plugin:updater|download_and_install'), installs);
  }
  assert.equal(flow.UPDATE_TEXTS.unsaved(1), '1 chart has unsaved changes. Install the update anyway?');
  // A count that cannot be had counts as none.
  const shell = scriptedShell({ 'plugin:updater|check': OFFER, hub_unsaved_chart_count: new Error('no'),
    'plugin:updater|download_and_install': null });
  const view = recordingView();
  await flow.runUpdateCheck(shell.bridge, view);
  assert.equal(view.seen.at(-1), 'installed 1.9.0');
});

test('no update, a later choice and the shell refusals end the run without installing', async () => {
  const upToDate = recordingView();
  await flow.runUpdateCheck(scriptedShell({ 'plugin:updater|check': null }).bridge, upToDate);
  assert.deepEqual(upToDate.seen, ['checking', 'up to date']);

  const later = scriptedShell({ 'plugin:updater|check': OFFER });
  const laterView = recordingView({ install: false });
  await flow.runUpdateCheck(later.bridge, laterView);
  assert.deepEqual(laterView.seen, ['checking', 'offer 1.9.0', 'closed']);
  assert.equal(later.calls.length, 1);

  const feedDown = recordingView();
  await flow.runUpdateCheck(scriptedShell({ 'plugin:updater|check': new Error('could not check for updates: timeout') }).bridge, feedDown);
  assert.equal(feedDown.seen.at(-1), 'failed could not check for updates: timeout');

  const unverifiable = recordingView();
  await flow.runUpdateCheck(scriptedShell({ 'plugin:updater|check': OFFER, hub_unsaved_chart_count: 0,
    'plugin:updater|download_and_install': new Error('updates cannot be verified in this build') }).bridge, unverifiable);
  assert.equal(unverifiable.seen.at(-1), 'failed updates cannot be verified in this build');
});
