// The AI connections panel on the real Hub: the tray's "AI Connections" entry
// is clicked the way a panel's tray host clicks it (over the menu's D-Bus
// interface), the panel opens, and a client is connected and disconnected
// from the keyboard; the client's configuration file shows each change.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { realpathSync } from 'node:fs';
import { join } from 'node:path';
import { binary, readJson, skip as hubSkip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';

const has = (tool, ...args) => spawnSync(tool, args, { encoding: 'utf8' }).status === 0;
const skip = hubSkip || (!has('xdotool', 'version') && 'xdotool is not installed (scripts/setup installs it)')
  || (!has('gdbus', 'help') && 'gdbus is not installed');

function run(tool, ...args) {
  const done = spawnSync(tool, args.map(String), { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`${tool} ${args.join(' ')} failed: ${done.stderr}`);
  return done.stdout.trim();
}

const busCall = (destination, path, method, ...args) =>
  run('gdbus', 'call', '--session', '--dest', destination, '--object-path', path, '--method', method, ...args);

// The Hub's connection to the session bus, found by its process id.
function busNameOf(pid) {
  const names = busCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames').match(/':[0-9.]+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    const owner = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name], { encoding: 'utf8' });
    if (new RegExp(`uint32 ${pid}\\b`).test(owner.stdout)) return name;
  }
  return null;
}

const trayMenu = '/org/ayatana/NotificationItem/hub_background/Menu';

test('the tray opens the AI connections panel, which connects and disconnects a client', { skip, timeout: 120000 }, withHome(async (scratch) => {
  const hub = await startSignedInHub(scratch, { APPDATA: '', XDG_CONFIG_HOME: '' });
  let code;
  try {
    const config = join(hub.home, '.config', 'Claude', 'claude_desktop_config.json');
    const bus = await waitFor('the Hub on the session bus', () => busNameOf(hub.child.pid));
    const layout = await waitFor('the tray menu', () => {
      const menu = spawnSync('gdbus', ['call', '--session', '--dest', bus, '--object-path', trayMenu, '--method',
        'com.canonical.dbusmenu.GetLayout', '0', 'int32 -1', '[]'], { encoding: 'utf8' });
      return menu.status === 0 && menu.stdout.includes('AI Connections') ? menu.stdout : null;
    });
    const item = /\((\d+), \{[^}]*'label': <'AI Connections'>/.exec(layout)?.[1];
    assert.ok(item, `no "AI Connections" item in ${layout}`);
    busCall(bus, trayMenu, 'com.canonical.dbusmenu.Event', item, 'clicked', '<0>', 0);

    const panel = await waitFor('the AI connections panel to show', () => {
      const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^AI connections — Quillframe$'], { encoding: 'utf8' });
      return found.stdout.split(/\s+/).find(Boolean) ?? null;
    });
    run('xdotool', 'windowfocus', '--sync', panel);

    // The first row (Claude Desktop) has the focus: Return connects it.
    run('xdotool', 'key', 'Return');
    const written = await waitFor('the client configuration to be written', () => readJson(config)?.mcpServers?.['Quillframe-Hub']);
    assert.deepEqual(written, { command: realpathSync(binary), args: ['--mcp'] });

    // The panel lists the rows anew: the same button now disconnects.
    run('xdotool', 'key', 'Return');
    await waitFor('the entry to be removed', () => {
      const servers = readJson(config)?.mcpServers;
      return servers && !('Quillframe-Hub' in servers);
    });
  } finally {
    code = await hub.stop();
  }
  assert.equal(code, 0, hub.output.stderr);
}, 'quillframe-connections-'));
