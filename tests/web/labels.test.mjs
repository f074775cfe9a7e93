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

// A long bridge's connectors and a long line's chain of boxes come in runs
// in order along one axis, many to a pixel, between boxes of other kinds:
// the fixed boxes search such runs apart and still name the box a scan in
// order finds first.
test('fixed boxes: runs in order along an axis answer as a scan in order does', () => {
  const random = generator(52);
  const boxes = [];
  const label = () => ({ x: random() * 1280, y: random() * 720, w: 5 + random() * 60, h: 8 + random() * 20 });
  for (let i = 0; i < 20; i++) boxes.push(label());
  // Connectors of a staircase that climbs and falls, a few to a pixel.
  let level = 400;
  for (let c = 0; c < 3000; c++) {
    level = Math.min(700, Math.max(20, level + (random() - 0.48) * 6));
    boxes.push({ x: 100 + c * 0.35, y: level, w: 0.2, h: random() < 0.1 ? 0 : 1 });
  }
  for (let i = 0; i < 20; i++) boxes.push(label());
  // A chain down the chart (categories running down), boxes of any width.
  for (let c = 0; c < 500; c++) boxes.push({ x: 600 + 200 * Math.sin(c / 30), y: 50 + c * 1.2, w: 2 + random() * 40, h: 1.2 + random() });
  // Too short to be a run, then one broken by a box out of order.
  for (let c = 0; c < 40; c++) boxes.push({ x: 50 + c * 3, y: 300, w: 2, h: 2 });
  for (let c = 0; c < 200; c++) boxes.push({ x: c === 100 ? 10 : 300 + c, y: 100 + (c % 7), w: 1, h: 1 });
  const grid = new FixedBoxes();
  boxes.forEach((b, i) => grid.add(`b${i}`, b));
  for (let q = 0; q < 4000; q++) {
    const b = q % 2 ? label() : { x: 100 + random() * 1100, y: random() * 720, w: random() * 80, h: random() * 25 };
    for (const gap of [0, 1]) {
      const expected = boxes.findIndex((p) => overlaps(p, b, gap));
      assert.equal(grid.first(b, gap), expected === -1 ? undefined : `b${expected}`, `query ${q} ${JSON.stringify(b)} with gap ${gap}`);
      // Asked from a box on (past one line's chain to the next's), the
      // first from there, in runs, cells and the boxes checked every time.
      const from = Math.floor(random() * boxes.length);
      const later = boxes.findIndex((p, i) => i >= from && overlaps(p, b, gap));
      assert.equal(grid.first(b, gap, from), later === -1 ? undefined : `b${later}`, `query ${q} ${JSON.stringify(b)} with gap ${gap} from ${from}`);
    }
  }
});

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
      assert.equal(found, expected?.id, `box ${i} ${JSON.stringify(b)} with gap ${gap}, ${kind}`);
      if (!found || random() < 0.3) {
        placed.push({ id: `b${i}`, box: b });
        grid.add(`b${i}`, b);
      }
    }
  }
});
