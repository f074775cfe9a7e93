// Processes as /proc shows them, for tests that must know what the Hub
// started (WebKit's web and network processes, a Hub an adapter launched)
// and must see all of it gone before they remove the folder it works in.

import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

export function allPids() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

// Parent, process group, session and start time (which tells a process
// from a later one given the same id) of a live process; null once it has
// ended. A zombie counts as ended: it holds no files, only its exit status,
// and who reaps it is up to its parent.
export function processStat(pid) {
  let stat;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return null;
  }
  // The name in parentheses may hold spaces; the fields after it do not.
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  if (fields[0] === 'Z' || fields[0] === 'X') return null;
  return {
    name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
    state: fields[0],
    parent: Number(fields[1]),
    group: Number(fields[2]),
    session: Number(fields[3]),
    start: fields[19],
  };
}

export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// The web processes a Hub has started (their name as /proc cuts it short).
export function webProcesses(hub) {
  return descendantsOf(hub.child.pid).filter((pid) => processName(pid) === 'WebKitWebProces');
}

// Every live process below `root`, however deep (this kernel offers no
// /proc/<pid>/task/<tid>/children, so the parent links are followed).
export function descendantsOf(root) {
  const childrenOf = new Map();
  for (const pid of allPids()) {
    const stat = processStat(pid);
    if (!stat) continue;
    if (!childrenOf.has(stat.parent)) childrenOf.set(stat.parent, []);
    childrenOf.get(stat.parent).push(pid);
  }
  const found = [];
  const queue = [root];
  while (queue.length > 0) {
    for (const child of childrenOf.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

// The live processes of the session or process group `leader` started, and
// their descendants: what is left of a tree once its leader has gone, since
// orphans keep their group and session but lose their parent link.
export function treeOf(leader) {
  const members = new Set();
  for (const pid of allPids()) {
    const stat = processStat(pid);
    if (stat && (pid === leader || stat.group === leader || stat.session === leader)) members.add(pid);
  }
  for (const pid of [...members]) for (const child of descendantsOf(pid)) members.add(child);
  return [...members];
}

// A `find` for endProcesses: the tree of `leader` as it is at each look,
// plus every process seen in it at an earlier look for as long as that same
// process lives, so one that moved to a session of its own still counts.
export function treeTracker(leader) {
  const seen = new Map();
  return () => {
    for (const pid of treeOf(leader)) {
      const stat = processStat(pid);
      if (stat && !seen.has(pid)) seen.set(pid, stat.start);
    }
    const alive = [];
    for (const [pid, start] of seen) {
      const stat = processStat(pid);
      if (stat && stat.start === start) alive.push(pid);
      else seen.delete(pid);
    }
    return alive;
  };
}

// Live processes whose HOME is `folder` or a folder inside it: whatever a
// test started there, down to a Hub an adapter launched in its own session.
export function processesWithHomeIn(folder) {
  return allPids().filter((pid) => {
    if (pid === process.pid || !processStat(pid)) return false;
    try {
      return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
        .some((entry) => entry === `HOME=${folder}` || entry.startsWith(`HOME=${folder}/`));
    } catch {
      return false; // ended meanwhile, or not ours to look into
    }
  });
}

function describe(pids) {
  return pids.map((pid) => {
    const stat = processStat(pid);
    return stat ? `${stat.name} (${pid}, state ${stat.state}, parent ${stat.parent})` : `${pid} (just ended)`;
  }).join(', ');
}

// Waits for the processes `find` lists to end on their own, then sends them
// SIGTERM, then SIGKILL, each step with its own deadline; `find` is asked
// again on every look, so a process started meanwhile is waited for too.
// A killed process still has to unmap its memory and close its files, which
// takes a while on a machine short of both: the last wait is the longest.
// Throws naming what outlived every step.
export async function endProcesses(what, find, graceMs = 10000) {
  for (const [signal, deadlineMs] of [[null, graceMs], ['SIGTERM', 5000], ['SIGKILL', 10000]]) {
    let left = find();
    if (left.length === 0) return;
    if (signal) {
      for (const pid of left) {
        try {
          process.kill(pid, signal);
        } catch {
          // gone meanwhile
        }
      }
    }
    const deadline = Date.now() + deadlineMs;
    while (left.length > 0 && Date.now() < deadline) {
      await pause(25);
      left = find();
    }
    if (left.length === 0) return;
  }
  throw new Error(`${what} still run after SIGKILL: ${describe(find())}`);
}

// Ports of the TCP sockets `pid` listens on, from the kernel's tables.
export function listeningPorts(pid) {
  const owned = new Set();
  try {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        owned.add(readlinkSync(`/proc/${pid}/fd/${fd}`));
      } catch {
        // closed meanwhile
      }
    }
  } catch {
    return [];
  }
  const ports = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let lines;
    try {
      lines = readFileSync(table, 'utf8').split('\n').slice(1);
    } catch {
      continue;
    }
    for (const line of lines) {
      const fields = line.trim().split(/\s+/);
      // State 0A is LISTEN.
      if (fields.length < 10 || fields[3] !== '0A' || !owned.has(`socket:[${fields[9]}]`)) continue;
      ports.push(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return ports;
}
