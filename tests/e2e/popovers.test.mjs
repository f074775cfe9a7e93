// Right-click menus, the colour picker and the data panel on the real Hub,
// driven through the X server with xdotool as a user would: the native menu
// a page opens reaches only that page, a colour chosen in the popover
// recolours the series, and a value typed into the data panel changes the
// chart. Xvfb has no window manager: the test moves and sizes the chart
// windows itself and finds them by their size.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { skip as hubSkip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';
import { descendantsOf, processName } from './support/processes.mjs';
import { geometry, xdotool } from './support/xdotool.mjs';

const hasXdotool = spawnSync('xdotool', ['version'], { encoding: 'utf8' }).status === 0;
const skip = hubSkip || (!hasXdotool && 'xdotool is not installed (scripts/setup installs it)');

const focused = () => xdotool('getwindowfocus', '-f');

// The top-level windows on screen; a native menu adds its own while it is open.
function visibleWindows() {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--maxdepth', '1', '--class', '.*'], { encoding: 'utf8' });
  return new Set(found.stdout.split(/\s+/).filter(Boolean));
}

// The chart window whose height is `height` (the Hub sizes a chart window to
// its canvas plus its chrome).
async function chartWindowOfHeight(height) {
  return waitFor(`a chart window ${height} pixels high`, () => {
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', 'Untitled'], { encoding: 'utf8' });
    for (const id of found.stdout.split(/\s+/).filter(Boolean)) {
      if (geometry(id).height === height) return id;
    }
    return null;
  });
}

async function place(id, x, y, width, height) {
  xdotool('windowsize', id, width, height);
  xdotool('windowmove', id, x, y);
  await waitFor('the window to take its place', () => {
    const g = geometry(id);
    return g.width === width && g.height === height && g.x === x && g.y === y;
  });
}

// One series filling the middle of the chart: the centre of the window is
// on its bar.
const oneBar = { type: 'clusteredBar', title: '', categories: ['Q1'], series: [{ name: 'Sales', values: [100] }] };

test('native menus, the colour picker and the data panel, by mouse and keyboard', { skip, timeout: 180000 }, withHome(async (scratch) => {
  const hub = await startSignedInHub(scratch);
  let code;
  try {
    const { call } = hub;
    const openChart = async (canvasHeight) => {
      const created = await call('POST', '/mcp/create_async', {});
      assert.equal(created.status, 200, created.text);
      const label = created.json.window_label;
      const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
      assert.equal(ready.status, 200, ready.text);
      for (const [op, args] of [['create', oneBar], ['set_layout', { canvas: { width: 480, height: canvasHeight } }]]) {
        const done = await call('POST', '/mcp/op', { window_label: label, op, args });
        assert.equal(done.json?.ok, true, `${op}: ${done.text}`);
      }
      return label;
    };
    const chartData = async (label) => {
      const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data', args: {} });
      assert.equal(read.status, 200, read.text);
      return read.json.details.chart_data;
    };

    const first = await openChart(300);
    const second = await openChart(320);
    const firstWindow = await chartWindowOfHeight(300 + 28);
    const secondWindow = await chartWindowOfHeight(320 + 28);
    await place(firstWindow, 0, 0, 640, 420);
    await place(secondWindow, 640, 0, 640, 420);
    // The middle of each window's stage, below the 40-pixel toolbar.
    const firstBar = [320, 40 + 190];
    const secondBar = [640 + 320, 40 + 190];
    // Right-clicks and waits until the page's native menu is on screen.
    const openMenuAt = async ([x, y]) => {
      const before = visibleWindows();
      xdotool('mousemove', x, y);
      xdotool('click', 3);
      await waitFor('the native menu to open', () => [...visibleWindows()].some((id) => !before.has(id)));
      return before;
    };

    // A menu opened and dismissed in the second window leaves it holding
    // handlers under the same ids as the first window's menu below.
    const shown = await openMenuAt(secondBar);
    xdotool('key', 'Escape');
    await waitFor('the menu to close', () => visibleWindows().size === shown.size);

    // Second entry of the series menu: "Data labels".
    await openMenuAt(firstBar);
    xdotool('key', 'Down', 'Down', 'Return');
    await waitFor('the first chart to hide its data labels', async () => (await chartData(first)).dataLabels.visible === false);
    assert.equal((await chartData(second)).dataLabels.visible, true, 'the other page ran no handler');

    // First entry: "Series colour…"; the picker takes the focus with the
    // series colour chosen; one step right is the palette's second colour.
    await openMenuAt(firstBar);
    xdotool('key', 'Down', 'Return');
    const picker = await waitFor('the colour picker to take the focus', () => {
      const id = focused();
      return id !== firstWindow && id !== secondWindow && geometry(id).width < 400 ? id : null;
    });
    // The picker's page runs in the web process of the window that opened
    // it: two chart windows and their popover, two web processes.
    const webProcesses = () => descendantsOf(hub.child.pid).filter((pid) => processName(pid) === 'WebKitWebProces').length;
    await waitFor('two web processes for two chart windows and a popover', () => webProcesses() === 2);
    const pickerPlace = geometry(picker);
    assert.ok(pickerPlace.x >= firstBar[0] - 1 && pickerPlace.x <= firstBar[0] + 1, `placed at the click: ${JSON.stringify(pickerPlace)}`);
    xdotool('key', 'Right', 'Return');
    await waitFor('the series to take the chosen colour', async () => (await chartData(first)).data.series[0].color === '#28A197');
    assert.equal((await chartData(second)).data.series[0].color, undefined);

    // Last entry: "Data…". The panel opens with the first value selected.
    await openMenuAt(firstBar);
    xdotool('key', 'Up', 'Return');
    await waitFor('the data panel to show and take the focus', () => {
      const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Data — Quillframe$'], { encoding: 'utf8' });
      const panel = found.stdout.split(/\s+/).find(Boolean);
      return panel && focused() === panel;
    });
    xdotool('type', '42');
    xdotool('key', 'Return');
    await waitFor('the typed value to reach the chart', async () => (await chartData(first)).data.series[0].values[0] === 42);
    assert.deepEqual((await chartData(second)).data.series[0].values, [100]);

    // The chart changes behind the open panel; a value typed on the panel's
    // old grid changes that cell only and keeps the other change.
    const renamed = await call('POST', '/mcp/op', { window_label: first, op: 'edit', args: { categories: ['Q9'] } });
    assert.equal(renamed.json?.ok, true, renamed.text);
    xdotool('key', 'Up');
    xdotool('type', '43');
    xdotool('key', 'Return');
    await waitFor('the second value to reach the chart', async () => (await chartData(first)).data.series[0].values[0] === 43);
    assert.deepEqual((await chartData(first)).data.categories, ['Q9']);
  } finally {
    code = await hub.stop();
  }
  assert.equal(code, 0, hub.output.stderr);
}, 'quillframe-popovers-'));
