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
      dashAttr(attrs, node.dash);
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

// The outline of a bar or a point as a closed subpath, or null for a node
// that keeps its own element. Outlined bars (the seams of stacks) keep
// theirs: the web view took twice as long to draw a stack's seams stroked
// along shared paths as around its bars apart.
function markOutline(node: SceneNode): string | null {
  if (node.kind === 'circle' && node.role === 'point' && !node.stroke) {
    // Two half circles: a path's arc cannot close a full one.
    const r = n(node.r);
    return `M${n(node.cx - node.r)} ${n(node.cy)}a${r} ${r} 0 1 0 ${n(2 * node.r)} 0a${r} ${r} 0 1 0 ${n(-2 * node.r)} 0z`;
  }
  if (node.kind !== 'rect' || node.role !== 'segment' || node.rx || node.stroke) return null;
  const b = node.box;
  const w = Math.max(0, b.w);
  return `M${n(b.x)} ${n(b.y)}h${n(w)}v${n(Math.max(0, b.h))}h${n(-w)}z`;
}

interface MarkGroup {
  first: RectNode | CircleNode;
  outlines: string[];
}

// The runs of marks sharing their paint, by each mark, when the scene has
// more than DENSE_MARKS of them; null otherwise.
function denseGroups(scene: Scene): Map<SceneNode, MarkGroup> | null {
  const outlines = new Map<RectNode | CircleNode, string>();
  for (const node of scene.nodes) {
    const outline = markOutline(node);
    if (outline !== null) outlines.set(node as RectNode | CircleNode, outline);
  }
  if (outlines.size <= DENSE_MARKS) return null;
  const byPaint = new Map<string, MarkGroup>();
  const groups = new Map<SceneNode, MarkGroup>();
  for (const [node, outline] of outlines) {
    const key = `${node.fill}|${node.opacity ?? ''}`;
    let group = byPaint.get(key);
    if (!group || group.outlines.length >= MARKS_PER_PATH) byPaint.set(key, (group = { first: node, outlines: [] }));
    group.outlines.push(outline);
    groups.set(node, group);
  }
  return groups;
}

function walk(out: SvgSink, scene: Scene, root: Attrs): void {
  const w = n(scene.width);
  const h = n(scene.height);
  out.open('svg', [...root, ['width', w], ['height', h], ['viewBox', `0 0 ${w} ${h}`]]);
  leaf(out, 'rect', [['id', 'background'], ['x', '0'], ['y', '0'], ['width', w], ['height', h], ['fill', scene.background]]);
  const groups = denseGroups(scene);
  let written = 0;
  for (const node of scene.nodes) {
    const group = groups?.get(node);
    if (!group) element(out, node);
    else if (group.first === node) {
      const attrs: Attrs = [['id', `marks:${written++}`], ['d', group.outlines.join('')], ['fill', group.first.fill]];
      opacityAttr(attrs, group.first.opacity);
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
