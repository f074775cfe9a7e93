// A chart file opened through the page's Open command while its read is as
// slow as a stalled disk's: the real Hub and page under Xvfb, the GTK file
// chooser answered with real key presses (xdotool), and the file's open held
// by a fanotify permission event (e2e_hold_open, built next to the
// executable) for as long as the test wants. The read runs off the UI thread,
// so the windows keep answering while it is held; once let go the command
// answers with the file's chart and path.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { binary, openReadyChart, skip as hubSkip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';
import { chartFile } from './support/chart_file.mjs';
import { pageProbe } from './support/page.mjs';
import { xdotool } from './support/xdotool.mjs';

const holdOpen = binary && join(dirname(binary), 'e2e_hold_open');
const hasXdotool = spawnSync('xdotool', ['version']).status === 0;
// Why this system cannot hold an open, or false when it can.
function holdingUnavailable() {
  if (!existsSync(holdOpen)) return `${holdOpen} is not built`;
  const probe = spawnSync(holdOpen, ['--probe'], { encoding: 'utf8' });
  return probe.status === 0 ? false : `holding an open with fanotify is not allowed here (${probe.stderr.trim()})`;
}

const skip = hubSkip
  || (!hasXdotool && 'xdotool is not installed (scripts/setup installs it)')
  || holdingUnavailable();

// Runs e2e_hold_open on `file` for the process `pid`; `said(line)` waits until
// it printed that line.
function holdOpensOf(file, pid) {
  const holder = spawn(holdOpen, [file, String(pid)], { stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  holder.stdout.on('data', (chunk) => { output += chunk; });
  holder.stderr.on('data', (chunk) => { errors += chunk; });
  const said = (line) => waitFor(`e2e_hold_open to say "${line}" (it wrote: ${errors})`,
    () => output.split('\n').includes(line));
  const release = () => holder.stdin.write('release\n');
  const end = () => { holder.stdin.end(); };
  return { said, release, end };
}

// Answers GTK's open dialog with `path`, typed into its location field. The
// field completes names as they are typed and may drop keys that come before
// it is shown, so a path not taken is typed again.
async function chooseInOpenDialog(path) {
  const find = () => spawnSync('xdotool', ['search', '--name', '^Open File$'], { encoding: 'utf8' })
    .stdout.split('\n').filter(Boolean).pop() ?? null;
  await waitFor('the open dialog', find);
  // No window manager: the focus is given by hand, then the keys go to it.
  // The dialog is found by name before X has mapped it, and a window not yet
  // mapped cannot take the focus (BadMatch): it is asked again until it can.
  await waitFor('the open dialog to take the focus', () => {
    const dialog = find();
    if (!dialog) return false;
    return spawnSync('xdotool', ['windowfocus', '--sync', dialog], { encoding: 'utf8', timeout: 5000 }).status === 0;
  });
  for (let attempt = 1; ; attempt++) {
    xdotool('key', '--clearmodifiers', 'ctrl+l');
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', '40', path);
    xdotool('key', '--clearmodifiers', 'Return');
    try {
      await waitFor('the open dialog to close', () => !find(), 3000);
      return;
    } catch (error) {
      // A dialog that closed just after the wait took the path: typing again
      // would only send keys to the chart window.
      if (!find()) return;
      if (attempt === 5) throw error;
    }
  }
}

test('a chart file opened while its read is held leaves the UI thread answering, then answers the chart',
  { skip, timeout: 180000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch, { QUILLFRAME_DEV_TOOLS: '1' });
    const chart = { chartType: 'bar', texts: { title: 'Held chart' }, data: { categories: ['a'], series: [] } };
    const file = join(scratch, 'held-chart.png');
    writeFileSync(file, chartFile(JSON.stringify(chart)));
    const holder = holdOpensOf(file, hub.child.pid);
    try {
      const label = await openReadyChart(hub.call);
      await holder.said('ready');

      // The page asks for a chart file as its Open command does; the answer
      // is kept in the page until the test reads it.
      const script = `window.__openAnswer = null;
        window.__quillframeIpc.invoke('open_chart_file', {}).then(
          (value) => { window.__openAnswer = JSON.stringify(value); },
          (error) => { window.__openAnswer = 'rejected: ' + String(error); });`;
      const asked = await hub.call('POST', '/mcp/eval', { window_label: label, script });
      assert.equal(asked.status, 200, asked.text);
      await chooseInOpenDialog(file);
      await holder.said('held');

      // The Hub is inside open() on the file: what the UI thread serves (the
      // script handed to the page, the page's answer read back) still answers.
      assert.equal(await pageProbe(hub.call, label, "return 'answering';"), 'answering');
      assert.equal(await pageProbe(hub.call, label, 'return String(window.__openAnswer);'), 'null');

      holder.release();
      await holder.said('released');
      const answer = await waitFor('the open command to answer', async () => {
        const said = await pageProbe(hub.call, label, 'return String(window.__openAnswer);');
        return said === 'null' ? null : said;
      });
      assert.deepEqual(JSON.parse(answer), { chartData: chart, filePath: file });
    } finally {
      holder.end();
      assert.equal(await hub.stop(), 0, hub.output.stderr);
    }
  }));
