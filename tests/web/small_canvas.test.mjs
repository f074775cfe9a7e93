// A small canvas keeps its text legible: no text under 10 px (footnotes
// 8 px) at the canvas's own size, whatever the guide's sizes scaled by the
// canvas would give; a value axis too short for its labels keeps every
// k-th; what no longer fits is left out and named in the
// scene's notes, which an export passes on to its caller.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const exhibit = (width, height) => chartDoc(e, 'clusteredBar', ['2020', '2021', '2022', '2023', '2024'], [[412, 398, 405, 391, 380], [188, 262, 331, 402, 466]], (d) => {
  d.canvas = { width, height };
  d.texts = { ...d.texts, title: 'Online overtook stores in 2023', subtitle: 'Revenue by channel, EUR m, 2020–2024', footnote: 'Source: company annual reports' };
});

const least = (role) => (role === 'footnote' ? 8 : 10);

test('text keeps its legible size on small canvases, and what does not fit is left out and named', () => {
  // [canvas, the texts left out]
  const cases = [
    [[480, 270], []],
    [[320, 180], []],
    [[160, 90], ['footnote', 'subtitle']],
    [[90, 60], ['footnote', 'subtitle', 'legend']],
  ];
  for (const [[width, height], dropped] of cases) {
    const doc = exhibit(width, height);
    const { svg, scene } = e.renderChart(doc, e.measurer);
    const name = `${width} x ${height}`;
    for (const t of scene.nodes.filter((n) => n.kind === 'text'))
      assert.ok(t.font.size >= least(t.role), `${name}: ${t.id} is ${t.font.size} px`);
    // The drawing itself: every font size written into the SVG.
    const sizes = [...svg.matchAll(/font-size="([\d.]+)(?:px)?"/g)].map((m) => Number(m[1]));
    assert.ok(sizes.length && Math.min(...sizes) >= 8, `${name}: the SVG draws text at ${Math.min(...sizes)} px`);
    const drawn = new Set(scene.nodes.map((n) => (n.role === 'legendLabel' ? 'legend' : n.role)));
    for (const what of ['footnote', 'subtitle', 'legend'])
      assert.equal(drawn.has(what), !dropped.includes(what), `${name}: the ${what} ${dropped.includes(what) ? 'is left out' : 'is drawn'}`);
    assert.deepEqual(scene.notes.filter((n) => / is left out: /.test(n)).map((n) => n.split(' ')[1]), dropped, name);
    const report = ops.runChartOp('check_chart', doc, {}, { scene }).details;
    assert.deepEqual(report.issues.filter((i) => ['illegible', 'clipped', 'collision'].includes(i.kind)), [], `${name}: ${JSON.stringify(report.issues)}`);
    if (dropped.length) assert.ok(report.issues.some((i) => i.kind === 'note' && /left out/.test(i.message)), `${name}: the check names what was left out`);
  }
  // A full-size chart is drawn exactly as before: every text at the guide's size.
  const full = e.renderChart(exhibit(1280, 720), e.measurer).scene;
  assert.deepEqual(Object.fromEntries(['title', 'subtitle', 'footnote', 'axisLabel'].map((r) => [r, full.nodes.find((n) => n.role === r).font.size])), { title: 28, subtitle: 21, footnote: 14, axisLabel: 19 });
});

test('check_chart flags text under 10 px and footnotes under 8 px, sizes a caller set included', () => {
  const doc = exhibit(1280, 720);
  const scene = e.renderChart(doc, e.measurer).scene;
  const sized = (role, size) => {
    const copy = JSON.parse(JSON.stringify(scene));
    copy.nodes.find((n) => n.role === role).font.size = size;
    return ops.runChartOp('check_chart', doc, {}, { scene: copy }).details.issues.filter((i) => i.kind === 'illegible').map((i) => i.ids[0]);
  };
  const cases = [['axisLabel', 9.5, true], ['axisLabel', 10, false], ['footnote', 9, false], ['footnote', 7.5, true], ['title', 9, true]];
  for (const [role, size, flagged] of cases) {
    const found = sized(role, size);
    assert.equal(found.length === 1, flagged, `${role} at ${size} px: ${found}`);
  }
});
