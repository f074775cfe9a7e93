// A window draws a change by making the chart it drew last into the new one
// in place: the result is the element tree a fresh build of the new scene
// gives (names, attributes, texts, order), whatever the two charts are, and
// what stays the same keeps its elements (a line added to a stack of
// 200,000 parts makes the line's elements, not the stack's again). On a
// small stand-in of the page's document.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';

let engine;
before(async () => {
  engine = await loadEngine();
});

// Just enough of a DOM document for the chart's elements, counting the
// nodes it makes.
class FakeNode {
  constructor(type) {
    this.nodeType = type;
    this.parentNode = null;
    this.childNodes = [];
  }
  get firstChild() { return this.childNodes[0] ?? null; }
  get nextSibling() {
    const siblings = this.parentNode?.childNodes ?? [];
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }
  insertBefore(node, before) {
    node.parentNode?.removeChild(node);
    const at = before ? this.childNodes.indexOf(before) : -1;
    this.childNodes.splice(at < 0 ? this.childNodes.length : at, 0, node);
    node.parentNode = this;
    return node;
  }
  appendChild(node) { return this.insertBefore(node, null); }
  removeChild(node) {
    this.childNodes.splice(this.childNodes.indexOf(node), 1);
    node.parentNode = null;
    return node;
  }
}

class FakeElement extends FakeNode {
  constructor(name) {
    super(1);
    this.localName = name;
    this.values = new Map();
  }
  get attributes() { return [...this.values.keys()].map((name) => ({ name })); }
  getAttribute(name) { return this.values.get(name) ?? null; }
  getAttributeNS(_space, local) { return this.values.get(`xml:${local}`) ?? null; }
  setAttribute(name, value) { this.values.set(name, String(value)); }
  setAttributeNS(_space, name, value) { this.values.set(name, String(value)); }
  hasAttribute(name) { return this.values.has(name); }
  removeAttributeNode(attribute) { this.values.delete(attribute.name); }
}

class FakeText extends FakeNode {
  constructor(data) {
    super(3);
    this.data = data;
  }
}

function fakeDocument() {
  const made = { elements: 0, texts: 0 };
  return {
    made,
    createElementNS: (_space, name) => {
      made.elements++;
      return new FakeElement(name);
    },
    createTextNode: (data) => {
      made.texts++;
      return new FakeText(data);
    },
  };
}

// The tree as text: names, attributes in order of name, texts.
function markup(node) {
  if (node.nodeType === 3) return node.data;
  const attributes = [...node.values].sort(([a], [b]) => (a < b ? -1 : 1)).map(([name, value]) => ` ${name}="${value}"`).join('');
  return `<${node.localName}${attributes}>${node.childNodes.map(markup).join('')}</${node.localName}>`;
}

const small = (type) => {
  const doc = largeDocument(engine, type, 6, 3);
  doc.texts.title = `${type} chart`;
  return doc;
};
const withLines = (doc, count) => ({
  ...doc,
  annotations: Array.from({ length: count }, (_, k) => ({ id: `a${k}`, kind: 'horizontalLine', value: 20 + k * 10, label: `L${k + 1}` })),
});
const retitled = (doc) => ({ ...doc, texts: { ...doc.texts, title: 'Another title', subtitle: 'and a subtitle' } });

test('a chart made into another in place is the tree a fresh build of the other gives', () => {
  const cases = [
    ['the same chart with lines added', small('stackedBar'), withLines(small('stackedBar'), 3)],
    ['the same chart with lines taken away', withLines(small('line'), 3), small('line')],
    ['new texts', small('clusteredBar'), retitled(small('clusteredBar'))],
    ['a bar chart into a pie', small('clusteredBar'), small('pie')],
    ['a pie into a stack', small('pie'), small('stackedBar')],
    ['a scatter into a waterfall', small('scatter'), small('waterfall')],
  ];
  for (const [what, from, to] of cases) {
    const page = fakeDocument();
    const drawn = engine.buildSvgElement(engine.buildScene(from, engine.measurer), page);
    drawn.setAttribute('class', 'qf-chart');
    const scene = engine.buildScene(to, engine.measurer);
    const patched = engine.patchSvgElement(drawn, scene, page);
    const fresh = engine.buildSvgElement(scene, fakeDocument());
    fresh.setAttribute('class', 'qf-chart');
    assert.equal(patched, drawn, `${what}: the root element is kept`);
    assert.equal(markup(patched), markup(fresh), what);
  }
});

test('lines added to a stack of 200,000 parts make the lines\' elements, not the stack\'s', () => {
  const stack = largeDocument(engine, 'stackedBar', 10_000, 20);
  const page = fakeDocument();
  const drawn = engine.buildSvgElement(engine.buildScene(stack, engine.measurer), page);
  const built = { ...page.made };
  page.made.elements = 0;
  page.made.texts = 0;
  const scene = engine.buildScene(withLines(stack, 50), engine.measurer);
  engine.patchSvgElement(drawn, scene, page);
  const fresh = fakeDocument();
  engine.buildSvgElement(scene, fresh);
  assert.equal(markup(drawn), markup(engine.buildSvgElement(scene, fakeDocument())));
  // What the lines bring (their elements and labels), and a few more
  // where an element moved past them; a fresh build makes thousands.
  const lines = fresh.made.elements + fresh.made.texts - built.elements - built.texts;
  const made = page.made.elements + page.made.texts;
  console.log(`[svg patch] 50 lines on 200,000 parts: ${made} nodes made in place, ${fresh.made.elements + fresh.made.texts} by a fresh build; the lines bring ${lines}`);
  assert.ok(made <= 2 * lines && made < (fresh.made.elements + fresh.made.texts) / 10, `${made} nodes made`);
});
