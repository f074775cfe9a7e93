// Driving the X server as a user would, through xdotool: the end-to-end tests
// that click and type into the Hub's windows share these.

import { spawnSync } from 'node:child_process';

// Runs xdotool and returns its output; a failure throws with its stderr.
export function xdotool(...args) {
  const run = spawnSync('xdotool', args.map(String), { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${run.stderr}`);
  return run.stdout.trim();
}

// Where a window is on screen and its size.
export function geometry(id) {
  const text = xdotool('getwindowgeometry', '--shell', id);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(text)?.[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}
