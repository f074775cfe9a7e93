#!/usr/bin/env node
// tools/list latency through the official MCP SDK client (median and p95).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const runs = 200;
const home = mkdtempSync(join(tmpdir(), 'quillframe-bench-'));
const transport = new StdioClientTransport({
  command: process.env.QUILLFRAME_BIN,
  args: ['--mcp'],
  env: { ...process.env, HOME: home, QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' },
});
const client = new Client({ name: 'bench', version: '1.0.0' });
await client.connect(transport);
let tools = 0;
const samples = [];
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  tools = (await client.listTools()).tools.length;
  samples.push(Number(process.hrtime.bigint() - start) / 1e6);
}
await client.close();
rmSync(home, { recursive: true, force: true });
samples.sort((a, b) => a - b);
const at = (q) => samples[Math.min(runs - 1, Math.floor(q * runs))];
console.log(`tools/list via SDK (${tools} tools): median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms over ${runs} calls`);
