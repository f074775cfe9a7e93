// The chart drawn into the page as elements holds exactly what its markup
// holds: the element tree, written out again, is the markup of every
// gallery chart (without the namespace declaration, which elements carry
// by their namespace), with control characters dropped as the markup drops
// them and special characters kept as text.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { galleryDocuments, galleryExtras } from '../../web/tools/gallery-docs.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';

const SVG_NS = 'http://www.w3.org/2000/svg';
const EMPTY = new Set(['rect', 'path', 'line', 'circle']);
const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');

// Just enough of a DOM document to build into and write back out.
class FakeElement {
  constructor(ns, tag) { Object.assign(this, { ns, tag, attrs: [], children: [] }); }
  setAttribute(name, value) { this.attrs.push([name, String(value)]); }
  setAttributeNS(ns, name, value) {
    assert.equal(ns, 'http://www.w3.org/XML/1998/namespace', name);
    this.attrs.push([name, String(value)]);
  }
  appendChild(child) { this.children.push(child); return child; }
  get markup() {
    const start = `<${this.tag}${this.attrs.map(([k, v]) => ` ${k}="${escape(v)}"`).join('')}`;
    if (!this.children.length && EMPTY.has(this.tag)) return `${start}/>`;
    return `${start}>${this.children.map((c) => c.markup).join('')}</${this.tag}>`;
  }
}
const fakeDocument = {
  createElementNS: (ns, tag) => new FakeElement(ns, tag),
  createTextNode: (text) => ({ markup: escape(text), text }),
};

let engine;
before(async () => {
  engine = await loadEngine();
});

function assertSameTree(doc, what) {
  const scene = engine.buildScene(doc, engine.measurer);
  const root = engine.buildSvgElement(scene, fakeDocument);
  assert.equal(root.ns, SVG_NS, what);
  assert.equal(root.markup, engine.writeSvg(scene).replace(` xmlns="${SVG_NS}"`, ''), what);
  return root;
}

test('every gallery chart builds the elements its markup describes', () => {
  const all = [...Object.entries(galleryDocuments(engine)), ...Object.entries(galleryExtras(engine))];
  assert.ok(all.length >= 10);
  for (const [name, entry] of all) assertSameTree(entry.doc ?? entry, name);
});

test('texts with markup characters and control characters', () => {
  const doc = engine.defaultChartDocument();
  doc.texts.title = 'Q1 <b>&amp; "R&D" \u0007bell';
  doc.data.categories = ["O'Brien & Sons", 'a<b', 'x\u0001y'];
  doc.data.series = [{ name: 'S<1>', values: [1, 2, 3] }];
  const root = assertSameTree(doc, 'special characters');
  const texts = [];
  const collect = (node) => (node.children ? node.children.forEach(collect) : texts.push(node.text));
  collect(root);
  assert.ok(texts.includes("O'Brien & Sons"), 'kept as text, not as entities');
  assert.ok(!texts.some((t) => /[\u0001\u0007]/.test(t)), 'control characters dropped');
});

// Thousands of bars or points are written as paths of the marks sharing a
// paint, every mark a closed subpath of one; fewer, or outlined ones, keep
// an element each.
test('dense marks: paths of a paint, holding every mark', () => {
  const cases = [
    ['clusteredBar', 3_000, 3, 'segment', true],
    ['stackedBar', 3_000, 3, 'segment', true], // too thin for seams
    ['stackedBar', 150, 20, 'segment', false], // outlined by their seams
    ['scatter', 3_000, 2, 'point', true], // too many to part by rings
    ['scatter', 1_000, 2, 'point', false], // ringed
    ['clusteredBar', 500, 2, 'segment', false],
  ];
  for (const [type, n, s, role, dense] of cases) {
    const what = `${type} ${n} x ${s}`;
    const doc = largeDocument(engine, type, n, s);
    const scene = engine.buildScene(doc, engine.measurer);
    const marks = scene.nodes.filter((node) => node.role === role);
    const root = engine.buildSvgElement(scene, fakeDocument);
    assert.equal(root.markup, engine.writeSvg(scene).replace(` xmlns="${SVG_NS}"`, ''), what);
    const own = root.children.filter((child) => marks.some((mark) => child.attrs[0][1] === mark.id));
    const merged = root.children.filter((child) => child.attrs[0][1].startsWith('marks:'));
    const runs = merged.map((child) => (child.attrs.find(([name]) => name === 'd')[1].match(/z/g) ?? []).length);
    const paints = new Set(marks.map((mark) => `${mark.fill}|${mark.stroke}|${mark.strokeWidth}|${mark.opacity}`));
    if (dense) {
      assert.deepEqual([own.length, runs.reduce((a, b) => a + b, 0)], [0, marks.length], what);
      // A renderer's work on one path grows faster than its marks: each holds a bounded run.
      assert.ok(merged.length >= paints.size && Math.max(...runs) <= 100, `${what}: ${merged.length} paths, up to ${Math.max(...runs)} marks each`);
    } else {
      assert.deepEqual([own.length, merged.length], [marks.length, 0], what);
    }
  }
});

// A halo is the label's own stroke painted under its fill: each text is
// written once, and resvg draws it as it drew a halo copy under the text.
test('haloed labels: one element per text, drawn as a halo copy under the text was', () => {
  const doc = engine.defaultChartDocument();
  doc.chartType = 'line';
  doc.texts.title = 'Title';
  doc.data = { categories: ['A', 'B', 'C', 'D'], series: [{ name: 'Orders 東京', values: [3, 7, 4, 8] }, { name: 'Returns', values: [2, 6, 5, 7] }] };
  doc.dataLabels.visible = true;
  const scene = engine.buildScene(doc, engine.measurer);
  const haloed = scene.nodes.filter((node) => node.kind === 'text' && node.halo);
  assert.ok(haloed.length >= 4, `${haloed.length} haloed labels`);
  const svg = engine.writeSvg(scene);
  for (const node of haloed) {
    const group = new RegExp(`<g id="${node.id}">(.*?)</g>`).exec(svg)[1];
    const texts = [...group.matchAll(/<text([^>]*)>(.*?)<\/text>/g)];
    const drawn = node.lines.flatMap((line) => (line.runs ? line.runs.map((run) => run.text) : [line.text]));
    assert.deepEqual(texts.map((t) => t[2]), drawn, `${node.id}: each text once`);
    for (const [, attrs] of texts) assert.ok(attrs.includes(`stroke="${node.halo}"`) && attrs.includes('paint-order="stroke"') && attrs.includes(`fill="${node.color}"`), `${node.id}: ${attrs}`);
  }
  // The same labels written as a halo copy and the text over it.
  const twice = svg.replace(/<text([^>]*) fill="([^"]+)" stroke="([^"]+)"( stroke-width="3" stroke-linejoin="round") paint-order="stroke">(.*?)<\/text>/g,
    '<text$1 fill="$3" stroke="$3"$4>$5</text><text$1 fill="$2">$5</text>');
  assert.notEqual(twice, svg);
  assert.ok(engine.renderPngNode(svg).pixels.equals(engine.renderPngNode(twice).pixels), 'the halo draws as the copy did');
});
