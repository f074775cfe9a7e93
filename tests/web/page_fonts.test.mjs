// The chart page fetches and registers each bundled face file once, however
// many family names lead to it, and exports hand resvg each face once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';

function fakePage() {
  const fetched = [];
  const registered = [];
  globalThis.fetch = async (url) => {
    fetched.push(String(url));
    return { ok: true, status: 200, arrayBuffer: async () => new TextEncoder().encode(String(url)).buffer };
  };
  globalThis.FontFace = class {
    constructor(family, bytes, descriptors) {
      this.family = family;
      this.file = new TextDecoder().decode(bytes);
      this.descriptors = descriptors;
    }
    async load() {}
  };
  globalThis.document = { fonts: { add: (face) => registered.push(`${face.family}|${face.file}|${face.descriptors.weight}`) } };
  return { fetched, registered };
}

const duplicates = (list) => list.filter((x, i) => list.indexOf(x) !== i);

test('faces reached by several names or asset lists are fetched and registered once', async () => {
  const { fetched, registered } = fakePage();
  const page = await loadPageModule('web/src/chart/page.ts');
  const { defaultChartDocument } = await loadEngine();
  const doc = defaultChartDocument();
  // Arial and Helvetica are both drawn in Liberation Sans; the default
  // family's upright faces are in the start set as well.
  doc.style.title.fontFamily = 'Arial';
  doc.style.legend.fontFamily = 'Helvetica';
  doc.texts.title = '서울 매출';
  // A first load that arrives together with the start faces.
  const [start, added] = await Promise.all([page.loadChartFonts(), page.ensureFontsFor(doc)]);
  assert.equal(added, true);
  assert.deepEqual(duplicates(fetched), []);
  assert.deepEqual(duplicates(registered), []);
  for (const file of ['LiberationSans-Regular.ttf', 'LiberationSans-Bold.ttf', 'Carlito-Regular.ttf', 'DroidSansFallbackFull.ttf', 'NanumGothic.ttf'])
    assert.ok(fetched.includes(`fonts/${file}`), file);
  assert.deepEqual(duplicates(start.map((b) => new TextDecoder().decode(b))), []);

  // Nothing new to load: nothing fetched again.
  const count = fetched.length;
  assert.equal(await page.ensureFontsFor(doc), false);
  assert.equal(fetched.length, count);
});
