// Two adapters that need the Hub at the same moment start exactly one real
// Hub (silently, under the test script's Xvfb display), and both reach it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binary = process.env.QUILLFRAME_BIN;
const home = mkdtempSync(join(tmpdir(), 'quillframe-autolaunch-'));
const clients = [];

// Hub processes of this test: our executable, not in adapter mode, with our HOME.
function hubProcesses() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (!argv.includes('--silent-boot') || argv.includes('--mcp')) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${home}`)) found.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return found;
}

async function connectAdapter() {
  const env = { ...process.env, HOME: home };
  for (const name of ['QUILLFRAME_MCP_NO_AUTOLAUNCH', 'QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV', 'QUILLFRAME_MCP_MODE']) delete env[name];
  const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
  const client = new Client({ name: 'autolaunch-e2e', version: '1.0.0' });
  await client.connect(transport);
  clients.push(client);
  return client;
}

after(async () => {
  for (const client of clients) await client.close();
  for (const pid of hubProcesses()) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {}
  }
  const deadline = Date.now() + 10000;
  while (hubProcesses().length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  rmSync(home, { recursive: true, force: true });
});

test('two adapters calling at once launch one Hub', { timeout: 120000 }, async () => {
  assert.ok(binary, 'QUILLFRAME_BIN must name the built executable');
  const [first, second] = await Promise.all([connectAdapter(), connectAdapter()]);
  // A preview needs the Hub: both calls find none and race to launch it.
  const call = (client) =>
    client.callTool({ name: 'render_chart_preview', arguments: { chart_ref: 'chart-none' } }, undefined, { timeout: 110000 });
  const results = await Promise.all([call(first), call(second)]);

  assert.equal(hubProcesses().length, 1, 'exactly one Hub runs');
  assert.ok(existsSync(join(home, '.quillframe', 'mcp-port')), 'the Hub published its port');
  for (const result of results) {
    const text = result.content.map((item) => item.text ?? '').join('\n');
    // Both calls were answered by the Hub itself (no launch or connection failure).
    assert.doesNotMatch(text, /could not be started|did not answer|not running|Connection refused/i, text);
  }
});
