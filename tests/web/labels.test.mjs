// Label placement's grid indexes answer what a scan of every placed box in
// order answers: the earliest overlapping box, for boxes of every size,
// boxes outside the canvas and boxes too large to file under cells.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

const { BoxGrid, FixedBoxes } = await loadPageModule('web/src/chart/labels.ts');
const { overlaps } = await loadPageModule('web/src/chart/scene.ts');

// A small deterministic generator, so a failure names a reproducible case.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

test('label grid: the first overlapping box is the one a scan in order finds', () => {
  const random = generator(26);
  const shapes = [
    () => ({ x: random() * 1280, y: random() * 720, w: 5 + random() * 60, h: 8 + random() * 20 }), // labels
    () => ({ x: -200 + random() * 100, y: -50 + random() * 40, w: random() * 30, h: random() * 30 }), // off canvas
    () => ({ x: random() * 100, y: random() * 100, w: 2000 + random() * 500, h: 1000 }), // wider than the grid files
    () => ({ x: random() * 1280, y: random() * 720, w: 0, h: 0 }), // empty
    () => ({ x: 48 * Math.floor(random() * 20), y: 48 * Math.floor(random() * 10), w: 48, h: 48 }), // on cell edges
    () => ({ x: Number.NaN, y: 10, w: 10, h: 10 }), // not finite
    () => ({ x: random() * 1280, y: random() * 720, w: -random() * 30, h: 10 }), // turned inside out
    () => ({ x: 1e6 + random() * 100, y: random() * 720, w: 20, h: 10 }), // far off the canvas
  ];
  const grids = [[48, 0], [48, 1], [48, 3], [8, 1], [16, 3]].map(([cell, gap]) => [`cells of ${cell}`, () => new BoxGrid(cell), gap]);
  grids.push(['fixed boxes', () => new FixedBoxes(), 1], ['fixed boxes', () => new FixedBoxes(), 0]);
  for (const [kind, makeGrid, gap] of grids) {
    const grid = makeGrid();
    const placed = [];
    for (let i = 0; i < 3000; i++) {
      const b = shapes[Math.floor(random() * shapes.length)]();
      const expected = placed.find((p) => overlaps(p.box, b, gap));
      const found = grid.first(b, gap);
      assert.equal(found?.id, expected?.id, `box ${i} ${JSON.stringify(b)} with gap ${gap}, ${kind}`);
      if (!found || random() < 0.3) {
        placed.push({ id: `b${i}`, box: b });
        grid.add(`b${i}`, b);
      }
    }
  }
});
