// Writes one chart of each type as PNG (with its chart chunk) and SVG into a
// folder, with an index.html that shows them side by side.
// Usage: node web/tools/gallery.mjs DIR
// With QUILLFRAME_BIN set the charts go through the real Hub: each opens in
// a chart window whose page draws and exports it. When the Hub cannot export
// from its windows, the engine draws them in Node instead (harfbuzz metrics,
// resvg-js), the same code and fonts the page uses, and says so.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { loadEngine } from './node-engine.mjs';
import { galleryDocuments, galleryExtras } from './gallery-docs.mjs';
import { loadPageModule } from './node-module.mjs';
import { startHub, exportThroughHub } from './gallery-hub.mjs';

async function hubExports(binary, items, dir, scale) {
  let hub;
  try {
    hub = await startHub(binary);
    for (const { name, doc, background } of items) await exportThroughHub(hub, doc, join(dir, `${name}.png`), join(dir, `${name}.svg`), scale, background ?? null);
    return { ok: true };
  } catch (error) {
    return { ok: false, reason: error.message };
  } finally {
    await hub?.stop();
  }
}

export async function writeGallery(dir, { scale = 2, hubBinary = null, log = () => {} } = {}) {
  const e = await loadEngine();
  // The page's own chart-file codec writes the chunk, as a save from the page does.
  const codec = await loadPageModule('web/src/chart/codec/index.ts');
  mkdirSync(dir, { recursive: true });
  const entries = [];
  // One chart per type, then the cases that once drew wrong.
  const items = [...galleryDocuments(e).map((doc) => ({ name: doc.chartType, doc })), ...galleryExtras(e)];
  let throughHub = false;
  if (hubBinary) {
    const outcome = await hubExports(hubBinary, items, dir, scale);
    throughHub = outcome.ok;
    if (!outcome.ok) log(`the Hub could not export from its chart windows (${outcome.reason}); drawing in Node instead`);
  }
  for (const { name, doc, background } of items) {
    const check = e.validateChartDocument(doc);
    if (!check.ok) throw new Error(`${name}: ${check.error}`);
    // An export background lies under the chart as the page's export lays it.
    const { svg, scene } = e.renderChart(doc, e.measurer, { background: background ?? null });
    let width;
    let height;
    if (throughHub) {
      const ihdr = readFileSync(join(dir, `${name}.png`)).subarray(16, 24);
      width = ihdr.readUInt32BE(0);
      height = ihdr.readUInt32BE(4);
    } else {
      const image = e.renderPngNode(svg, { scale });
      ({ width, height } = image);
      writeFileSync(join(dir, `${name}.svg`), svg);
      writeFileSync(join(dir, `${name}.png`), await codec.writeChartFile(image.png, doc));
    }
    writeFileSync(join(dir, `${name}.json`), JSON.stringify(doc, null, 2));
    entries.push({ name, title: doc.texts.title, width, height, hiddenLabels: scene.labels.filter((l) => !l.placed).map((l) => `${l.id}: ${l.reason}`), notes: scene.notes });
  }
  const esc = (t) => String(t).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const rows = entries.map((en) => `<section><h2>${esc(en.name)}: ${esc(en.title)}</h2><div class="pair"><figure><img src="${esc(en.name)}.png" alt="PNG"><figcaption>PNG ${en.width}×${en.height}</figcaption></figure><figure><img src="${esc(en.name)}.svg" alt="SVG"><figcaption>SVG</figcaption></figure></div></section>`).join('\n');
  writeFileSync(join(dir, 'index.html'), `<!doctype html><html><head><meta charset="utf-8"><title>Chart gallery</title><style>body{font-family:sans-serif;margin:24px}.pair{display:flex;gap:16px}figure{margin:0;flex:1}img{width:100%;border:1px solid #ddd}</style></head><body><h1>Chart gallery</h1>\n${rows}\n</body></html>\n`);
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify({ renderedBy: throughHub ? 'hub' : 'node', charts: entries }, null, 2));
  return Object.assign(entries, { throughHub });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: scripts/gallery DIR');
    process.exit(2);
  }
  const entries = await writeGallery(resolve(dir), { hubBinary: process.env.QUILLFRAME_BIN || null, log: (line) => console.log(line) });
  console.log(entries.throughHub ? 'rendered through the Hub' : 'rendered in Node');
  for (const en of entries) console.log(`${en.name}.png ${en.width}x${en.height}${en.hiddenLabels.length ? ` (${en.hiddenLabels.length} labels hidden)` : ''}`);
  console.log(`wrote ${entries.length} charts and index.html to ${resolve(dir)}`);
}
