// The Hub process as the system sees it, with the real executable under a
// display (the test script runs it under Xvfb): the texts a start that cannot
// set up ends with, what a start clears of a killed update, and the descriptors the Hub keeps from the processes it
// starts (WebKit's web and network processes must never hold the Hub's
// sockets, whose requests carry the MCP token, nor its lock file).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { connect } from 'node:net';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { baseEnvironment, binary, hubAddress, readJson, readPort, removeHome, skip, spawnHub, startHub, stopHub, waitFor, withHome } from './support/hub.mjs';
import { allPids, descendantsOf, processName } from './support/processes.mjs';

// The test hooks on, and system error texts in English whatever the
// developer's locale.
const hooks = { QUILLFRAME_TEST_HOOKS: '1', LC_ALL: 'C.UTF-8' };

// Ends the wait for a process that should stop on its own but hangs, and
// waits for anything it started.
async function exitedWithin(hub, milliseconds) {
  const deadline = setTimeout(() => hub.child.kill('SIGKILL'), milliseconds);
  await hub.exited;
  clearTimeout(deadline);
  return stopHub(hub);
}

function stderrLines(hub) {
  return hub.output.stderr.split('\n').filter((line) => line !== '');
}

test('a start without a home folder fails with the set-up text', { skip }, withHome(async (home) => {
  const hub = startHub(home, { env: { ...hooks, HOME: undefined, USERPROFILE: undefined }, stdout: true });
  const { code } = await exitedWithin(hub, 20000);
  assert.notEqual(code, 0);
  assert.ok(stderrLines(hub).includes('Failed to setup app: neither HOME nor USERPROFILE is set'), hub.output.stderr);
  assert.doesNotMatch(hub.output.stderr, /single-instance/);
}));

test('a start whose HOME is a file fails with the set-up text', { skip }, withHome(async (home) => {
  const file = join(home, 'not-a-folder');
  writeFileSync(file, 'x');
  const hub = startHub(home, { env: { ...hooks, HOME: file, USERPROFILE: undefined }, stdout: true });
  const { code } = await exitedWithin(hub, 20000);
  assert.notEqual(code, 0);
  assert.ok(stderrLines(hub).includes('Failed to setup app: failed to create ~/.quillframe: Not a directory'),
    hub.output.stderr);
  assert.doesNotMatch(hub.output.stderr, /single-instance/);
}));

// ---- a killed update ----------------------------------------------------

test('a start drops what an install killed while staging left beside the executable, and only that', { skip }, withHome(async (home) => {
  // The program in a folder of its own, as an installed copy.
  const folder = join(home, 'install');
  mkdirSync(folder);
  for (const file of ['quillframe', 'libquillframe-hub.so']) copyFileSync(join(dirname(binary), file), join(folder, file));
  // The install's journal names its copies: killed while staging, nothing
  // the program runs had changed, so the start drops them.
  // The journal's next version, left by a kill before its rename, goes too.
  const leftovers = ['.quillframe.update-5f3a09c1e2b4', '.libquillframe-hub.so.update-5f3a09c1e2b4',
    '.quillframe.previous-5f3a09c1e2b4', '.libquillframe-hub.so.previous-5f3a09c1e2b4', '.quillframe-install.next'];
  writeFileSync(join(folder, '.quillframe-install'),
    'quillframe install journal 1\nstate staging\nsuffix 5f3a09c1e2b4\nfile quillframe kept\nfile libquillframe-hub.so kept\n');
  // Files no journal names stay, look-alikes of another install's copies too.
  const others = ['.quillframe.update-notes', 'settings.json', '.quillframe.update-ffffffffffff'];
  for (const name of [...leftovers, ...others]) writeFileSync(join(folder, name), 'x');
  const hub = spawnHub(baseEnvironment(home, hooks), { command: join(folder, 'quillframe') });
  try {
    await hubAddress(home);
    // The install lock's file stays: removing it would race its waiters.
    assert.deepEqual(readdirSync(folder).sort(),
      ['.quillframe-install.lock', 'libquillframe-hub.so', 'quillframe', ...others].sort());
  } finally {
    await stopHub(hub);
  }
}));

// The program copied into a folder of its own, as an installed copy.
function installedCopy(home) {
  const folder = join(home, 'install');
  mkdirSync(folder);
  for (const file of ['quillframe', 'libquillframe-hub.so']) copyFileSync(join(dirname(binary), file), join(folder, file));
  return folder;
}

const hasFlock = spawnSync('flock', ['--version']).status === 0;
const hasMkfifo = spawnSync('mkfifo', ['--version']).status === 0;

// `flock` holding `path` until it is killed; resolves once it holds it.
async function holdLock(path) {
  const holder = spawn('flock', ['-x', path, 'sh', '-c', 'echo held; exec sleep 120'], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.once('exit', () => reject(new Error(`flock could not hold ${path}`)));
  });
  return holder;
}

test('a start goes on while another process holds a lock on the install folder', { skip: skip || (!hasFlock && 'flock is not installed') }, withHome(async (home) => {
  // Any account that may list the folder can lock it: the start must not
  // wait for that lock (only briefly, while an earlier version's install
  // may hold it).
  const folder = installedCopy(home);
  const holder = await holdLock(folder);
  const hub = spawnHub(baseEnvironment(home, hooks), { command: join(folder, 'quillframe') });
  try {
    await hubAddress(home, 20000);
  } finally {
    holder.kill('SIGKILL');
    await stopHub(hub);
  }
}));

test('a start refuses a journal or a library that is a FIFO at once', { skip: skip || (!hasMkfifo && 'mkfifo is not installed') }, withHome(async (home) => {
  const folder = installedCopy(home);
  assert.equal(spawnSync('mkfifo', [join(folder, '.quillframe-install')]).status, 0);
  let hub = spawnHub(baseEnvironment(home, hooks), { command: join(folder, 'quillframe') });
  try {
    await hubAddress(home, 20000);
    assert.ok(stderrLines(hub).includes('quillframe: an interrupted update could not be completed: could not read '
      + join(folder, '.quillframe-install') + ': it is not a regular file'), hub.output.stderr);
  } finally {
    await stopHub(hub);
  }

  // Packagers link the library into place: the link is followed, and what
  // it names must be a regular file.
  unlinkSync(join(folder, '.quillframe-install'));
  const library = join(folder, 'libquillframe-hub.so');
  unlinkSync(library);
  assert.equal(spawnSync('mkfifo', [join(home, 'library-fifo')]).status, 0);
  symlinkSync(join(home, 'library-fifo'), library);
  hub = spawnHub(baseEnvironment(home, hooks), { command: join(folder, 'quillframe') });
  const { code } = await exitedWithin(hub, 20000);
  assert.equal(code, 1);
  assert.deepEqual(stderrLines(hub),
    [`Failed to load the Hub: ${library} cannot be used: it is not a regular file; reinstall Quillframe`]);
}));

// ---- descriptors --------------------------------------------------------

// "socket:[123]" and file paths, by descriptor number, of one process; an
// empty map for a process that ended or that we may not look into.
function descriptorsOf(pid) {
  const found = new Map();
  let entries;
  try {
    entries = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return found;
  }
  for (const fd of entries) {
    try {
      found.set(Number(fd), readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // closed meanwhile
    }
  }
  return found;
}

// Socket inodes of TCP sockets, all of them or those whose local port is one
// of `ports`, from the kernel's tables (IPv4 and IPv6).
function tcpSocketInodes(ports = null) {
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let lines;
    try {
      lines = readFileSync(table, 'utf8').split('\n').slice(1);
    } catch {
      continue;
    }
    for (const line of lines) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10) continue;
      const localPort = parseInt(fields[1].split(':')[1], 16);
      if (!ports || ports.has(localPort)) inodes.add(`socket:[${fields[9]}]`);
    }
  }
  return inodes;
}

// One HTTP/1.1 request on a connection that stays open afterwards, so the
// Hub holds an accepted socket while it starts more processes.
function openKeptConnection(port) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let answer = '';
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      answer += chunk;
      if (answer.includes('\r\n\r\n')) resolve(socket);
    });
    socket.on('connect', () => {
      socket.write(`GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: keep-alive\r\n\r\n`);
    });
  });
}

// Starts the Hub, lets it start its web processes while its server sockets,
// a live client connection and its single-instance socket and lock exist,
// and lists every descriptor of the Hub that another process holds.
async function inheritedDescriptors(home) {
  // A silent start first, so the server's sockets and a live client
  // connection all exist before the first web process is started.
  const hub = startHub(home, { env: hooks, args: ['--silent-boot'], stdout: true });
  let kept;
  try {
    const port = await waitFor('mcp-port', () => readPort(home));
    kept = await openKeptConnection(port);
    const second = startHub(home, { env: hooks, stdout: true });
    assert.equal((await second.exited).code, 0, second.output.stderr);
    await waitFor('a ready chart window', () => {
      const record = readJson(join(home, '.quillframe', 'test-windows.json'));
      return record?.windows?.length === 1 && record.windows[0].ready;
    });
    const webKitChildren = await waitFor('WebKit processes started by the Hub', () => {
      const found = descendantsOf(hub.child.pid).filter((pid) => processName(pid).startsWith('WebKit'));
      return found.length >= 2 ? found : null;
    });

    // Standard input, output and error are inherited on purpose (the test
    // itself hands them over); everything the Hub opened itself must stay.
    const stateFolder = join(home, '.quillframe');
    const owned = new Set();
    for (const [fd, target] of descriptorsOf(hub.child.pid)) {
      if (fd <= 2) continue;
      if (target.startsWith('socket:') || target.startsWith(stateFolder)) owned.add(target);
    }
    assert.ok([...owned].some((target) => target.endsWith('hub.lock')), 'the Hub holds its single-instance lock');
    const onPort = tcpSocketInodes(new Set([port]));
    assert.ok([...onPort].some((inode) => owned.has(inode)), 'the Hub holds sockets on its port');
    // The Hub's TCP sockets all belong to its HTTP and TLS servers.
    const serverSockets = tcpSocketInodes();

    const held = { server: [], other: [], checked: webKitChildren.map(processName) };
    for (const pid of allPids()) {
      if (pid === hub.child.pid) continue;
      for (const [fd, target] of descriptorsOf(pid)) {
        if (!owned.has(target)) continue;
        const line = `${processName(pid)} (${pid}) holds the Hub's ${target} as fd ${fd}`;
        (serverSockets.has(target) ? held.server : held.other).push(line);
      }
    }
    return held;
  } finally {
    kept?.destroy();
    await stopHub(hub);
  }
}

describe('descriptors the Hub keeps from other processes', { skip }, () => {
  let home;
  let held;
  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'quillframe-e2e-'));
    held = await inheritedDescriptors(home);
  });
  after(() => removeHome(home));

  test('no other process holds the single-instance socket, its lock or any other descriptor', () => {
    assert.deepEqual(held.other, [], `processes checked: ${held.checked.join(', ')}`);
  });

  // The listening and accepted sockets of the HTTP and TLS servers.
  test('no other process holds the HTTP server\'s sockets', () => {
    assert.deepEqual(held.server, [], `processes checked: ${held.checked.join(', ')}`);
  });
});
