// A PNG export of the chart at its own size writes the scene the window
// already shows instead of building a second one: for the largest charts a
// second scene beside the first is hundreds of MiB of the web process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';

// The page's fonts and canvas, counting every text the page measures: a
// scene built for an export measures its texts, one written from the
// window's scene measures none.
function fakePage() {
  const page = { measured: 0 };
  globalThis.fetch = async (url) => ({ ok: true, status: 200, arrayBuffer: async () => new TextEncoder().encode(String(url)).buffer });
  globalThis.FontFace = class {
    constructor(family) {
      this.family = family;
    }
    async load() {}
  };
  const context = {
    font: '',
    measureText: (text) => {
      page.measured++;
      return { width: text.length * 50, actualBoundingBoxAscent: 70, actualBoundingBoxDescent: 20, fontBoundingBoxAscent: 90, fontBoundingBoxDescent: 25 };
    },
  };
  globalThis.document = { fonts: { add() {} }, createElement: () => ({ getContext: () => context }) };
  return page;
}

test('an export at the chart\'s own size writes the scene on screen; another size or background builds its own', async () => {
  const page = fakePage();
  const chartPage = await loadPageModule('web/src/chart/page.ts', { replace: { 'web/src/chart/raster_client.ts': 'tests/web/stand_ins/raster_client.mjs' } });
  const e = await loadEngine();
  const doc = e.defaultChartDocument();
  doc.texts.title = 'Quarterly sales';
  const shown = e.buildScene(doc, e.measurer);
  shown.notes.push('one note of the drawn chart');
  const asked = [];
  const drawn = (of) => {
    asked.push(of);
    return of === doc ? shown : null;
  };

  const cases = [
    { name: 'the chart as shown', options: {}, reuses: true },
    { name: 'its own size given', options: { width: doc.canvas.width, height: doc.canvas.height, background: null }, reuses: true },
    { name: 'another size', options: { width: 400, height: 300 }, reuses: false },
    { name: 'another background', options: { background: '#000000' }, reuses: false },
  ];
  for (const { name, options, reuses } of cases) {
    // A title never measured before: a scene built for the image measures
    // it (the measurer keeps the widths it measured).
    if (!reuses) doc.texts.title = `Sales at ${name}`;
    page.measured = 0;
    const image = await chartPage.renderPng(doc, options, {}, drawn);
    assert.equal(page.measured === 0, reuses, `${name}: ${page.measured} texts measured`);
    assert.equal(globalThis.rasterisedMarkup.at(-1), image.svg, name);
    if (reuses) {
      assert.equal(image.svg, e.writeSvg(shown), name);
      assert.deepEqual(image.notes, ['one note of the drawn chart'], name);
      assert.notEqual(image.notes, shown.notes, `${name}: the notes are a copy, the scene is not held`);
    } else {
      assert.ok(image.svg.includes(`>Sales at ${name}</text>`), name);
    }
  }
  assert.ok(asked.every((of) => of === doc));

  // A window whose scene is not this document's (a change not drawn yet).
  doc.texts.title = 'Sales not drawn yet';
  page.measured = 0;
  const image = await chartPage.renderPng(doc, {}, {}, () => null);
  assert.ok(page.measured > 0 && image.svg.includes('>Sales not drawn yet</text>'), 'built its own scene');
});
