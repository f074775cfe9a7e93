// Writes one chart of each type as PNG (with its chart chunk) and SVG into a
// folder, with an index.html that shows them side by side.
// Usage: node web/tools/gallery.mjs DIR
// Charts are drawn by the engine in Node (harfbuzz metrics, resvg-js), the
// same code and fonts the chart page uses.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { loadEngine } from './node-engine.mjs';
import { galleryDocuments } from './gallery-docs.mjs';
import { loadPageModule } from './node-module.mjs';

export async function writeGallery(dir, { scale = 2 } = {}) {
  const e = await loadEngine();
  // The page's own chart-file codec writes the chunk, as a save from the page does.
  const codec = await loadPageModule('web/src/chart/codec/index.ts');
  mkdirSync(dir, { recursive: true });
  const entries = [];
  for (const doc of galleryDocuments(e)) {
    const check = e.validateChartDocument(doc);
    if (!check.ok) throw new Error(`${doc.chartType}: ${check.error}`);
    const { svg, scene } = e.renderChart(doc, e.measurer);
    const { png, width, height } = e.renderPngNode(svg, { scale });
    const name = doc.chartType;
    writeFileSync(join(dir, `${name}.svg`), svg);
    writeFileSync(join(dir, `${name}.png`), await codec.writeChartFile(png, doc));
    writeFileSync(join(dir, `${name}.json`), JSON.stringify(doc, null, 2));
    entries.push({ name, title: doc.texts.title, width, height, hiddenLabels: scene.labels.filter((l) => !l.placed).map((l) => `${l.id}: ${l.reason}`), notes: scene.notes });
  }
  const esc = (t) => String(t).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const rows = entries.map((en) => `<section><h2>${esc(en.name)}: ${esc(en.title)}</h2><div class="pair"><figure><img src="${esc(en.name)}.png" alt="PNG"><figcaption>PNG ${en.width}×${en.height}</figcaption></figure><figure><img src="${esc(en.name)}.svg" alt="SVG"><figcaption>SVG</figcaption></figure></div></section>`).join('\n');
  writeFileSync(join(dir, 'index.html'), `<!doctype html><html><head><meta charset="utf-8"><title>Chart gallery</title><style>body{font-family:sans-serif;margin:24px}.pair{display:flex;gap:16px}figure{margin:0;flex:1}img{width:100%;border:1px solid #ddd}</style></head><body><h1>Chart gallery</h1>\n${rows}\n</body></html>\n`);
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify(entries, null, 2));
  return entries;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: scripts/gallery DIR');
    process.exit(2);
  }
  const entries = await writeGallery(resolve(dir));
  for (const en of entries) console.log(`${en.name}.png ${en.width}x${en.height}${en.hiddenLabels.length ? ` (${en.hiddenLabels.length} labels hidden)` : ''}`);
  console.log(`wrote ${entries.length} charts and index.html to ${resolve(dir)}`);
}
