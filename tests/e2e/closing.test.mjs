// Closing chart windows and quitting with unsaved charts, on the real Hub and
// page under Xvfb. Charts get a file and unsaved changes over HTTP; close
// requests come from the test hook (SIGUSR2, as the window manager's close
// button would send them) and the tray's Quit through the hook's menu FIFO.
// The native dialogs are answered with real key presses (xdotool), so the
// answer travels the same way a user's does.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { op, readJson, skip as hubSkip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';

const hasXdotool = spawnSync('xdotool', ['version']).status === 0;
const skip = hubSkip || (!hasXdotool && 'xdotool is not installed (scripts/setup installs it)');

const CLOSE_DIALOG = 'Save changes before closing?';
const QUIT_DIALOG = 'Save changes before quitting?';

let codec;

// The X window of the dialog with this exact title, or null.
function dialogWindow(title) {
  const pattern = `^${title.replace(/[?.*+()[\]{}^$|\\]/g, '\\$&')}$`;
  const found = spawnSync('xdotool', ['search', '--name', pattern], { encoding: 'utf8' });
  const ids = found.stdout.split('\n').filter(Boolean);
  return ids.length ? ids[ids.length - 1] : null;
}

// Waits for the dialog, presses `key` in it and waits until it is gone.
async function answerDialog(title, key) {
  const id = await waitFor(`the dialog "${title}"`, () => dialogWindow(title));
  // No window manager: the focus is given by hand, then the keys go to it.
  assert.equal(spawnSync('xdotool', ['windowfocus', '--sync', id]).status, 0);
  assert.equal(spawnSync('xdotool', ['key', '--clearmodifiers', key]).status, 0);
  await waitFor(`the dialog "${title}" to close after ${key}`, () => !dialogWindow(title));
}

function windowRecord(hub, label) {
  return readJson(join(hub.home, '.quillframe', 'test-windows.json'))?.windows?.find((w) => w.label === label) ?? null;
}

async function windowLabels(hub) {
  const list = await hub.call('GET', '/mcp/windows');
  assert.equal(list.status, 200, list.text);
  return list.json.windows.filter((w) => w.kind === 'chart').map((w) => w.window_label);
}

// A chart window whose chart is saved at `path` under `title`, then retitled
// `${title} edited` without saving: a file and unsaved changes.
async function dirtyChartWithFile(hub, path, title) {
  const created = await hub.call('POST', '/mcp/create_async', {});
  assert.equal(created.status, 200, created.text);
  const label = created.json.window_label;
  const ready = await hub.call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  assert.equal(ready.status, 200, ready.text);
  await op(hub.call, label, 'create', { type: 'bar', title, categories: ['A', 'B'], series: [{ name: 'S', values: [1, 2] }] });
  const saved = await hub.call('POST', '/mcp/save', { window_label: label, file_path: path });
  assert.equal(saved.status, 200, saved.text);
  await op(hub.call, label, 'edit', { title: `${title} edited` });
  await waitFor(`${label} to show unsaved changes`, () => windowRecord(hub, label)?.title.startsWith('• '));
  return label;
}

async function titleInFile(path) {
  codec ??= await loadPageModule('web/src/chart/codec/index.ts');
  const doc = await codec.readChartFile(new Uint8Array(readFileSync(path)));
  return doc?.texts?.title ?? null;
}

function clickMenu(hub, id) {
  // The hook reads menu item ids from this FIFO, one a line.
  writeFileSync(join(hub.home, '.quillframe', 'test-menu'), `${id}\n`);
}

function withHub(prefix, body) {
  return withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    try {
      await body(hub, scratch);
    } catch (error) {
      error.message += `\nthe Hub wrote: ${hub.output.stderr}`;
      throw error;
    } finally {
      await hub.stop();
    }
  }, prefix);
}

test('closing a dirty window: Cancel keeps it, No discards the changes, Yes saves them and closes', { skip, timeout: 180000 },
  withHub('quillframe-close-', async (hub, scratch) => {
    const first = join(scratch, 'first.png');
    const label = await dirtyChartWithFile(hub, first, 'First');

    hub.child.kill('SIGUSR2');
    await answerDialog(CLOSE_DIALOG, 'alt+c');
    assert.deepEqual(await windowLabels(hub), [label], 'Cancel keeps the window');
    assert.ok(windowRecord(hub, label).title.startsWith('• '), 'and its unsaved changes');

    hub.child.kill('SIGUSR2');
    await answerDialog(CLOSE_DIALOG, 'alt+n');
    await waitFor('No to close the window', async () => (await windowLabels(hub)).length === 0);
    assert.equal(await titleInFile(first), 'First', 'No wrote nothing');
    assert.deepEqual(windowRecord(hub, label), null);

    const second = join(scratch, 'second.png');
    const other = await dirtyChartWithFile(hub, second, 'Second');
    hub.child.kill('SIGUSR2');
    await answerDialog(CLOSE_DIALOG, 'alt+y');
    await waitFor('Yes to save and close the window', async () => {
      // A save the page reports as failed leaves the window open for good.
      assert.ok(!windowRecord(hub, other)?.closeSaves?.includes(false), 'the page reported a failed save');
      return (await windowLabels(hub)).length === 0;
    });
    assert.equal(await titleInFile(second), 'Second edited', 'the file holds the chart as it was at the close');
    assert.equal(hub.child.exitCode, null, 'closing the last window keeps the Hub running');
    assert.equal(other.startsWith('chart-'), true);
  }));

test('quitting with two dirty windows saves both, then exits', { skip, timeout: 180000 },
  withHub('quillframe-quit-', async (hub, scratch) => {
    const paths = [join(scratch, 'one.png'), join(scratch, 'two.png')];
    await dirtyChartWithFile(hub, paths[0], 'One');
    await dirtyChartWithFile(hub, paths[1], 'Two');

    clickMenu(hub, 'quit_app');
    await answerDialog(QUIT_DIALOG, 'alt+y');
    const exited = await hub.exited;
    assert.deepEqual(exited, { code: 0, signal: null });
    assert.equal(await titleInFile(paths[0]), 'One edited');
    assert.equal(await titleInFile(paths[1]), 'Two edited');
  }));

test('a save that fails stops the quit; the next quit saves and exits', { skip, timeout: 180000 },
  withHub('quillframe-quit-fail-', async (hub, scratch) => {
    const folder = join(scratch, 'gone');
    mkdirSync(folder);
    const path = join(folder, 'chart.png');
    const label = await dirtyChartWithFile(hub, path, 'Kept');
    // The save now has nowhere to go: the folder is not made again for it.
    rmSync(folder, { recursive: true });

    clickMenu(hub, 'quit_app');
    await answerDialog(QUIT_DIALOG, 'alt+y');
    await waitFor('the page to report its failed save', () => windowRecord(hub, label)?.closeSaves?.length === 1);
    assert.deepEqual(windowRecord(hub, label).closeSaves, [false]);
    assert.equal(hub.child.exitCode, null, 'the Hub keeps running');
    assert.deepEqual(await windowLabels(hub), [label], 'and the window stays open');

    mkdirSync(folder);
    clickMenu(hub, 'quit_app');
    await answerDialog(QUIT_DIALOG, 'alt+y');
    assert.deepEqual(await hub.exited, { code: 0, signal: null });
    assert.equal(await titleInFile(path), 'Kept edited');
  }));
