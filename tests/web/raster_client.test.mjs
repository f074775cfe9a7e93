// The page's rasteriser worker: a module that traps, or a worker that dies,
// is replaced by a fresh worker that runs the same render once more; a
// second failure fails the export with its reason; a bad SVG is not retried;
// every render is answered once; faces cross once per change of the set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

const { Rasteriser, RasterRequestEnded, rasterWork } = await loadPageModule('web/src/chart/raster_client.ts');

// A fake worker whose render answers come from `script`, one per render it
// receives: 'ok', 'bad' (an ordinary error), 'trap' (the module trapped) or
// 'die' (the worker's error event) or 'hang' (no answer at all).
function fakeWorkers(script) {
  const workers = [];
  let rendering = false;
  const spawn = () => {
    const worker = {
      faces: [],
      renders: 0,
      terminated: false,
      onmessage: null,
      onerror: null,
      terminate() {
        // Whatever it was rendering ends with it.
        this.terminated = true;
        rendering = false;
      },
      postMessage(message) {
        assert.equal(this.terminated, false, 'a message to a terminated worker');
        if (message.type === 'faces') {
          this.faces = message.append ? [...this.faces, ...message.faces] : [...message.faces];
          return;
        }
        this.renders++;
        assert.equal(rendering, false, 'two renders at once');
        rendering = true;
        const step = script.shift() ?? 'ok';
        if (step === 'hang') return;
        queueMicrotask(() => {
          rendering = false;
          if (step === 'die') return this.onerror?.({ message: 'RangeError: Out of memory' });
          const reply = step === 'ok'
            ? { type: 'rendered', id: message.id, png: new Uint8Array([workers.indexOf(this)]), width: 2, height: 1 }
            : { type: 'failed', id: message.id, message: step === 'trap' ? 'Out of bounds memory access' : 'SVG data parsing failed', trap: step === 'trap' };
          this.onmessage?.({ data: reply });
          // A late or repeated answer must not answer anything twice.
          this.onmessage?.({ data: reply });
        });
      },
    };
    workers.push(worker);
    return worker;
  };
  return { workers, spawn };
}

const faces = [new Uint8Array([1]), new Uint8Array([2])];

async function outcome(promise) {
  try {
    const image = await promise;
    return `png from worker ${image.png[0]}`;
  } catch (error) {
    return `failed: ${error.message}`;
  }
}

test('a broken module is replaced once per render; input errors are not retried', async () => {
  const cases = [
    { script: ['ok'], answer: 'png from worker 0', spawned: 1, live: 1 },
    { script: ['trap', 'ok'], answer: 'png from worker 1', spawned: 2, live: 1 },
    { script: ['die', 'ok'], answer: 'png from worker 1', spawned: 2, live: 1 },
    { script: ['trap', 'trap'], answer: 'failed: Out of bounds memory access', spawned: 2, live: 0 },
    { script: ['trap', 'die'], answer: 'failed: RangeError: Out of memory', spawned: 2, live: 0 },
    { script: ['bad'], answer: 'failed: SVG data parsing failed', spawned: 1, live: 1 },
    { script: ['trap', 'bad'], answer: 'failed: SVG data parsing failed', spawned: 2, live: 1 },
    // A worker that never answers is dropped at the deadline, not retried.
    { script: ['hang'], answer: 'failed: the rasteriser did not answer', spawned: 1, live: 0, limit: 20 },
    // A fresh worker that hangs on the retry is dropped too, not kept for the next export.
    { script: ['trap', 'hang'], answer: 'failed: the rasteriser did not answer', spawned: 2, live: 0, limit: 20 },
  ];
  for (const { script, answer, spawned, live, limit } of cases) {
    const { workers, spawn } = fakeWorkers([...script]);
    const rasteriser = new Rasteriser(spawn, limit);
    assert.equal(await outcome(rasteriser.render('<svg/>', faces, { scale: 2 })), answer, script.join(','));
    assert.equal(workers.length, spawned, script.join(','));
    assert.equal(workers.filter((w) => !w.terminated).length, live, script.join(','));
    // Every worker that rendered held every face; the next render works.
    for (const worker of workers) assert.deepEqual(worker.faces, faces);
    assert.match(await outcome(rasteriser.render('<svg/>', faces, {})), /^png from worker \d$/);
  }
});

test('renders queue one at a time and each is answered once, through a respawn', async () => {
  const { workers, spawn } = fakeWorkers(['ok', 'trap', 'ok', 'bad', 'ok']);
  const rasteriser = new Rasteriser(spawn);
  const answers = await Promise.all([0, 1, 2, 3].map(() => outcome(rasteriser.render('<svg/>', faces, {}))));
  assert.deepEqual(answers, ['png from worker 0', 'png from worker 1', 'failed: SVG data parsing failed', 'png from worker 1']);
  assert.deepEqual(workers.map((w) => w.renders), [2, 3]);
});

test('faces cross to a worker once per change of the set', async () => {
  const sent = [];
  const { spawn: inner } = fakeWorkers([]);
  const spawn = () => {
    const worker = inner();
    const post = worker.postMessage.bind(worker);
    worker.postMessage = (message) => {
      if (message.type === 'faces') sent.push(`${message.append ? 'append' : 'replace'} ${message.faces.map((f) => f[0]).join(',')}`);
      post(message);
    };
    return worker;
  };
  const rasteriser = new Rasteriser(spawn);
  const [a, b, c] = [new Uint8Array([1]), new Uint8Array([2]), new Uint8Array([3])];
  rasteriser.prepare([a]);
  await rasteriser.render('<svg/>', [a], {});
  await rasteriser.render('<svg/>', [a], {});
  await rasteriser.render('<svg/>', [a, b], {});
  await rasteriser.render('<svg/>', [a, c], {}); // a face was dropped and another loaded
  assert.deepEqual(sent, ['append 1', 'append 2', 'replace 1,3']);
});

test('a worker that drew a large image is ended, and the next export gets a fresh one with the faces', async () => {
  const { workers, spawn } = fakeWorkers([]);
  // The fake draws 2 x 1 images: above a limit of 1 pixel, below one of 2.
  const large = new Rasteriser(spawn, undefined, 1);
  assert.equal(await outcome(large.render('<svg/>', faces, {})), 'png from worker 0');
  assert.deepEqual(workers.map((w) => w.terminated), [true]);
  assert.equal(await outcome(large.render('<svg/>', faces, {})), 'png from worker 1');
  assert.deepEqual(workers[1].faces, faces);

  const { workers: kept, spawn: spawnKept } = fakeWorkers([]);
  const small = new Rasteriser(spawnKept, undefined, 2);
  await small.render('<svg/>', faces, {});
  await small.render('<svg/>', faces, {});
  assert.deepEqual(kept.map((w) => w.terminated), [false]);
});

test('a render draws only once its turn is granted and hands it back however it ends, after the worker let go', async () => {
  const cases = [
    { script: ['ok'], answer: 'png from worker 0' },
    { script: ['trap', 'trap'], answer: 'failed: Out of bounds memory access' },
    { script: ['bad'], answer: 'failed: SVG data parsing failed' },
    { script: ['hang'], answer: 'failed: the rasteriser did not answer', limit: 20 },
  ];
  for (const { script, answer, limit } of cases) {
    const { workers, spawn } = fakeWorkers([...script]);
    const rasteriser = new Rasteriser(spawn, limit);
    const log = [];
    let grant;
    const takeTurn = () => new Promise((resolve) => {
      log.push('asked');
      grant = () => resolve({ ended: null, end: () => log.push(`ended, ${workers.filter((w) => !w.terminated && w.renders > 0 && script[0] === 'hang').length} hung worker alive`) });
    });
    const render = outcome(rasteriser.render('<svg/>', faces, {}, takeTurn));
    await new Promise((resolve) => setTimeout(resolve, 5));
    assert.equal(workers.reduce((n, w) => n + w.renders, 0), 0, 'drawn before its turn came');
    grant();
    assert.equal(await render, answer, script.join(','));
    assert.deepEqual(log, ['asked', 'ended, 0 hung worker alive'], script.join(','));
  }
  // A refused turn draws nothing, and the next render goes on.
  const { workers, spawn } = fakeWorkers([]);
  const rasteriser = new Rasteriser(spawn);
  const refused = () => Promise.reject(new Error('no turn to draw: the request has ended or the window is closing'));
  assert.equal(await outcome(rasteriser.render('<svg/>', faces, {}, refused)), 'failed: no turn to draw: the request has ended or the window is closing');
  assert.equal(workers.reduce((n, w) => n + w.renders, 0), 0);
  assert.equal(await outcome(rasteriser.render('<svg/>', faces, {})), 'png from worker 0');
});

// A render whose request ends while its worker draws ends that worker (it
// reads no message until its image is done) and hands its turn back at
// once; one whose request ended before its turn came draws nothing. Neither
// is retried, and the next render gets a fresh worker with the faces.
test('a render whose request ends stops its worker at once and gives its turn back', async () => {
  const cases = [
    { name: 'while drawing', endWhen: 'drawing', drawn: 1 },
    { name: 'before its turn was read', endWhen: 'granted', drawn: 0 },
  ];
  for (const { name, endWhen, drawn } of cases) {
    // The worker draws until it is ended.
    const { workers, spawn } = fakeWorkers(endWhen === 'drawing' ? ['hang'] : []);
    const rasteriser = new Rasteriser(spawn);
    rasteriser.prepare(faces);
    const request = new AbortController();
    if (endWhen === 'granted') request.abort();
    const log = [];
    const takeTurn = async () => ({ ended: request.signal, end: () => log.push(`turn ended, worker ${workers[0].terminated ? 'ended' : 'alive'}`) });
    const render = rasteriser.render('<svg/>', faces, {}, takeTurn);
    if (endWhen === 'drawing') {
      for (let wait = 0; wait < 1000 && workers[0].renders === 0; wait++) await new Promise((resolve) => setTimeout(resolve, 1));
      request.abort();
    }
    await assert.rejects(render, (error) => error instanceof RasterRequestEnded, name);
    assert.deepEqual(log, [`turn ended, worker ${drawn ? 'ended' : 'alive'}`], name);
    assert.equal(workers.reduce((n, w) => n + w.renders, 0), drawn, name);
    assert.equal(await outcome(rasteriser.render('<svg/>', faces, {})), `png from worker ${drawn}`, name);
    assert.deepEqual(workers.at(-1).faces, faces, name);
  }
});

test("the bands a worker says it drew are counted, a stopped image's included", async () => {
  const before = { ...rasterWork };
  let worker;
  const rasteriser = new Rasteriser(() => {
    worker = { onmessage: null, onerror: null, terminated: false, terminate() { this.terminated = true; },
      postMessage(message) {
        if (message.type !== 'render') return;
        // Two bands of 10 pixels, then nothing: the request ends meanwhile.
        for (let band = 0; band < 2; band++) queueMicrotask(() => this.onmessage?.({ data: { type: 'band', id: message.id, pixels: 10 } }));
      } };
    return worker;
  });
  const request = new AbortController();
  const render = rasteriser.render('<svg/>', faces, {}, async () => ({ ended: request.signal, end: () => {} }));
  for (let wait = 0; wait < 1000 && rasterWork.bands < before.bands + 2; wait++) await new Promise((resolve) => setTimeout(resolve, 1));
  request.abort();
  await assert.rejects(render, RasterRequestEnded);
  assert.equal(worker.terminated, true);
  assert.deepEqual({ bands: rasterWork.bands - before.bands, pixels: rasterWork.pixels - before.pixels }, { bands: 2, pixels: 20 });
});
