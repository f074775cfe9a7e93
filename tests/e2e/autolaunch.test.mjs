// Two adapters that need the Hub at the same moment start exactly one real
// Hub (silently, under the test script's Xvfb display), and both reach it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { baseEnvironment, binary, endProcessTree, removeHome, skip } from './support/hub.mjs';
import { processesWithHomeIn, treeTracker } from './support/processes.mjs';

const home = mkdtempSync(join(tmpdir(), 'quillframe-autolaunch-'));
const clients = [];

// Hub processes of this test: our executable, not in adapter mode, with our HOME.
function hubProcesses() {
  return processesWithHomeIn(home).filter((pid) => {
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return argv.includes('--silent-boot') && !argv.includes('--mcp');
    } catch {
      return false; // ended while we looked
    }
  });
}

async function connectAdapter() {
  // The adapter may launch a Hub here: no switch that forbids it.
  const env = baseEnvironment(home, { QUILLFRAME_MCP_NO_AUTOLAUNCH: undefined });
  const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
  const client = new Client({ name: 'autolaunch-e2e', version: '1.0.0' });
  await client.connect(transport);
  clients.push(client);
  return client;
}

after(async () => {
  for (const client of clients) await client.close();
  // The adapter launched the Hub in a session of its own: SIGTERM it, and
  // wait for it and what it started (SIGKILL as the last resort).
  for (const pid of hubProcesses()) {
    const tree = treeTracker(pid);
    tree();
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // gone already
    }
    await endProcessTree(pid, tree);
  }
  await removeHome(home);
});

test('two adapters calling at once launch one Hub', { skip, timeout: 120000 }, async () => {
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
