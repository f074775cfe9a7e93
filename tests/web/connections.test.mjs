// The connections panel's decisions in Node: which rows it keeps, what each
// row says and offers, and the notice after a change.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let rows;
before(async () => {
  rows = await loadPageModule('web/src/connections/rows.ts');
});

const base = {
  id: 'cursor', displayName: 'Cursor', detected: true, connected: false, needsRepair: false,
  configPath: '/home/u/.cursor/mcp.json', restartHint: 'Restart Cursor (or refresh MCP).', error: null,
};

test('rows: malformed entries are dropped, missing texts filled', () => {
  const read = rows.readRows([base, null, { id: '' }, { displayName: 'No id' }, { id: 'codex', error: 7 }]);
  assert.deepEqual(read.map((row) => row.id), ['cursor', 'codex']);
  assert.equal(read[1].displayName, 'codex');
  assert.equal(read[1].error, null);
  assert.deepEqual(rows.readRows({ not: 'an array' }), []);
});

test('rows: each state offers its one action', () => {
  const cases = [
    [{}, 'available', 'Connect', 'mcp_connect'],
    [{ detected: false }, 'absent', 'Connect', 'mcp_connect'],
    [{ connected: true }, 'connected', 'Disconnect', 'mcp_disconnect'],
    [{ needsRepair: true, error: 'Quillframe server type must be stdio.' }, 'repair', 'Repair', 'mcp_connect'],
  ];
  for (const [change, state, actionText, command] of cases) {
    const view = rows.describeRow({ ...base, ...change });
    assert.equal(view.state, state);
    assert.equal(view.actionText, actionText);
    assert.equal(rows.commandFor(view.action), command);
  }
  assert.equal(rows.describeRow({ ...base, needsRepair: true, error: 'broken' }).detail, 'broken');
});

test('notice: the outcome message with the restart hint to follow', () => {
  assert.deepEqual(rows.outcomeNotice({ message: 'Connected Cursor to /x', restartHint: 'Restart Cursor (or refresh MCP).' }, base),
    { message: 'Connected Cursor to /x', hint: 'Restart Cursor (or refresh MCP).' });
  // A disconnect carries no hint of its own; the client still has to restart.
  assert.deepEqual(rows.outcomeNotice({ message: 'Removed Quillframe Hub from /x', restartHint: '' }, base),
    { message: 'Removed Quillframe Hub from /x', hint: base.restartHint });
});
