// Writes a scene as SVG: as standalone markup (exports, files, resvg), or
// straight into the page's document as elements, so the window draws a
// change without writing markup and parsing it back. Both come from the one
// walk below and hold the same elements and attributes. Baselines are
// explicit y positions (no dominant-baseline), fonts are given as separate
// attributes (no `font` shorthand) and nothing is foreign content, so resvg
// and the web view draw the same picture. Every text and attribute value is
// escaped in markup.

import { escapeXml } from './sanitize';
import { FALLBACK_FAMILY } from './measure';
import type { CircleNode, RectNode, Scene, SceneNode, TextNode } from './scene';

export function n(v: number): string {
  if (!Number.isFinite(v)) return '0';
  const r = Math.round(v * 100) / 100;
  return Object.is(r, -0) ? '0' : String(r);
}

type Attrs = [name: string, value: string][];

// Where the walk writes: elements with attributes, and text.
interface SvgSink {
  open(tag: string, attrs: Attrs): void;
  text(text: string): void;
  close(): void;
}

function dashAttr(attrs: Attrs, dash?: number[]): void {
  if (dash && dash.length) attrs.push(['stroke-dasharray', dash.map(n).join(' ')]);
}

// A line broken at `gaps` (runs of its length) as one dash pattern: its
// own dashes (or one solid stroke) less the gaps, written out along its
// whole length, so that the line stays one element with its id.
export function gappedDash(length: number, dash: number[] | undefined, gaps: [number, number][]): number[] {
  const drawn: [number, number][] = [];
  const period = dash && dash.length ? (dash.length % 2 ? [...dash, ...dash] : dash) : null;
  const total = period ? period.reduce((a, b) => a + b, 0) : 0;
  let k = 0;
  const keep = (a: number, b: number) => {
    // The parts of a..b outside every gap.
    let from = a;
    for (; k < gaps.length && gaps[k][1] <= from; k++);
    for (let j = k; j < gaps.length && gaps[j][0] < b; j++) {
      if (gaps[j][0] > from) drawn.push([from, gaps[j][0]]);
      from = Math.max(from, gaps[j][1]);
    }
    if (from < b) drawn.push([from, b]);
  };
  if (!period || !(total > 0)) keep(0, length);
  else {
    for (let at = 0, i = 0; at < length; i = (i + 1) % period.length) {
      const end = Math.min(length, at + period[i]);
      if (i % 2 === 0) keep(at, end);
      at = end;
    }
  }
  const out: number[] = [];
  let at = 0;
  for (const [a, b] of drawn) {
    if (!out.length) out.push(0);
    out.push(a - at, b - a);
    at = b;
  }
  // The last gap runs past the line's end, so the pattern never repeats.
  out.push(length - at + 1);
  if (out.length === 1) return [0, length + 1];
  return out;
}

function fontAttrs(attrs: Attrs, node: TextNode): void {
  attrs.push(['font-family', `${node.font.family}, ${FALLBACK_FAMILY}`], ['font-size', n(node.font.size)], ['font-weight', String(node.font.weight)]);
  if (node.font.italic) attrs.push(['font-style', 'italic']);
}

function spanAttrs(s: { bold?: boolean; italic?: boolean; underline?: boolean; color?: string; size?: number; family?: string }): Attrs {
  // Colours and families were checked when the text was read: a colour is
  // a normalised hex value, a family one of the bundled faces.
  const attrs: Attrs = [];
  if (s.bold) attrs.push(['font-weight', '700']);
  if (s.italic) attrs.push(['font-style', 'italic']);
  if (s.underline) attrs.push(['text-decoration', 'underline']);
  if (s.color) attrs.push(['fill', s.color]);
  if (s.size) attrs.push(['font-size', n(s.size)]);
  if (s.family) attrs.push(['font-family', `${s.family}, ${FALLBACK_FAMILY}`]);
  return attrs;
}

// A halo is the text's own outline in the background colour, painted
// before its fill: one element, so the text is written once.
function haloAttrs(attrs: Attrs, node: TextNode): void {
  if (node.halo) attrs.push(['stroke', node.halo], ['stroke-width', '3'], ['stroke-linejoin', 'round'], ['paint-order', 'stroke']);
}

function leaf(out: SvgSink, tag: string, attrs: Attrs, text?: string): void {
  out.open(tag, attrs);
  if (text !== undefined) out.text(text);
  out.close();
}

function textElements(out: SvgSink, node: TextNode): void {
  const lineContent = (line: TextNode['lines'][number]) => {
    if (!line.spans) {
      out.text(line.text);
      return;
    }
    for (const s of line.spans) {
      const attrs = spanAttrs(s);
      if (attrs.length) leaf(out, 'tspan', attrs, s.text);
      else out.text(s.text);
    }
  };
  for (const line of node.lines) {
    if (!line.text) continue;
    if (line.runs) {
      // Mixed scripts: each run its own element at its measured position,
      // with its face named, so no renderer has to guess a fallback.
      for (const run of line.runs) {
        const attrs: Attrs = [['x', n(run.x)], ['y', n(line.baseline)], ['font-family', run.family], ['font-size', n(run.size ?? node.font.size)],
          ['font-weight', String(run.plain ? 400 : run.bold ? 700 : node.font.weight)]];
        if (!run.plain && (run.italic || node.font.italic)) attrs.push(['font-style', 'italic']);
        if (run.underline) attrs.push(['text-decoration', 'underline']);
        attrs.push(['fill', run.color ?? node.color]);
        haloAttrs(attrs, node);
        // Spaces at a run's edges are drawn, not dropped: the runs stand at
        // their measured places with the text between them as typed.
        if (/^\s|\s$|\s\s/.test(run.text)) attrs.push(['xml:space', 'preserve']);
        // Right-to-left marks at both ends make every character of the
        // run right to left, so a neutral at its edge (a bracket, a comma)
        // is ordered and mirrored with it whatever base direction the
        // renderer assumes.
        leaf(out, 'text', attrs, run.rtl ? `\u200F${run.text}\u200F` : run.text);
      }
      continue;
    }
    const base = (): Attrs => {
      const attrs: Attrs = [['x', n(line.x)], ['y', n(line.baseline)]];
      fontAttrs(attrs, node);
      if (node.anchor !== 'start') attrs.push(['text-anchor', node.anchor]);
      return attrs;
    };
    const attrs = base();
    attrs.push(['fill', node.color]);
    haloAttrs(attrs, node);
    out.open('text', attrs);
    lineContent(line);
    out.close();
  }
}

function strokeAttrs(attrs: Attrs, stroke: string | undefined, width: number | undefined): void {
  if (stroke) attrs.push(['stroke', stroke], ['stroke-width', n(width ?? 1)]);
}

function opacityAttr(attrs: Attrs, opacity: number | undefined): void {
  if (opacity !== undefined && opacity < 1) attrs.push(['fill-opacity', n(opacity)]);
}

function element(out: SvgSink, node: SceneNode): void {
  const attrs: Attrs = [['id', node.id]];
  switch (node.kind) {
    case 'rect': {
      const b = node.box;
      attrs.push(['x', n(b.x)], ['y', n(b.y)], ['width', n(Math.max(0, b.w))], ['height', n(Math.max(0, b.h))], ['fill', node.fill]);
      opacityAttr(attrs, node.opacity);
      strokeAttrs(attrs, node.stroke, node.strokeWidth);
      if (node.rx) attrs.push(['rx', n(node.rx)]);
      leaf(out, 'rect', attrs);
      return;
    }
    case 'path': {
      if (node.clip) {
        const c = node.clip;
        out.open('clipPath', [['id', `${node.id}:clip`]]);
        leaf(out, 'rect', [['x', n(c.x)], ['y', n(c.y)], ['width', n(Math.max(0, c.w))], ['height', n(Math.max(0, c.h))]]);
        out.close();
        attrs.push(['clip-path', `url(#${node.id}:clip)`]);
      }
      attrs.push(['d', node.d], ['fill', node.fill]);
      opacityAttr(attrs, node.opacity);
      if (node.stroke) {
        strokeAttrs(attrs, node.stroke, node.strokeWidth);
        dashAttr(attrs, node.dash);
      }
      if (node.lineJoin) attrs.push(['stroke-linejoin', node.lineJoin]);
      if (node.lineCap) attrs.push(['stroke-linecap', node.lineCap]);
      leaf(out, 'path', attrs);
      return;
    }
    case 'line':
      attrs.push(['x1', n(node.x1)], ['y1', n(node.y1)], ['x2', n(node.x2)], ['y2', n(node.y2)], ['stroke', node.stroke], ['stroke-width', n(node.strokeWidth)]);
      dashAttr(attrs, node.gaps?.length ? gappedDash(Math.hypot(node.x2 - node.x1, node.y2 - node.y1), node.dash, node.gaps) : node.dash);
      leaf(out, 'line', attrs);
      return;
    case 'circle':
      attrs.push(['cx', n(node.cx)], ['cy', n(node.cy)], ['r', n(node.r)], ['fill', node.fill]);
      opacityAttr(attrs, node.opacity);
      strokeAttrs(attrs, node.stroke, node.strokeWidth);
      leaf(out, 'circle', attrs);
      return;
    case 'text': {
      const b = node.box;
      if (node.rotate) attrs.push(['transform', `rotate(${n(node.rotate)} ${n(node.lines[0]?.x ?? b.x)} ${n(node.lines[0]?.baseline ?? b.y)})`]);
      out.open('g', attrs);
      if (node.background) leaf(out, 'rect', [['x', n(b.x)], ['y', n(b.y)], ['width', n(b.w)], ['height', n(b.h)], ['fill', node.background]]);
      textElements(out, node);
      out.close();
    }
  }
}

// Beyond this many bars or points a chart's marks are a few pixels each at
// most, and an element apiece costs the web view far more memory and
// drawing time than it shows (hundreds of MiB for 200,000 bars): the marks
// that share their paint are written as paths instead, each where its first
// mark stands.
export const DENSE_MARKS = 2000;
// Renderers fill a path in time that grows faster than its subpaths (resvg
// took twenty times as long for one path of 80,000 bars as for the bars
// apart), so each path holds a bounded run of marks.
const MARKS_PER_PATH = 50;

// Whether a node is drawn as a closed subpath of its paint's paths when the
// scene is dense. Outlined bars (the seams of stacks) keep their elements:
// the web view took twice as long to draw a stack's seams stroked along
// shared paths as around its bars apart.
function isMark(node: SceneNode): node is RectNode | CircleNode {
  if (node.kind === 'circle') return node.role === 'point' && !node.stroke;
  return node.kind === 'rect' && node.role === 'segment' && !node.rx && !node.stroke;
}

// Path data is ASCII: any decoder of it reads each byte as its character.
const ascii = new TextDecoder();

// A path's data written as bytes and made a string once: a path of fifty
// marks written number by number would leave a string behind for every
// number and every outline, some millions of them for a chart of 200,000
// bars, all garbage a moment later.
class PathText {
  private bytes = new Uint8Array(4096);
  private length = 0;
  private readonly digits = new Uint8Array(24);

  char(code: number): void {
    if (this.length === this.bytes.length) {
      const grown = new Uint8Array(this.bytes.length * 2);
      grown.set(this.bytes);
      this.bytes = grown;
    }
    this.bytes[this.length++] = code;
  }

  // Exactly what n(v) writes.
  number(v: number): void {
    const hundredths = Number.isFinite(v) ? Math.round(v * 100) : 0;
    const size = Math.abs(hundredths);
    // Past 10^13 a number's shortest text may not be its two decimals.
    if (!(size < 1e15)) {
      const text = n(v);
      for (let i = 0; i < text.length; i++) this.char(text.charCodeAt(i));
      return;
    }
    if (size === 0) {
      this.char(48);
      return;
    }
    if (hundredths < 0) this.char(45);
    let whole = Math.floor(size / 100);
    const fraction = size - whole * 100;
    let count = 0;
    do {
      this.digits[count++] = 48 + (whole % 10);
      whole = Math.floor(whole / 10);
    } while (whole > 0);
    while (count > 0) this.char(this.digits[--count]);
    if (fraction === 0) return;
    this.char(46);
    this.char(48 + Math.floor(fraction / 10));
    if (fraction % 10) this.char(48 + (fraction % 10));
  }

  // The text written since the last take, which starts the next one.
  take(): string {
    const text = ascii.decode(this.bytes.subarray(0, this.length));
    this.length = 0;
    return text;
  }
}

const M = 77, H = 104, V = 118, A = 97, Z = 122, SPACE = 32, ZERO = 48;
// An arc's flags between its radii and its end: no rotation, the large arc,
// counter-clockwise.
const ARC_FLAGS = [...' 0 1 0 '].map((c) => c.charCodeAt(0));

// Half a point's circle, from one end of its diameter to the other.
function writeHalfCircle(path: PathText, r: number, dx: number): void {
  path.char(A);
  path.number(r);
  path.char(SPACE);
  path.number(r);
  for (let i = 0; i < ARC_FLAGS.length; i++) path.char(ARC_FLAGS[i]);
  path.number(dx);
  path.char(SPACE);
  path.char(ZERO);
}

// A mark's outline as a closed subpath: a bar's rectangle, or a point as
// two half circles (a path's arc cannot close a full one).
function writeOutline(path: PathText, node: RectNode | CircleNode): void {
  if (node.kind === 'circle') {
    path.char(M);
    path.number(node.cx - node.r);
    path.char(SPACE);
    path.number(node.cy);
    writeHalfCircle(path, node.r, 2 * node.r);
    writeHalfCircle(path, node.r, -2 * node.r);
    path.char(Z);
    return;
  }
  const b = node.box;
  const w = Math.max(0, b.w);
  path.char(M);
  path.number(b.x);
  path.char(SPACE);
  path.number(b.y);
  path.char(H);
  path.number(w);
  path.char(V);
  path.number(Math.max(0, b.h));
  path.char(H);
  path.number(-w);
  path.char(Z);
}

// The runs of marks sharing their paint, when the scene has more than
// DENSE_MARKS of them: each node's run (-1 for a node drawn as its own
// element) and each run's marks, in the order of the scene, in flat
// arrays. A path is written when the walk comes to its first mark, and
// let go once written.
class MarkRuns {
  private constructor(
    readonly runOf: Int32Array, // by node index
    private readonly starts: Int32Array, // by run: where its marks start in `members`
    private readonly members: Int32Array, // node indices
  ) {}

  static of(nodes: SceneNode[]): MarkRuns | null {
    let marks = 0;
    for (let i = 0; i < nodes.length; i++) if (isMark(nodes[i])) marks++;
    if (marks <= DENSE_MARKS) return null;
    const runOf = new Int32Array(nodes.length).fill(-1);
    const sizes: number[] = [];
    // The run still filling for each paint: fill, then opacity.
    const open = new Map<string, Map<number | undefined, number>>();
    for (let i = 0; i < nodes.length; i++) {
      const node = nodes[i];
      if (!isMark(node)) continue;
      let byOpacity = open.get(node.fill);
      if (!byOpacity) open.set(node.fill, (byOpacity = new Map()));
      let run = byOpacity.get(node.opacity);
      if (run === undefined || sizes[run] >= MARKS_PER_PATH) {
        run = sizes.length;
        sizes.push(0);
        byOpacity.set(node.opacity, run);
      }
      sizes[run]++;
      runOf[i] = run;
    }
    const starts = new Int32Array(sizes.length + 1);
    for (let run = 0; run < sizes.length; run++) starts[run + 1] = starts[run] + sizes[run];
    const members = new Int32Array(marks);
    const next = starts.slice(0, sizes.length);
    for (let i = 0; i < nodes.length; i++) if (runOf[i] >= 0) members[next[runOf[i]]++] = i;
    return new MarkRuns(runOf, starts, members);
  }

  // Whether the node at `index` is the first mark of its run.
  first(run: number, index: number): boolean {
    return this.members[this.starts[run]] === index;
  }

  path(run: number, nodes: SceneNode[], text: PathText): string {
    for (let k = this.starts[run]; k < this.starts[run + 1]; k++) writeOutline(text, nodes[this.members[k]] as RectNode | CircleNode);
    return text.take();
  }
}

function walk(out: SvgSink, scene: Scene, root: Attrs): void {
  const w = n(scene.width);
  const h = n(scene.height);
  out.open('svg', [...root, ['width', w], ['height', h], ['viewBox', `0 0 ${w} ${h}`]]);
  leaf(out, 'rect', [['id', 'background'], ['x', '0'], ['y', '0'], ['width', w], ['height', h], ['fill', scene.background]]);
  const nodes = scene.nodes;
  const runs = MarkRuns.of(nodes);
  const text = runs ? new PathText() : null;
  let written = 0;
  for (let i = 0; i < nodes.length; i++) {
    const node = nodes[i];
    const run = runs ? runs.runOf[i] : -1;
    if (run < 0) element(out, node);
    else if (runs!.first(run, i)) {
      const first = node as RectNode | CircleNode;
      const attrs: Attrs = [['id', `marks:${written++}`], ['d', runs!.path(run, nodes, text!)], ['fill', first.fill]];
      opacityAttr(attrs, first.opacity);
      leaf(out, 'path', attrs);
    }
  }
  out.close();
}

// Only values that need it go through the escaper: most are numbers.
const NEEDS_ESCAPE = /[&<>"'\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;
const escaped = (text: string) => (NEEDS_ESCAPE.test(text) ? escapeXml(text) : text);

// Shapes are written as empty elements; text, groups and the root always
// with a closing tag, even when empty.
const EMPTY_ELEMENTS = new Set(['rect', 'path', 'line', 'circle']);

class MarkupSink implements SvgSink {
  markup = '';
  private readonly tags: string[] = [];
  private startOpen = false; // an open tag whose '>' is not written yet

  open(tag: string, attrs: Attrs): void {
    this.finishStart();
    let start = `<${tag}`;
    for (const [name, value] of attrs) start += ` ${name}="${escaped(value)}"`;
    this.markup += start;
    this.tags.push(tag);
    this.startOpen = true;
  }

  text(text: string): void {
    this.finishStart();
    this.markup += escaped(text);
  }

  close(): void {
    const tag = this.tags.pop() as string;
    if (this.startOpen && EMPTY_ELEMENTS.has(tag)) this.markup += '/>';
    else this.markup += `${this.startOpen ? '>' : ''}</${tag}>`;
    this.startOpen = false;
  }

  private finishStart(): void {
    if (this.startOpen) this.markup += '>';
    this.startOpen = false;
  }
}

export function writeSvg(scene: Scene): string {
  const sink = new MarkupSink();
  walk(sink, scene, [['xmlns', 'http://www.w3.org/2000/svg']]);
  return sink.markup;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
const XML_NS = 'http://www.w3.org/XML/1998/namespace';
// What the markup's escaper drops, dropped here too so both hold the same text.
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;

class ElementSink implements SvgSink {
  root: SVGSVGElement | null = null;
  private readonly stack: Element[] = [];

  constructor(private readonly doc: Document) {}

  open(tag: string, attrs: Attrs): void {
    const element = this.doc.createElementNS(SVG_NS, tag);
    for (const [name, value] of attrs) {
      if (name.startsWith('xml:')) element.setAttributeNS(XML_NS, name, value.replace(CONTROL, ''));
      else element.setAttribute(name, value.replace(CONTROL, ''));
    }
    const parent = this.stack[this.stack.length - 1];
    if (parent) parent.appendChild(element);
    else this.root = element as SVGSVGElement;
    this.stack.push(element);
  }

  text(text: string): void {
    const cleaned = text.replace(CONTROL, '');
    if (cleaned) this.stack[this.stack.length - 1].appendChild(this.doc.createTextNode(cleaned));
  }

  close(): void {
    this.stack.pop();
  }
}

// The scene as an <svg> element of `doc`, equal to what parsing writeSvg's
// markup would give.
export function buildSvgElement(scene: Scene, doc: Document): SVGSVGElement {
  const sink = new ElementSink(doc);
  walk(sink, scene, []);
  return sink.root as SVGSVGElement;
}

// Makes `svg`, an element buildSvgElement or this function made for an
// earlier scene, into the element buildSvgElement would make for `scene`,
// keeping every element and text of it that has the same name in the same
// place and setting only the attributes and texts that differ (the root's
// class, which the page gives it, is kept). A change to
// a chart of 200,000 marks then rewrites what it changed, where a new
// element tree beside the old one, until the old is collected, held the
// page's marks twice (hundreds of megabytes at that size).
export function patchSvgElement(svg: SVGSVGElement, scene: Scene, doc: Document): SVGSVGElement {
  const sink = new PatchSink(doc, svg);
  walk(sink, scene, []);
  return sink.root as SVGSVGElement;
}

class PatchSink implements SvgSink {
  root: SVGSVGElement | null = null;
  // For each element open: it, and the child of it the walk comes to next.
  private readonly frames: { element: Element; next: ChildNode | null }[] = [];

  constructor(private readonly doc: Document, private readonly old: SVGSVGElement) {}

  open(tag: string, attrs: Attrs): void {
    const frame = this.frames[this.frames.length - 1];
    let element: Element;
    if (!frame) {
      element = this.old.localName === tag ? this.old : this.doc.createElementNS(SVG_NS, tag);
      this.root = element as SVGSVGElement;
    } else {
      const at = frame.next;
      if (at && at.nodeType === ELEMENT_NODE && (at as Element).localName === tag) {
        element = at as Element;
        frame.next = at.nextSibling;
      } else {
        element = this.doc.createElementNS(SVG_NS, tag);
        frame.element.insertBefore(element, at);
      }
    }
    setAttributes(element, attrs, frame ? null : 'class');
    this.frames.push({ element, next: element.firstChild });
  }

  text(text: string): void {
    const cleaned = text.replace(CONTROL, '');
    if (!cleaned) return;
    const frame = this.frames[this.frames.length - 1];
    const at = frame.next;
    if (at && at.nodeType === TEXT_NODE) {
      if ((at as Text).data !== cleaned) (at as Text).data = cleaned;
      frame.next = at.nextSibling;
    } else {
      frame.element.insertBefore(this.doc.createTextNode(cleaned), at);
    }
  }

  close(): void {
    const frame = this.frames.pop();
    if (!frame) return;
    // What the earlier scene had past the new one's children goes.
    for (let at = frame.next; at; ) {
      const next: ChildNode | null = at.nextSibling;
      frame.element.removeChild(at);
      at = next;
    }
  }
}

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

// The element's attributes become exactly `attrs` (and `keep`, when it has
// it): those that differ are set, and those the scene does not give are
// removed.
function setAttributes(element: Element, attrs: Attrs, keep: string | null): void {
  for (const [name, raw] of attrs) {
    const value = raw.replace(CONTROL, '');
    if (name.startsWith('xml:')) {
      if (element.getAttributeNS(XML_NS, name.slice(4)) !== value) element.setAttributeNS(XML_NS, name, value);
    } else if (element.getAttribute(name) !== value) {
      element.setAttribute(name, value);
    }
  }
  if (element.attributes.length === attrs.length + (keep !== null && element.hasAttribute(keep) ? 1 : 0)) return;
  const kept = new Set(attrs.map(([name]) => name));
  if (keep !== null) kept.add(keep);
  for (const attribute of Array.from(element.attributes)) {
    if (!kept.has(attribute.name)) element.removeAttributeNode(attribute);
  }
}
