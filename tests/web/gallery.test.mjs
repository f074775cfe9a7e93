// The gallery: every chart type exported as PNG with its chart chunk, the PNG
// matching its SVG drawn again by resvg, and exports repeatable byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeGallery } from '../../web/tools/gallery.mjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { decodePng, chunks } from '../../web/tools/png-node.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let dir;
let entries;
let e;
let codec;
before(async () => {
  codec = await loadPageModule('web/src/chart/codec/index.ts');
  dir = mkdtempSync(join(tmpdir(), 'qf-gallery-'));
  entries = await writeGallery(dir, { scale: 1 });
  e = await loadEngine();
});
after(() => rmSync(dir, { recursive: true, force: true }));

test('gallery: one chart per type and the extra cases, each PNG non-blank, with its chunk, matching its SVG', async () => {
  assert.equal(entries.length, 14 + 47);
  assert.deepEqual(entries.slice(14).map((en) => en.name), [
    'combo-right-axis', 'horizontal-breaks', 'weekly-line', 'scripts', 'dark-export', 'font-families', 'rtl-scripts',
    'bubble-sizes', 'clustered-outside', 'scatter-negative', 'weekly-line-labels', 'waterfall-totals', 'mekko-narrow',
    'mekko-horizontal-narrow', 'ten-series-stack', 'dark-target', 'small-and-large-numbers', 'combo-line-labels',
    'lines-one-density', 'hidden-labels-keep-axis', 'share-decimals', 'scatter-label-texts', 'daily-dates',
    'mixed-script-spaces', 'colours-past-six', 'donut-thin-slices', 'small-canvas', 'tiny-canvas', 'scatter-named-points',
    'combo-two-margins', 'thin-shares-axis', 'monthly-line-ends',
    'donut-unnamed-slices', 'donut-colour-ring',
    'waterfall-long-bridge', 'waterfall-long-bridge-horizontal', 'weekday-dates', 'thinned-last-name',
    'scatter-singled-out', 'waterfall-long-names-horizontal',
    'pie-40-towns', 'pie-70-towns',
    'arr-cagr-totals', 'arr-cagr-enterprise', 'combo-covenant-line', 'combo-stacked-margin', 'combo-stacked-budget',
  ]);
  assert.ok(existsSync(join(dir, 'index.html')));
  for (const { name } of entries) {
    const png = readFileSync(join(dir, `${name}.png`));
    const list = chunks(png);
    assert.equal(list[0].type, 'IHDR');
    assert.equal(list[1].type, 'prIv', `${name}: chart chunk right after IHDR`);
    assert.ok(list.every((c) => c.crcOk), `${name}: CRCs`);
    const stored = await codec.readChartFile(new Uint8Array(png));
    assert.deepEqual(stored, JSON.parse(readFileSync(join(dir, `${name}.json`), 'utf8')));
    // What the chunk carries opens as the same, valid document.
    assert.deepEqual(e.validateChartDocument(e.migrateChartDocument(stored)), { ok: true, error: null });

    const image = decodePng(png);
    // Non-blank: a good share of pixels differ from the white background.
    let ink = 0;
    for (let i = 0; i < image.pixels.length; i += 4) if (image.pixels[i] < 200 || image.pixels[i + 1] < 200 || image.pixels[i + 2] < 200) ink++;
    assert.ok(ink / (image.width * image.height) > 0.005, `${name}: ${ink} dark pixels`);

    const again = e.renderPngNode(readFileSync(join(dir, `${name}.svg`), 'utf8'), { scale: 1 });
    assert.equal(again.width, image.width);
    assert.equal(again.height, image.height);
    let off = 0;
    for (let i = 0; i < image.pixels.length; i++) if (Math.abs(image.pixels[i] - again.pixels[i]) > 8) off++;
    assert.ok(off / image.pixels.length < 0.001, `${name}: ${off} channel values differ`);
  }
});

test('the same document exported twice gives the same PNG bytes', () => {
  const doc = JSON.parse(readFileSync(join(dir, 'stackedBar.json'), 'utf8'));
  const first = e.renderPngNode(e.renderChart(doc, e.measurer).svg, { scale: 2 }).png;
  const second = e.renderPngNode(e.renderChart(JSON.parse(JSON.stringify(doc)), e.measurer).svg, { scale: 2 }).png;
  assert.ok(Buffer.from(first).equals(Buffer.from(second)));
});
