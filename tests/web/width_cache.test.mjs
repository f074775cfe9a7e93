// The text measurers keep what a build needs: each distinct text is
// measured once, however many texts the builds before it measured, and a
// build done again measures nothing. Work is counted as the measurements
// that reach the fonts (harfbuzz shapes in Node, measureText in the page),
// never timed.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as hb from 'harfbuzzjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FONT_FACES } from '../../web/tools/fonts.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

// Each measurer over a counter of the measurements it makes.
function harfbuzzCounted() {
  const counted = { shapes: 0 };
  const files = FONT_FACES.map((f) => ({ family: f.family, style: f.style, bytes: new Uint8Array(readFileSync(f.path)) }));
  const module = { ...hb, shape: (font, buffer) => (counted.shapes++, hb.shape(font, buffer)) };
  return [e.createHarfbuzzMeasurer(module, files), () => counted.shapes];
}
function canvasCounted() {
  let measured = 0;
  const context = { font: '', measureText: (text) => (measured++, { width: 50 * text.length }) };
  return [e.createCanvasMeasurer(context, () => true), () => measured];
}

// The texts a measurer is asked for, by font, as its cache keys them.
function asked(measurer, seen) {
  return {
    width: (text, font) => (seen.add(`${font.family}|${font.weight}|${font.italic ? 1 : 0}|${text}`), measurer.width(text, font)),
    faces: (text, font) => measurer.faces(text, font),
  };
}

// A pie of 10,000 named slices, its labels on: some 12,000 texts to
// measure, so two of them pass the 20,000 at which the caches once
// emptied, in the middle of the second.
function namedPie(prefix) {
  const doc = e.defaultChartDocument();
  doc.chartType = 'pie';
  doc.texts.title = `${prefix} by branch`;
  doc.data.categories = Array.from({ length: 10_000 }, (_, c) => `${prefix} branch ${c + 1}`);
  doc.data.series = [{ name: 'Revenue', values: Array.from({ length: 10_000 }, (_, c) => 10 + ((c * 7919) % 997)) }];
  doc.dataLabels.visible = true;
  return doc;
}

test('builds one after another measure each distinct text once, and again nothing', () => {
  for (const [name, make] of [['harfbuzz', harfbuzzCounted], ['canvas', canvasCounted]]) {
    const [measurer, measurements] = make();
    const totals = [];
    for (const doc of [namedPie('North'), namedPie('South'), namedPie('North')]) {
      const seen = new Set();
      const before = measurements();
      e.buildScene(doc, asked(measurer, seen));
      totals.push([measurements() - before, seen.size]);
    }
    const [first, second, again] = totals;
    assert.ok(first[1] > 10_000 && first[0] <= first[1], `${name}: first build ${first[0]} measurements of ${first[1]} texts`);
    assert.ok(second[0] <= second[1], `${name}: second build ${second[0]} measurements of ${second[1]} texts`);
    // The first chart again: all its widths are still known.
    assert.equal(again[0], 0, `${name}: the first chart built again measured ${again[0]} texts`);
  }
});

test('the width cache is bounded, and keeps a width asked for again within half its bound of other texts', async () => {
  const { WidthCache } = await import('../../web/tools/node-module.mjs').then((m) => m.loadPageModule('web/src/chart/width_cache.ts'));
  const cache = new WidthCache(100);
  // Texts asked for in turn, again and again, with fewer than half the
  // bound of others between two asks: each is measured once.
  let measured = 0;
  for (let round = 0; round < 4; round++) {
    for (let k = 0; k < 40; k++) {
      if (cache.get('Carlito', `t${k}`) === undefined) {
        measured++;
        cache.set('Carlito', `t${k}`, k);
      }
    }
    // Texts between the rounds asked for once each.
    for (let k = 0; k < 9; k++) cache.set('Carlito', `once ${round} ${k}`, k);
  }
  assert.equal(measured, 40);
  // However many texts go through it, it holds no more than its bound.
  for (let k = 0; k < 1000; k++) cache.set(k % 2 ? 'Carlito' : 'Caladea', `more ${k}`, k);
  assert.ok(cache.size <= 100, `${cache.size} entries`);
  assert.equal(cache.get('Carlito', 'more 999'), 999);
});
