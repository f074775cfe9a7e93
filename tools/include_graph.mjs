// The include graph between the folders of src/, built from the
// `#include "…"` lines (every project include is written from src/).
//
//   node tools/include_graph.mjs [src-folder]          fails naming each cycle
//   node tools/include_graph.mjs [src-folder] --print  prints the folder graph
//
// A folder includes another when one of its files includes a file of the
// other. The folders must form a graph without cycles, so each one can be
// read, built and tested with only the folders below it; a new cycle fails
// the build's tests here, naming the folders and one include per edge.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, dirname, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { strongComponents } from './strong_components.mjs';

const args = process.argv.slice(2);
const print = args.includes('--print');
const root = args.find((arg) => arg !== '--print')
  ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'src');

const sourcePattern = /\.(h|cpp|inc)$/;
const includePattern = /^\s*#\s*include\s+"([^"]+)"/;

function* sourceFiles(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(path);
    else if (sourcePattern.test(entry.name)) yield path;
  }
}

const folderOf = (path) => {
  const folder = dirname(path).split(sep).join('/');
  return folder === '.' ? '(src)' : folder;
};

// edges: folder -> (folder -> first include seen, as "file -> included")
const edges = new Map();
const folders = new Set();
for (const file of sourceFiles(root)) {
  const from = folderOf(relative(root, file));
  folders.add(from);
  const lines = readFileSync(file, 'utf8').split('\n');
  for (const line of lines) {
    const match = includePattern.exec(line);
    if (!match) continue;
    const to = folderOf(match[1]);
    if (to === from) continue;
    if (!edges.has(from)) edges.set(from, new Map());
    const targets = edges.get(from);
    if (!targets.has(to)) targets.set(to, `${relative(root, file).split(sep).join('/')} -> ${match[1]}`);
  }
}

// Each strongly connected component of more than one folder holds a cycle.
const components = strongComponents([...folders].sort(), (folder) => edges.get(folder)?.keys() ?? []).filter((c) => c.length > 1);

// One concrete cycle inside a component, found by walking edges that stay in
// it until a folder repeats.
function cycleIn(component) {
  const members = new Set(component);
  const path = [component[0]];
  const seen = new Map([[component[0], 0]]);
  for (;;) {
    const here = path[path.length - 1];
    const next = [...edges.get(here).keys()].filter((f) => members.has(f)).sort()[0];
    if (seen.has(next)) return [...path.slice(seen.get(next)), next];
    seen.set(next, path.length);
    path.push(next);
  }
}

if (print) {
  for (const from of [...edges.keys()].sort()) {
    console.log(`${from} -> ${[...edges.get(from).keys()].sort().join(', ')}`);
  }
}

if (components.length > 0) {
  for (const component of components) {
    const cycle = cycleIn(component);
    console.error(`include cycle between folders: ${cycle.join(' -> ')}`);
    for (let i = 0; i + 1 < cycle.length; i += 1) {
      console.error(`  ${edges.get(cycle[i]).get(cycle[i + 1])}`);
    }
  }
  process.exit(1);
}
if (!print) console.log(`no include cycle between the ${folders.size} folders of src/`);
