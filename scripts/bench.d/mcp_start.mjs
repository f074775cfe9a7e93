#!/usr/bin/env node
// Time from spawning `quillframe --mcp` to its initialize answer, and the
// adapter's peak resident memory.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.QUILLFRAME_BIN;
const runs = 20;
const home = mkdtempSync(join(tmpdir(), 'quillframe-bench-'));
const request = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {} }) + '\n';

function once() {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(binary, ['--mcp'], { env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (!out.includes('\n')) return;
      const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
      const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
      const peak = Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
      child.stdin.end();
      child.on('exit', () => resolve({ elapsed, peak }));
    });
    child.on('error', reject);
    child.stdin.write(request);
  });
}

const samples = [];
for (let i = 0; i < runs; i++) samples.push(await once());
rmSync(home, { recursive: true, force: true });
const times = samples.map((s) => s.elapsed).sort((a, b) => a - b);
const median = times[Math.floor(runs / 2)];
const peak = Math.max(...samples.map((s) => s.peak));
console.log(`mcp adapter: spawn -> initialize answer median ${median.toFixed(2)} ms over ${runs} runs (aim 10 ms, ratio ${(median / 10).toFixed(2)})`);
console.log(`mcp adapter: peak RSS ${(peak / 1024).toFixed(1)} MiB (aim 10 MiB, ratio ${(peak / 10240).toFixed(2)})`);
