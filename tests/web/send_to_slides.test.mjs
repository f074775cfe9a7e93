// What the Send to Slides control tells the user after the Hub answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

test('a send tells the user the placement or the reason it failed', async () => {
  const { sendOutcomeText, errorText, SENT_TEXT, NOT_PLACED_TEXT } = await loadPageModule('web/src/host/send_to_slides.ts');
  const cases = [
    ['placed', { ok: true, objectId: 'obj-1' }, SENT_TEXT],
    ['placed with a stray error member', { ok: true, error: 'ignored' }, SENT_TEXT],
    ["the extension's own error", { ok: false, error: 'Slide is locked' }, 'Slide is locked'],
    ['refused without a text', { ok: false }, NOT_PLACED_TEXT],
    ['blank error text', { ok: false, error: '  ' }, NOT_PLACED_TEXT],
    ['no reply', null, NOT_PLACED_TEXT],
  ];
  for (const [name, reply, want] of cases) assert.equal(sendOutcomeText(reply), want, name);
  assert.equal(errorText('Chrome extension is not connected'), 'Chrome extension is not connected');
  assert.equal(errorText(new Error('timed out')), 'timed out');
});
