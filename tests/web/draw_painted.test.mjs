// When a change counts as on screen: the frame after the frame that drew it,
// and no later. An answer that waits for its change to be drawn waits that
// long, so a frame more is a frame later for every such answer.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let drawPainted;
before(async () => {
  ({ drawPainted } = await loadPageModule('web/src/host/draw_painted.ts'));
});

// Frames as the page sees them: a frame runs the callbacks asked for before
// it, in order, each followed by the promise work it set off.
function frameClock() {
  let waiting = [];
  const clock = {
    frame: 0,
    request(callback) {
      waiting.push(callback);
    },
    nextFrame: () => new Promise((resolve) => clock.request(resolve)),
    async tick() {
      clock.frame++;
      const callbacks = waiting;
      waiting = [];
      for (const callback of callbacks) {
        callback();
        await new Promise((resolve) => setImmediate(resolve));
      }
    },
  };
  return clock;
}

// A chart window's draw scheduling: the change's draw is asked for at once;
// while held, its callback draws nothing, and the release asks again.
function chart(clock, { heldUntilFrame = 0 } = {}) {
  const state = { drawPending: true, drawnAt: null, held: heldUntilFrame > 0 };
  const drawWhenFree = () => {
    if (!state.drawPending || state.held) return;
    state.drawPending = false;
    state.drawnAt = clock.frame;
  };
  clock.request(drawWhenFree);
  state.release = () => {
    state.held = false;
    clock.request(drawWhenFree);
  };
  return state;
}

// A held draw is re-asked for behind the wait's own frame callback, so the
// wait may see it a frame late: never early, and never two frames late.
test('a change counts as painted the frame after its draw; a held one at most a frame later', async () => {
  for (const { name, heldUntilFrame, late } of [
    { name: 'drawn at the next frame', heldUntilFrame: 0, late: [1] },
    { name: 'held until an answer went at frame 1', heldUntilFrame: 1, late: [1, 2] },
    { name: 'held until an answer went at frame 3', heldUntilFrame: 3, late: [1, 2] },
  ]) {
    const clock = frameClock();
    const state = chart(clock, { heldUntilFrame });
    let paintedAt = null;
    const painted = drawPainted(() => state.drawPending, clock.nextFrame).then(() => {
      paintedAt = clock.frame;
    });
    while (paintedAt === null && clock.frame < 20) {
      await clock.tick();
      if (clock.frame === heldUntilFrame) state.release();
    }
    await painted;
    assert.notEqual(state.drawnAt, null, name);
    assert.ok(late.includes(paintedAt - state.drawnAt), `${name}: drawn at frame ${state.drawnAt}, counted as painted at ${paintedAt}`);
  }
});
