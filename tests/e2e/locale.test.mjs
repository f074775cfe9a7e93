// Numbers under a comma-decimal locale, end to end: the real Hub started
// with LC_ALL=de_DE.UTF-8 (GTK adopts it at start-up, before the server
// runs) reads a posted body and writes it back unchanged. The locale is
// built into a private folder with localedef and found through LOCPATH;
// scripts/test builds it once and names it in QUILLFRAME_TEST_LOCPATH.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.QUILLFRAME_BIN;
const skip = !binary ? 'QUILLFRAME_BIN is not set' : !process.env.DISPLAY ? 'no DISPLAY (run under xvfb-run)' : false;

function commaLocaleDir(scratch) {
  const given = process.env.QUILLFRAME_TEST_LOCPATH;
  if (given && existsSync(join(given, 'de_DE.UTF-8'))) return given;
  const made = spawnSync('localedef', ['-i', 'de_DE', '-f', 'UTF-8', join(scratch, 'de_DE.UTF-8')], { encoding: 'utf8' });
  assert.equal(made.status, 0, `localedef could not build de_DE.UTF-8: ${made.stderr}`);
  return scratch;
}

async function waitFor(what, condition, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

function readPort(home) {
  try {
    const port = Number(readFileSync(join(home, '.quillframe', 'mcp-port'), 'utf8').trim());
    return port > 0 ? port : null;
  } catch {
    return null;
  }
}

test('the Hub reads and writes numbers alike under a comma-decimal locale', { skip }, async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'quillframe-locale-'));
  const home = join(scratch, 'home');
  const state = join(home, '.quillframe');
  mkdirSync(state, { recursive: true, mode: 0o700 });
  writeFileSync(join(state, 'mcp-token'), 'locale-token\n', { mode: 0o600 });
  const env = {
    ...process.env,
    HOME: home,
    LOCPATH: commaLocaleDir(scratch),
    LC_ALL: 'de_DE.UTF-8',
    LANG: 'de_DE.UTF-8',
    QUILLFRAME_DEV_TOOLS: '1',
    QUILLFRAME_SILENT_BOOT: '1',
  };
  delete env.QUILLFRAME_MCP_MODE;
  delete env.XDG_RUNTIME_DIR;
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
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
    child.kill('SIGTERM');
    const killer = setTimeout(() => child.kill('SIGKILL'), 10000);
    const code = await exited;
    clearTimeout(killer);
    rmSync(scratch, { recursive: true, force: true });
    assert.equal(code, 0, stderr);
  }
});
