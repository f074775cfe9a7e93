// The scene: every mark and every piece of text of one render as a typed box
// with a stable id. The SVG is written from it, and the layout queries and
// checks read it, so what they report is exactly what is drawn.

import type { FontSpec } from './measure';
import { maxOf, minOf } from './extent';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Role =
  | 'background' | 'title' | 'subtitle' | 'footnote' | 'plot' | 'gridline' | 'axisLine' | 'tick' | 'axisLabel'
  | 'axisTitle' | 'segment' | 'line' | 'area' | 'point' | 'slice' | 'connector' | 'dataLabel' | 'total'
  | 'legendSwatch' | 'legendLabel' | 'annotation' | 'annotationLabel' | 'axisBreak' | 'textBox' | 'leader'
  | 'seriesLabel' | 'casing' | 'cutMark';

interface NodeBase {
  id: string;
  role: Role;
  box: Box;
  // Data the node stands for, for queries: category/series index, value.
  data?: { category?: number; series?: number; value?: number };
}

export interface RectNode extends NodeBase {
  kind: 'rect';
  fill: string;
  stroke?: string;
  strokeWidth?: number;
  rx?: number;
  opacity?: number;
}

export interface PathNode extends NodeBase {
  kind: 'path';
  d: string;
  fill: string;
  stroke?: string;
  strokeWidth?: number;
  dash?: number[];
  opacity?: number;
  lineJoin?: 'round' | 'miter';
  lineCap?: 'round' | 'butt';
  // Drawn only inside this box: a line or an area running past an axis
  // end the caller pinned is cut at the plot's edge.
  clip?: Box;
}

export interface LineNode extends NodeBase {
  kind: 'line';
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  stroke: string;
  strokeWidth: number;
  dash?: number[];
  // A line values may stand over (a reference line, a difference's
  // projection): it is broken where a value's glyphs stand on it, so that
  // no digit reads struck through and no dash beside one reads as a sign.
  passesValues?: boolean;
  // Where it is broken: runs of its length from (x1, y1), in pixels,
  // in order and apart.
  gaps?: [number, number][];
}

// The pieces of a line left drawn between its gaps.
export function linePieces(n: LineNode): [{ x: number; y: number }, { x: number; y: number }][] {
  const length = Math.hypot(n.x2 - n.x1, n.y2 - n.y1);
  const at = (d: number) => ({ x: n.x1 + ((n.x2 - n.x1) * d) / (length || 1), y: n.y1 + ((n.y2 - n.y1) * d) / (length || 1) });
  if (!n.gaps?.length) return [[{ x: n.x1, y: n.y1 }, { x: n.x2, y: n.y2 }]];
  const out: [{ x: number; y: number }, { x: number; y: number }][] = [];
  let from = 0;
  for (const [a, b] of n.gaps) {
    if (a > from) out.push([at(from), at(a)]);
    from = Math.max(from, b);
  }
  if (from < length) out.push([at(from), at(length)]);
  return out;
}

export interface CircleNode extends NodeBase {
  kind: 'circle';
  cx: number;
  cy: number;
  r: number;
  fill: string;
  stroke?: string;
  strokeWidth?: number;
  opacity?: number;
}

export interface TextSpan {
  text: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  color?: string; // from a <font color> tag: a checked colour
  size?: number; // from a <font size> tag: pixels, or
  scale?: number; // a multiple of the box's own size
  family?: string; // from a <font face> tag: a bundled family
}

// A piece of a line drawn as its own text element, starting at x.
export interface TextRun extends TextSpan {
  x: number;
  cjk: boolean;
  family: string; // the face the run is drawn in
  rtl?: boolean; // written right to left: its characters are drawn in reverse order
  plain?: boolean; // in a face with one style: drawn regular and upright whatever the text's
}

export interface TextLine {
  x: number; // anchor point
  baseline: number;
  text: string;
  spans?: TextSpan[];
  runs?: TextRun[]; // set when the line mixes faces or directions
}

export interface TextNode extends NodeBase {
  kind: 'text';
  lines: TextLine[];
  font: FontSpec;
  color: string;
  anchor: 'start' | 'middle' | 'end';
  halo?: string; // colour of a white-ish outline that keeps text legible on lines
  background?: string; // filled box behind the text (annotation labels, text boxes)
  rotate?: number; // degrees about the first line's anchor (category labels asked to rotate)
  // A value of horizontal bars: the row it reads in (top, bottom). Its box
  // is its glyphs' alone, and marks outside the row are not read against it.
  row?: [number, number];
  text: string; // the whole text, for queries
}

export type SceneNode = RectNode | PathNode | LineNode | CircleNode | TextNode;

// What happened to one label: which candidate it took, or why it is hidden.
export interface LabelRecord {
  id: string;
  text: string;
  placed: boolean;
  candidate: string | null;
  reason: string;
  tried: readonly { readonly candidate: string; readonly result: string }[];
  fontSize: number;
  // The text drawn instead that shows what this label would (a legend
  // entry naming a slice with its values): the label is not missing.
  shownBy?: string;
}

// One axis as drawn: the values plotted against it, the scale's ends and
// where they sit, and the skipped intervals that actually cut it. Queries
// and checks read these rather than working the scales out again.
export interface SceneAxis {
  role: 'domain' | 'primaryRange' | 'secondaryRange';
  kind: 'category' | 'value';
  direction: 'x' | 'y';
  drawn: boolean; // its labels are on the chart
  categories?: number;
  calendar?: boolean; // dates named at calendar starts: each name reads for the categories up to the next
  timeRow?: boolean; // a sequence (periods, a line's points) named every k-th from the first: the names between are read off those drawn
  namesLeftOut?: number[]; // categories whose names do not fit even shortened, so are not drawn
  namesLeftOutWhy?: string; // why, and the canvas or layout that would fit them
  dataMin: number | null; // the extent of what is plotted against it
  dataMax: number | null;
  min?: number; // the scale's ends, in data values
  max?: number;
  pixelMin?: number; // where min and max sit along `direction`
  pixelMax?: number;
  markEnds?: number[]; // values where marks end: a skip may not hide one
  breaks?: { id: string; start: number; end: number }[];
  lineStretch?: LineStretch; // reference lines an automatic end was moved past the data to hold
}

// The annotations (by id) of the reference lines that moved an automatic
// axis' ends, and the ends it takes for its data alone, in data values.
export interface LineStretch {
  ids: string[];
  min: number;
  max: number;
}

export interface Scene {
  width: number;
  height: number;
  background: string;
  plot: Box;
  nodes: SceneNode[];
  labels: LabelRecord[];
  notes: string[]; // things the renderer adjusted or could not draw
  axes?: SceneAxis[];
}

// Whether four numbers are all finite, asked of every box filed or looked
// up: without a list made for each to ask it of.
export function finite4(a: number, b: number, c: number, d: number): boolean {
  return Number.isFinite(a) && Number.isFinite(b) && Number.isFinite(c) && Number.isFinite(d);
}

export function box(x: number, y: number, w: number, h: number): Box {
  return { x, y, w, h };
}

export function overlaps(a: Box, b: Box, gap = 0): boolean {
  return a.x < b.x + b.w + gap && b.x < a.x + a.w + gap && a.y < b.y + b.h + gap && b.y < a.y + a.h + gap;
}

export function contains(outer: Box, inner: Box, tolerance = 0.5): boolean {
  return (
    inner.x >= outer.x - tolerance && inner.y >= outer.y - tolerance &&
    inner.x + inner.w <= outer.x + outer.w + tolerance && inner.y + inner.h <= outer.y + outer.h + tolerance
  );
}

export function unionBox(boxes: Box[]): Box {
  if (boxes.length === 0) return box(0, 0, 0, 0);
  const x0 = minOf(boxes.map((b) => b.x));
  const y0 = minOf(boxes.map((b) => b.y));
  const x1 = maxOf(boxes.map((b) => b.x + b.w));
  const y1 = maxOf(boxes.map((b) => b.y + b.h));
  return box(x0, y0, x1 - x0, y1 - y0);
}
