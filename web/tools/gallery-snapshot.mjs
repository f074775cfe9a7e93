// Writes what each gallery chart says, as JSON: every text the scene draws
// (by node id, with where it stands), each label left out with its reason,
// the scene's notes and the check_chart answer. Two snapshots, taken before
// and after an engine change, are compared with --compare, which lists each
// chart whose texts or check answer changed.
// Usage: node web/tools/gallery-snapshot.mjs OUT.json
//        node web/tools/gallery-snapshot.mjs --compare BEFORE.json AFTER.json
import { readFileSync, writeFileSync } from 'node:fs';
import { loadEngine } from './node-engine.mjs';
import { loadPageModule } from './node-module.mjs';
import { FONT_PATHS } from './fonts.mjs';
import { galleryDocuments, galleryExtras } from './gallery-docs.mjs';

async function snapshot() {
  const e = await loadEngine();
  const ops = await loadPageModule('web/src/chart/ops/registry.ts');
  const glyphs = e.createGlyphCoverage(FONT_PATHS.map((path) => new Uint8Array(readFileSync(path))));
  const items = [...galleryDocuments(e).map((doc) => ({ name: doc.chartType, doc })), ...galleryExtras(e)];
  const out = {};
  for (const { name, doc, background } of items) {
    const { scene } = e.renderChart(doc, e.measurer, { background: background ?? null });
    const texts = scene.nodes
      .filter((n) => n.kind === 'text')
      .map((n) => `${n.id} @${Math.round(n.box.x)},${Math.round(n.box.y)}: ${n.text ?? n.lines.map((l) => l.text).join(' / ')}`);
    const hidden = scene.labels.filter((l) => !l.placed).map((l) => `${l.id}: ${l.reason}`);
    const check = ops.runChartOp('check_chart', doc, {}, { scene, glyphs }).details;
    out[name] = { texts, hidden, notes: scene.notes, check };
  }
  return out;
}

function compare(beforeFile, afterFile) {
  const before = JSON.parse(readFileSync(beforeFile, 'utf8'));
  const after = JSON.parse(readFileSync(afterFile, 'utf8'));
  let changed = 0;
  for (const name of new Set([...Object.keys(before), ...Object.keys(after)])) {
    const a = before[name];
    const b = after[name];
    if (!a || !b) { console.log(`${name}: ${a ? 'gone' : 'new'}`); changed++; continue; }
    const lines = [];
    // Positions move with small layout changes; texts are compared without them first.
    const strip = (list) => list.map((t) => t.replace(/ @-?\d+,-?\d+/, ''));
    const [ta, tb] = [strip(a.texts), strip(b.texts)];
    for (const t of ta) if (!tb.includes(t)) lines.push(`  - ${t}`);
    for (const t of tb) if (!ta.includes(t)) lines.push(`  + ${t}`);
    for (const t of a.hidden) if (!b.hidden.includes(t)) lines.push(`  shown now: ${t}`);
    for (const t of b.hidden) if (!a.hidden.includes(t)) lines.push(`  hidden now: ${t}`);
    if (JSON.stringify(a.notes) !== JSON.stringify(b.notes)) lines.push(`  notes: ${JSON.stringify(a.notes)} -> ${JSON.stringify(b.notes)}`);
    if (JSON.stringify(a.check) !== JSON.stringify(b.check)) lines.push(`  check_chart: ${JSON.stringify(a.check)} -> ${JSON.stringify(b.check)}`);
    const moved = a.texts.filter((t, i) => b.texts[i] !== undefined && t !== b.texts[i] && strip([t])[0] === strip([b.texts[i]])[0]).length;
    if (moved) lines.push(`  ${moved} text(s) moved`);
    if (lines.length) { changed++; console.log(`${name}:`); for (const l of lines) console.log(l); }
  }
  console.log(`${changed} chart(s) differ`);
}

if (process.argv[2] === '--compare') compare(process.argv[3], process.argv[4]);
else if (process.argv[2]) writeFileSync(process.argv[2], JSON.stringify(await snapshot(), null, 1));
else { console.error('usage: node web/tools/gallery-snapshot.mjs OUT.json | --compare BEFORE.json AFTER.json'); process.exit(2); }
