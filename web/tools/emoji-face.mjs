// The emoji face: Symbola (fonts-symbola) cut down with harfbuzz's
// subsetter (libharfbuzz-bin) to the symbol and emoji blocks the Latin
// faces lack, without hinting, which resvg and the web view do not use.
// The build writes it into the page's fonts; the Node renderer keeps a copy
// in node_modules/.cache. Usage: node web/tools/emoji-face.mjs OUT.ttf
import { execFileSync } from 'node:child_process';
import { mkdirSync, renameSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';

export const EMOJI_SOURCE = '/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf';
const UNICODES = [
  '20', 'A9', 'AE', '200D', '203C', '2049', '20E3', '2122', '2139', '2190-21FF', '2300-23FF', '2460-24FF', '25A0-27BF',
  '2900-297F', '2B00-2BFF', '3030', '303D', '3297', '3299', 'FE0E', 'FE0F', '1F000-1FAFF',
].join(',');

// Writes the face to `out` unless a copy newer than its source is there.
export function writeEmojiFace(out) {
  const fresh = (() => {
    try {
      return statSync(out).mtimeMs >= statSync(EMOJI_SOURCE).mtimeMs;
    } catch {
      return false;
    }
  })();
  if (fresh) return out;
  mkdirSync(dirname(out), { recursive: true });
  const partial = `${out}.${process.pid}.tmp`;
  execFileSync('hb-subset', [EMOJI_SOURCE, '--no-hinting', `--unicodes=${UNICODES}`, `--output-file=${partial}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  renameSync(partial, out);
  return out;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  if (!process.argv[2]) {
    console.error('usage: node web/tools/emoji-face.mjs OUT.ttf');
    process.exit(2);
  }
  writeEmojiFace(resolve(process.argv[2]));
}
