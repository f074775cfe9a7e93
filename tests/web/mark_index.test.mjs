// The mark index answers what reading every 64 px cell around a label does,
// row by row and each cell's marks in the order they were added: the same
// mark named for the same reason, for dense runs of thin bars, circles,
// axis lines, boxes turned inside out, marks far off the canvas and labels
// deep inside their own mark. The mekko callout tiers are the lowest each
// callout can take, as trying every tier in turn finds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

// The gap itself is the index's own; what is checked is which marks it reads.
const { MarkIndex, distance } = await loadPageModule('web/src/chart/mark_index.ts');
const { stackCallouts } = await loadPageModule('web/src/chart/render/cartesian/mekko.ts');

function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// The reading the index must agree with: every cell in turn, nothing cleverer.
function reference(marks) {
  const cells = new Map();
  const wide = [];
  for (const m of marks) {
    const [x0, x1, y0, y1] = [m.box.x, m.box.x + m.box.w, m.box.y, m.box.y + m.box.h].map((v) => Math.floor(v / 64));
    if (![x0, x1, y0, y1].every(Number.isFinite) || (x1 - x0 + 1) * (y1 - y0 + 1) > 400) {
      wide.push(m);
      continue;
    }
    for (let cy = y0; cy <= y1; cy++) for (let cx = x0; cx <= x1; cx++) {
      const key = ((cy & 0xffff) << 16) | (cx & 0xffff);
      if (!cells.has(key)) cells.set(key, []);
      cells.get(key).push(m);
    }
  }
  return (b, owner) => {
    const own = marks.filter((m) => owner.category !== undefined && m.category === owner.category && (owner.series === undefined || m.series === owner.series));
    const ownDistance = own.length ? Math.min(...own.map((m) => distance(b, m))) : Infinity;
    const reach = Math.min(ownDistance, 48);
    const seen = new Set(own);
    const verdict = (m) => {
      if (seen.has(m)) return null;
      seen.add(m);
      const d = distance(b, m);
      if (d <= 0) return { mark: m.id, reason: `overlaps ${m.id}` };
      if (!m.barrier && d < ownDistance - 0.5) return { mark: m.id, reason: `is nearer to ${m.id} than to its own mark` };
      return null;
    };
    for (const m of wide) {
      const found = verdict(m);
      if (found) return found;
    }
    const [x0, x1] = [b.x - reach, b.x + b.w + reach].map((v) => Math.floor(v / 64));
    const [y0, y1] = [b.y - reach, b.y + b.h + reach].map((v) => Math.floor(v / 64));
    if (![x0, x1, y0, y1].every(Number.isFinite)) return null;
    for (let cy = y0; cy <= y1; cy++) for (let cx = x0; cx <= x1; cx++) {
      for (const m of cells.get(((cy & 0xffff) << 16) | (cx & 0xffff)) ?? []) {
        const found = verdict(m);
        if (found) return found;
      }
    }
    return null;
  };
}

test('mark index: a label clashes with the mark, and for the reason, that reading every cell in order finds', () => {
  for (const seed of [1, 2, 3, 4]) {
    const random = generator(seed);
    const marks = [];
    const add = (m) => marks.push({ id: `m${marks.length}`, barrier: false, ...m });
    // Far off, where cell keys repeat those of the canvas's first cells.
    add({ box: { x: 65536 * 64 + 30, y: 150, w: 20, h: 200 }, category: 8, series: 1 });
    add({ box: { x: 65536 * 64 + 60, y: 280, w: 10, h: 10 }, category: 9, series: 0 });
    // A dense run of thin bars, a few of them turned inside out by their gap.
    const columns = 400 + Math.floor(random() * 800);
    for (let c = 0; c < columns; c++) for (let s = 0; s < 3; s++) {
      const x = 60 + (c * 900) / columns + s * 0.3;
      const top = 100 + random() * 500;
      add({ box: { x, y: top, w: random() < 0.1 ? -0.4 : 0.25, h: 620 - top }, category: c, series: s });
    }
    // Broad bars a label can sit deep inside, and slivers turned inside out
    // across a cell's edge.
    const broad = [];
    for (let c = 0; c < 12; c++) {
      broad.push(marks.length);
      add({ box: { x: 100 + c * 85, y: 200 + random() * 100, w: 80, h: 300 }, category: 5000 + c, series: 0 });
    }
    for (let k = 0; k < 60; k++) add({ box: { x: 64 * (1 + Math.floor(random() * 16)) + 0.2, y: random() * 600, w: -0.4, h: 30 }, category: k, series: 4 });
    for (let k = 0; k < 150; k++) {
      const cx = random() * 1100;
      const cy = random() * 700;
      const r = random() < 0.1 ? 0 : 2 + random() * 40;
      add({ box: { x: cx - r, y: cy - r, w: 2 * r, h: 2 * r }, circle: { cx, cy, r }, category: k % 7, series: 5 });
    }
    add({ box: { x: 59.5, y: 80, w: 1, h: 541 }, barrier: true });
    add({ box: { x: 59.5, y: 620, w: 1000, h: 1 }, barrier: true });
    add({ box: { x: -10, y: 650, w: 30000, h: 2 }, barrier: true }); // too large to file
    add({ box: { x: Number.NaN, y: 0, w: 1, h: 1 }, category: 2, series: 2 });
    const index = new MarkIndex();
    for (const m of marks) index.add(m);
    const expected = reference(marks);
    for (let q = 0; q < 1500; q++) {
      const owned = q % 5 === 0 ? marks[broad[Math.floor(random() * broad.length)]] : marks[Math.floor(random() * marks.length)];
      const w = 10 + random() * 40;
      const h = 8 + random() * 16;
      const b = q % 50 === 0
        ? { x: 30 + random() * 10, y: 290 + random() * 20, w, h } // under the far marks' repeating keys, owning no mark
        : q % 5 === 0
          ? { x: owned.box.x + 10 + random() * 50, y: owned.box.y + 10 + random() * 200, w: 2 + random() * 10, h: 2 + random() * 10 } // deep inside its own mark
          : { x: random() * 1150 - 20, y: random() * 700, w, h };
      const owner = q % 11 === 0 ? { category: owned.category } : q % 13 === 0 || q % 50 === 0 ? { category: 99999 } : { category: owned.category, series: owned.series };
      assert.deepEqual(index.clash(b, owner), expected(b, owner), `seed ${seed}, query ${q}: ${JSON.stringify(b)} for ${JSON.stringify(owner)}`);
      // A refusal may name another clashing mark, never one that does not clash, nor none where one does.
      refusesAsClashes(index, b, owner, `seed ${seed}, query ${q}`);
    }
  }
});

function refusesAsClashes(index, b, owner, where) {
  const refused = index.refusal(b, owner);
  assert.equal(!!refused, !!index.clash(b, owner), `${where}: refused ${JSON.stringify(refused)}`);
  if (refused) assert.ok(/^(overlaps|is nearer to) /.test(refused.reason), refused.reason);
}

// A crowd of bubbles (filed under finer cells than their size) and its
// axis lines: a refusal is read from the cell under the label first.
test('mark index: among overlapping bubbles a place is refused where, and only where, a mark clashes with it', () => {
  const random = generator(9);
  const index = new MarkIndex();
  const marks = [];
  for (let k = 0; k < 1500; k++) {
    const cx = 60 + random() * 1100;
    const cy = 100 + random() * 500;
    const r = random() < 0.05 ? 0 : 5 + random() * 60;
    marks.push({ id: `b${k}`, barrier: false, box: { x: cx - r, y: cy - r, w: 2 * r, h: 2 * r }, circle: { cx, cy, r }, category: k, series: 1 });
  }
  marks.push({ id: 'axis', box: { x: 59.5, y: 80, w: 1, h: 541 }, barrier: true });
  for (const m of marks) index.add(m);
  for (let q = 0; q < 2000; q++) {
    const own = marks[Math.floor(random() * 1500)];
    const b = q % 3 === 0
      ? { x: own.circle.cx + own.circle.r + 3, y: own.circle.cy - 8, w: 20 + random() * 50, h: 16 }
      : { x: random() * 1200, y: random() * 700, w: 10 + random() * 60, h: 8 + random() * 30 };
    refusesAsClashes(index, b, { category: own.category, series: 1 }, `query ${q}`);
  }
});

test('mekko callouts: each takes the lowest tier clear of its neighbours, as trying every tier finds', () => {
  const font = { family: 'Inter', size: 10, weight: 400, style: 'normal' };
  const ctx = { px: (v) => v, axisFont: () => font, fonts: { total: font }, doc: { axes: { domain: {} } } };
  const plot = { x: 50, y: 100, w: 900, h: 500 };
  const tiersTried = (callouts, centreOf) => {
    const span = (k) => {
      const x = centreOf(k.c);
      const x0 = x > plot.x + plot.w / 2 ? Math.max(plot.x, x - k.w) : Math.min(x, plot.x + plot.w - k.w);
      return [x0 - 4, x0 + k.w + 4];
    };
    const reach = 2 * Math.max(0, ...callouts.map((k) => k.w)) + 8;
    const placed = [];
    for (const k of callouts) {
      const [a, b] = span(k);
      const x = centreOf(k.c);
      const near = placed.filter((o) => centreOf(o.c) >= x - reach);
      let tier = 0;
      for (; tier <= near.length; tier++) {
        const clear = near.every((o) => {
          const [oa, ob] = span(o);
          if (o.tier === tier) return ob <= a || oa >= b;
          if (o.tier < tier) return x <= oa || x >= ob;
          return centreOf(o.c) <= a || centreOf(o.c) >= b;
        });
        if (clear) break;
      }
      k.tier = tier;
      placed.push(k);
    }
    return callouts.map((k) => k.tier);
  };
  for (const seed of [5, 6, 7]) {
    const random = generator(seed);
    const count = 30 + Math.floor(random() * 300);
    const centres = [];
    let x = plot.x;
    for (let c = 0; c < count; c++) centres.push((x += random() < 0.2 ? 0 : random() * 6));
    const make = () => centres.map((_, c) => ({ c, lines: [`Day ${c}`], header: null, w: 8 + random() * 60, tier: -1 }));
    const callouts = make();
    const copy = callouts.map((k) => ({ ...k }));
    stackCallouts(ctx, callouts, (c) => centres[c], plot);
    assert.deepEqual(callouts.map((k) => k.tier), tiersTried(copy, (c) => centres[c]), `seed ${seed}`);
  }
});

test('a box said to hold a point\'s centre holds one, and a leader\'s place there is refused', () => {
  // Crowds of circles of every size, some too small to reach past their
  // centre, some with sizes not finite, and boxes of every size over them,
  // turned inside out and not finite among them.
  for (const seed of [1, 2, 3]) {
    const rnd = generator(seed);
    const index = new MarkIndex();
    const circles = [];
    for (let i = 0; i < 1500; i++) {
      const cx = 40 + 1200 * rnd() ** (seed === 3 ? 3 : 1);
      const cy = 40 + 640 * rnd();
      const r = [0.4, 0.5, 0.6, 3, 5, 12][Math.floor(6 * rnd())];
      const c = { cx: i % 97 === 0 ? NaN : cx, cy, r };
      circles.push(c);
      index.add({ id: `point:${i}`, box: { x: cx - r, y: cy - r, w: 2 * r, h: 2 * r }, circle: c, barrier: false, category: i, series: 1 });
    }
    let held = 0;
    for (let k = 0; k < 3000; k++) {
      const w = k % 500 === 0 ? -20 : 2 + 120 * rnd();
      const b = { x: 1300 * rnd() - 20, y: 720 * rnd() - 20, w, h: k % 700 === 0 ? NaN : 2 + 40 * rnd() };
      const truly = circles.some((c) => c.r > 0.5 && c.cx >= b.x && c.cx <= b.x + b.w && c.cy >= b.y && c.cy <= b.y + b.h);
      const said = index.holdsCentre(b);
      // Cells wholly inside the box are read: a centre near its edge may
      // go uncounted, never one outside counted.
      if (said) {
        held++;
        assert.ok(truly, `seed ${seed}: ${JSON.stringify(b)} holds no centre`);
        assert.ok(index.leaderClash(b, {}, false), `seed ${seed}: ${JSON.stringify(b)} is not refused`);
      }
    }
    assert.ok(held > 300, `seed ${seed}: only ${held} boxes said to hold a centre`);
  }
});

// A bracket's label keeps nearer its own bars than any bar of another
// series. The index reads only the columns (or cells) near a place; it
// must find a nearer bar exactly where reading every bar finds one, and
// name one that is: on dense runs of hair-thin bars, broad ones, columns
// running down the chart or against the axis' direction, bars turned
// inside out, and bars among a line's points, where the marks are no
// columns.
test('mark index: a nearer bar of another series is found where, and only where, reading every bar finds one', () => {
  const layouts = [
    ['upright columns', (c, n, s, top) => ({ x: 60 + (c * 900) / n + s * (900 / n / 4), y: top, w: 900 / n / 4, h: 620 - top })],
    ['rows down the chart', (c, n, s, top) => ({ x: 60, y: 60 + (c * 600) / n + s * (600 / n / 4), w: 620 - top, h: 600 / n / 4 })],
    ['columns against the axis', (c, n, s, top) => ({ x: 960 - (c * 900) / n - s * (900 / n / 4), y: top, w: -(900 / n / 4), h: 620 - top })],
  ];
  for (const seed of [1, 2]) {
    for (const [name, place] of layouts) {
      for (const [columns, withPoints] of [[8, false], [300, false], [3000, false], [40, true]]) {
        const random = generator(seed * 31 + columns);
        const marks = [];
        for (let c = 0; c < columns; c++) for (let s = 0; s < 3; s++) {
          marks.push({ id: `seg:${c}:${s}`, box: place(c, columns, s, 100 + random() * 500), barrier: false, fill: true, category: c, series: s });
        }
        // A line's points over the bars: the marks are no columns then.
        if (withPoints) for (let c = 0; c < columns; c++) marks.push({ id: `point:${c}:3`, box: { x: 0, y: 0, w: 0, h: 0 }, circle: { cx: 60 + (c + 0.5) * (900 / columns), cy: 300, r: 4 }, barrier: false, category: c, series: 3 });
        marks.push({ id: 'axis', box: { x: 59.5, y: 80, w: 1, h: 541 }, barrier: true });
        const index = new MarkIndex();
        for (const m of marks) index.add(m);
        for (let q = 0; q < 300; q++) {
          const own = new Set([Math.floor(random() * 3)]);
          const ends = marks.filter((m) => own.has(m.series) && (m.category === Math.floor(random() * columns) || random() < 2 / columns)).slice(0, 2);
          const b = { x: random() * 1000, y: random() * 700, w: 20 + random() * 120, h: 10 + random() * 20 };
          const ownDistance = ends.length ? Math.min(...ends.map((m) => distance(b, m))) : 5 + random() * 80;
          const nearer = (m) => m.fill && m.series >= 0 && !own.has(m.series) && (distance(b, m) <= 0 || distance(b, m) < ownDistance - 0.5);
          const found = index.nearerBar(b, ownDistance, own);
          const where = `${name}, ${columns} columns${withPoints ? ' and points' : ''}, seed ${seed}, query ${q}: ${JSON.stringify(b)} within ${ownDistance}`;
          assert.equal(!!found, marks.some(nearer), where);
          if (found) assert.ok(nearer(found), `${where}: ${found.id} is not nearer`);
        }
      }
    }
  }
});
