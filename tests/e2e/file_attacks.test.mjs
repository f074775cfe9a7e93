// Files from and for a hostile or careless caller, against the real Hub and
// its chart page: chart files crafted to cost gigabytes once read, paths with
// a NUL that name another file than they show, saves over links, relative
// paths, and a start that fails on a bad token file. Each case is bounded in
// size and time and names what it checks.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join, relative } from 'node:path';
import {
  skip, startHub, startSignedInHub, stopHub, waitFor, withHome,
} from './support/hub.mjs';
import { chartFile } from './support/chart_file.mjs';

function peakResidentMegabytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]) / 1024;
}

const ok = (reply, what) => assert.equal(reply.status, 200, `${what}: ${reply.status} ${reply.text}`);

async function openChartWindow(call) {
  const created = await call('POST', '/mcp/create_async', {});
  ok(created, 'create_async');
  const label = created.json.window_label;
  ok(await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`), 'wait_ready');
  return label;
}

test('crafted chart files are refused before they are built, and the Hub stays near its idle memory', { skip, timeout: 120000 },
  withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    try {
      // 64 MiB of "0," inflated from about 65 KB: 33 million values.
      const zeros = Buffer.alloc(64 * 1024 * 1024 + 1);
      zeros.fill('0,', 1);
      zeros[0] = 0x5b; // "["
      zeros[zeros.length - 1] = 0x5d; // "]" for the last ","
      const zerosFile = join(scratch, 'zeros.png');
      writeFileSync(zerosFile, chartFile(zeros));
      assert.ok(statSync(zerosFile).size < 100 * 1024, `the crafted file is small: ${statSync(zerosFile).size}`);
      // A 60 MiB title.
      const titleFile = join(scratch, 'title.png');
      writeFileSync(titleFile, chartFile(`{"texts":{"title":"${'x'.repeat(60 * 1024 * 1024)}"}}`));

      // Peaks (VmHWM): a document built and freed again still counts.
      const idle = peakResidentMegabytes(hub.child.pid);
      const cases = [
        ['GET /mcp/get', () => hub.call('GET', `/mcp/get?path=${encodeURIComponent(zerosFile)}`),
          'chart data is too large: more than 1000000 values'],
        ['POST /mcp/open_async', () => hub.call('POST', '/mcp/open_async', { file_path: titleFile }),
          'chart data is too large: a text longer than 1 MiB'],
        ['POST /mcp/edit_async', () => hub.call('POST', '/mcp/edit_async', { file_path: zerosFile }),
          'chart data is too large: more than 1000000 values'],
      ];
      for (const [name, send, text] of cases) {
        const reply = await send();
        assert.equal(reply.status, 500, `${name}: ${reply.text}`);
        assert.equal(reply.text, text, name);
      }
      const peak = peakResidentMegabytes(hub.child.pid);
      assert.ok(peak - idle < 100, `peak resident memory went from ${idle.toFixed(0)} MB to ${peak.toFixed(0)} MB`);
      ok(await hub.call('GET', '/mcp/windows'), 'the Hub still answers');
    } finally {
      await hub.stop();
    }
  }));

test('a path with a NUL is refused on every route that writes or reads a file, and the file it hides is unchanged',
  { skip, timeout: 120000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    try {
      const label = await openChartWindow(hub.call);
      const folder = join(scratch, 'x');
      mkdirSync(folder);
      const victim = join(folder, 'bashrc');
      writeFileSync(victim, 'export PATH=/usr/bin\n');
      const hidden = `${victim}\u0000`;
      const cases = [
        ['export_png', 'POST', '/mcp/export_png', { window_label: label, file_path: `${hidden}.png` }, 422],
        ['export_svg', 'POST', '/mcp/export_svg', { window_label: label, file_path: `${hidden}.svg` }, 422],
        ['save', 'POST', '/mcp/save', { window_label: label, file_path: `${hidden}.png` }, 422],
        ['save, array form', 'POST', '/mcp/save', [label, `${hidden}.png`], 422],
        ['export_png of a bridge chart', 'POST', '/mcp/export_png', { window_label: 'ce:s1', file_path: `${hidden}.png` }, 422],
        ['edit_async', 'POST', '/mcp/edit_async', { file_path: `${hidden}.png` }, 422],
        ['open_async', 'POST', '/mcp/open_async', { file_path: `${hidden}.png` }, 422],
        ['get', 'GET', `/mcp/get?path=${encodeURIComponent(`${hidden}.png`)}`, undefined, 400],
      ];
      for (const [name, method, path, body, status] of cases) {
        const reply = await hub.call(method, path, body);
        assert.equal(reply.status, status, `${name}: ${reply.text}`);
        assert.match(reply.text, /contains a control character \(U\+0000\)/, name);
      }
      assert.equal(readFileSync(victim, 'utf8'), 'export PATH=/usr/bin\n');
    } finally {
      await hub.stop();
    }
  }));

test('a save or export over a link writes the file it names and keeps its mode; a relative path is reported absolute',
  { skip, timeout: 120000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    try {
      const label = await openChartWindow(hub.call);
      const charts = join(scratch, 'charts');
      mkdirSync(charts);
      const target = join(charts, 'target.png');
      ok(await hub.call('POST', '/mcp/save', { window_label: label, file_path: target }), 'first save');
      chmodSync(target, 0o640);
      const before = readFileSync(target);
      const link = join(scratch, 'link.png');
      symlinkSync(target, link);

      const document = (await hub.call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' })).json.details.chart_data;
      document.texts.title = 'Saved through a link';
      ok(await hub.call('POST', '/mcp/op', { window_label: label, op: 'set_chart_data', args: { chart_data: document } }), 'set_chart_data');

      for (const [route, extra] of [['/mcp/save', {}], ['/mcp/export_png', { scale_factor: 1 }]]) {
        const saved = await hub.call('POST', route, { window_label: label, file_path: link, ...extra });
        ok(saved, route);
        assert.equal(saved.json.png_path, link, route);
        assert.ok(lstatSync(link).isSymbolicLink(), `${route}: the link stays a link`);
        assert.equal(statSync(target).mode & 0o7777, 0o640, `${route}: the mode is kept`);
        assert.ok(!readFileSync(target).equals(before), `${route}: the target has the new chart`);
        const read = await hub.call('GET', `/mcp/get?path=${encodeURIComponent(target)}`);
        assert.equal(read.json.chart_data.texts.title, 'Saved through a link', route);
      }

      // The Hub runs in this process's working folder.
      const wanted = join(scratch, 'relative.svg');
      const svg = await hub.call('POST', '/mcp/export_svg', { window_label: label, file_path: relative(process.cwd(), wanted) });
      ok(svg, 'export_svg with a relative path');
      assert.deepEqual(svg.json, { ok: true, svg_path: wanted });
      assert.ok(existsSync(wanted));
    } finally {
      await hub.stop();
    }
  }));

test('a Hub that refuses its token file leaves no port file behind', { skip, timeout: 60000 }, withHome(async (home) => {
  mkdirSync(join(home, '.quillframe'), { mode: 0o700 });
  writeFileSync(join(home, '.quillframe', 'mcp-token'), '\n', { mode: 0o600 });
  const hub = startHub(home, { env: { QUILLFRAME_SILENT_BOOT: '1' } });
  const ended = await Promise.race([hub.exited, waitFor('the Hub to give up', () => false, 30000).catch(() => null)]);
  await stopHub(hub);
  assert.ok(ended, 'the Hub ends when it cannot start its server');
  assert.match(hub.output.stderr, /mcp-token is empty/);
  assert.equal(existsSync(join(home, '.quillframe', 'mcp-port')), false, 'no port file names a dead port');
}));
