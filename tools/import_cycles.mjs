// The import graph between the modules of the web pages (web/src), built from
// their `import` and `export … from` lines, type-only imports included.
//
//   node tools/import_cycles.mjs [folder]   fails naming each import cycle
//
// Modules must import one another one way only, so each can be read and
// tested with only what it imports; a type or helper two modules share lives
// in a module of its own. A new cycle fails the tests here, naming its modules
// and one import per edge.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, dirname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { strongComponents } from './strong_components.mjs';

const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'src'));

function* sourceFiles(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(path);
    else if (/\.ts$/.test(entry.name) && !/\.d\.ts$/.test(entry.name)) yield path;
  }
}

// `import x from './a'`, `import type { T } from '../b'`, `export * from './c'`,
// `import './d'` and `import('./e')`, spread over lines or not.
const importPattern = /(?:\bimport|\bexport)\s*(?:type\s+)?(?:[\w*{}\s,$]*?\bfrom\s*)?['"](\.{1,2}\/[^'"]+)['"]|\bimport\s*\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;

const withoutComments = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"\\])\/\/.*$/gm, '$1');

function resolveModule(from, specifier) {
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    if (existsSync(candidate) && statSync(candidate).isFile() && candidate.endsWith('.ts')) return candidate;
  }
  return null;
}

const name = (path) => relative(root, path).split(sep).join('/');

const edges = new Map();
const modules = [...sourceFiles(root)].sort();
for (const file of modules) {
  const targets = new Map();
  for (const match of withoutComments(readFileSync(file, 'utf8')).matchAll(importPattern)) {
    const target = resolveModule(file, match[1] ?? match[2]);
    if (target && target !== file && !targets.has(target)) targets.set(target, match[1] ?? match[2]);
  }
  edges.set(file, targets);
}

// Each component of more than one module holds a cycle.
const components = strongComponents(modules, (module) => edges.get(module)?.keys() ?? []).filter((c) => c.length > 1);

// One shortest cycle through the component's first module, found breadth first.
function cycleIn(component) {
  const members = new Set(component);
  const start = component[0];
  const cameFrom = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const here = queue.shift();
    for (const next of edges.get(here).keys()) {
      if (!members.has(next)) continue;
      if (next === start) {
        const path = [here];
        while (cameFrom.get(path[0])) path.unshift(cameFrom.get(path[0]));
        return [...path, start];
      }
      if (!cameFrom.has(next)) {
        cameFrom.set(next, here);
        queue.push(next);
      }
    }
  }
  return [start];
}

if (components.length > 0) {
  for (const component of components) {
    const cycle = cycleIn(component);
    console.error(`import cycle among ${component.length} modules: ${cycle.map(name).join(' -> ')}`);
    if (component.length > cycle.length - 1) console.error(`  all of them: ${component.map(name).join(', ')}`);
  }
  process.exit(1);
}
console.log(`no import cycle among the ${modules.length} modules of ${name(root) || root}`);
