// Numbers under a comma-decimal locale, end to end: the real Hub started
// with LC_ALL=de_DE.UTF-8 (GTK adopts it at start-up, before the server
// runs) reads a posted body and writes it back unchanged. The locale is
// built into a private folder with localedef and found through LOCPATH;
// scripts/test builds it once and names it in QUILLFRAME_TEST_LOCPATH.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { commaLocaleDir, readPort, skip, startHub, stopHub, waitFor, withHome } from './support/hub.mjs';


test('the Hub reads and writes numbers alike under a comma-decimal locale', { skip }, withHome(async (scratch) => {
  const home = join(scratch, 'home');
  const state = join(home, '.quillframe');
  mkdirSync(state, { recursive: true, mode: 0o700 });
  writeFileSync(join(state, 'mcp-token'), 'locale-token\n', { mode: 0o600 });
  const hub = startHub(home, {
    env: {
      LOCPATH: commaLocaleDir(scratch),
      LC_ALL: 'de_DE.UTF-8',
      LANG: 'de_DE.UTF-8',
      QUILLFRAME_DEV_TOOLS: '1',
      QUILLFRAME_SILENT_BOOT: '1',
    },
  });
  try {
    const port = await waitFor('mcp-port', () => readPort(home));
    const headers = { 'content-type': 'application/json', 'x-quillframe-token': 'locale-token' };
    const posted = await fetch(`http://127.0.0.1:${port}/mcp/eval_result`, {
      method: 'POST', headers, body: '{"x":1.5,"y":[2.25,-0.5e1]}',
    });
    assert.equal(posted.status, 200, await posted.text());
    const echoed = await fetch(`http://127.0.0.1:${port}/mcp/eval_result`, { headers });
    assert.equal(echoed.status, 200);
    assert.equal(await echoed.text(), '{"ok":true,"result":{"x":1.5,"y":[2.25,-5.0]}}');

    // A refusal that shows the number it read.
    const refused = await fetch(`http://127.0.0.1:${port}/mcp/export_png`, {
      method: 'POST', headers, body: '{"window_label":"w","scale_factor":2.5}',
    });
    assert.equal(refused.status, 422);
    assert.equal(await refused.text(),
      'Failed to deserialize the JSON body into the target type: scale_factor: invalid type: floating point `2.5`, expected u32 at line 1 column 38');
  } finally {
    const { code } = await stopHub(hub);
    assert.equal(code, 0, hub.output.stderr);
  }
}, 'quillframe-locale-'));
