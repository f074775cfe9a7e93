// Finds co_await expressions that build an aggregate temporary: a lambda
// that captures by value, or a braced initializer.
//
//   node tools/coroutine_temporaries.mjs folder... [--except folder]...
//
// fails naming each one; the folders after --except (the checks' own
// samples) are left out.
//
// g++ 12 destroys such a temporary twice when it lives in a co_await
// expression (GCC bug 100611, fixed for GCC 13): a captured shared_ptr or
// future is released twice, and the program crashes one run in a few,
// long after the line that caused it. The cure is a named local, built in a
// statement of its own and moved into the call. Lambdas that capture only
// references or `this` are let through: there is nothing to destroy.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';

const sourcePattern = /\.(h|cpp|inc)$/;

function* sourceFiles(folder, except) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (except.has(resolve(path))) continue;
    if (entry.isDirectory()) yield* sourceFiles(path, except);
    else if (sourcePattern.test(entry.name)) yield path;
  }
}

// The text with comments and the insides of string and character literals
// blanked, lengths and line breaks kept, so offsets still name lines.
function codeOnly(text) {
  let out = '';
  for (let i = 0; i < text.length;) {
    const two = text.slice(i, i + 2);
    if (two === '//') {
      const end = text.indexOf('\n', i);
      const stop = end < 0 ? text.length : end;
      out += ' '.repeat(stop - i);
      i = stop;
    } else if (two === '/*') {
      const end = text.indexOf('*/', i + 2);
      const stop = end < 0 ? text.length : end + 2;
      out += text.slice(i, stop).replace(/[^\n]/g, ' ');
      i = stop;
    } else if (text[i] === 'R' && text[i + 1] === '"' && !/\w/.test(text[i - 1] ?? '')) {
      const open = text.indexOf('(', i);
      const close = `)${text.slice(i + 2, open)}"`;
      const end = text.indexOf(close, open);
      const stop = end < 0 ? text.length : end + close.length;
      out += 'R""' + text.slice(i + 3, stop).replace(/[^\n]/g, ' ');
      i = stop;
    } else if (text[i] === '"' || (text[i] === "'" && !/[0-9a-fA-F]/.test(text[i - 1] ?? ''))) {
      const quote = text[i];
      let j = i + 1;
      while (j < text.length && text[j] !== quote && text[j] !== '\n') j += text[j] === '\\' ? 2 : 1;
      out += quote + ' '.repeat(Math.max(0, j - i - 1)) + quote;
      i = j + 1;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

// Where the bracket opened at `open` closes, or the text's end.
function closing(code, open) {
  const pairs = { '(': ')', '[': ']', '{': '}' };
  const stack = [];
  for (let i = open; i < code.length; i++) {
    const c = code[i];
    if (pairs[c]) stack.push(pairs[c]);
    else if (c === ')' || c === ']' || c === '}') {
      stack.pop();
      if (stack.length === 0) return i;
    }
  }
  return code.length;
}

// The end of the statement a co_await at `start` belongs to: its `;`, or
// the bracket that closes around it.
function statementEnd(code, start) {
  let depth = 0;
  for (let i = start; i < code.length; i++) {
    const c = code[i];
    if (c === '(' || c === '[' || c === '{') depth++;
    else if (c === ')' || c === ']' || c === '}') {
      if (--depth < 0) return i;
    } else if (c === ';' && depth === 0) return i;
  }
  return code.length;
}

const harmlessCapture = /^(&\s*\w*|&\s*\w+\s*=.*|this)$/s;

// The temporaries one co_await statement builds, each as a short text.
function temporaries(code, start, end) {
  const found = [];
  for (let i = start; i < end; i++) {
    const c = code[i];
    if (c === '[' && !/[\w\])]/.test(code.slice(0, i).trimEnd().at(-1) ?? '')) {
      const close = closing(code, i);
      const after = code.slice(close + 1, end);
      const lambda = /^\s*(\([^]*?\))?\s*(mutable\b)?\s*(->[^{]*)?\{/.exec(after);
      if (!lambda) continue;
      const captures = code.slice(i + 1, close).split(',').map((part) => part.trim()).filter(Boolean);
      const byValue = captures.filter((capture) => !harmlessCapture.test(capture));
      if (byValue.length) found.push(`a lambda capturing ${byValue.join(', ')} by value`);
      // Its body is code of its own: co_awaits there are statements of
      // their own, and its braces are no temporaries.
      i = closing(code, close + 1 + lambda[0].length - 1);
    } else if (c === '{') {
      found.push(`a braced temporary ${code.slice(i, closing(code, i) + 1).replace(/\s+/g, ' ').slice(0, 60)}`);
      i = closing(code, i);
    }
  }
  return found;
}

const args = process.argv.slice(2);
const exceptAt = args.indexOf('--except');
const folders = exceptAt < 0 ? args : args.slice(0, exceptAt);
const except = new Set(exceptAt < 0 ? [] : args.slice(exceptAt + 1).map((folder) => resolve(folder)));
if (!folders.length) {
  console.error('usage: node tools/coroutine_temporaries.mjs folder... [--except folder]...');
  process.exit(2);
}
const faults = [];
for (const folder of folders) {
  for (const path of sourceFiles(folder, except)) {
    const text = readFileSync(path, 'utf8');
    if (!text.includes('co_await')) continue;
    const code = codeOnly(text);
    for (const match of code.matchAll(/\bco_await\b/g)) {
      const end = statementEnd(code, match.index + match[0].length);
      for (const what of temporaries(code, match.index, end)) {
        const line = code.slice(0, match.index).split('\n').length;
        faults.push(`${relative(process.cwd(), path)}:${line}: co_await expression builds ${what}`);
      }
    }
  }
}
if (faults.length) {
  console.log(faults.join('\n'));
  console.log(`${faults.length} temporar${faults.length === 1 ? 'y' : 'ies'} g++ 12 would destroy twice: build each as a named local first`);
  process.exit(1);
}
console.log('no co_await expression builds an aggregate temporary');
