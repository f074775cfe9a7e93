// Whether each text stands out from what it is drawn on: the background, a
// bar or slice under a label inside it, a text box's own fill. The colour
// under a text is read from the scene at the text's centre, the way the
// reader's eye meets it; a halo drawn round the glyphs is what they meet
// instead. Text needs 4.5:1 (WCAG 2.x) to be read.

import { contrastRatio } from '../model';
import { BoxGrid } from '../box_grid';
import type { Scene, SceneNode, TextNode } from '../scene';

export const TEXT_CONTRAST = 4.5;

export interface LowContrast {
  id: string;
  colour: string;
  backdrop: string;
  ratio: number;
}

export function lowContrastTexts(scene: Scene): LowContrast[] {
  const found: LowContrast[] = [];
  const under = new Underlay(scene);
  scene.nodes.forEach((node, index) => {
    if (node.kind !== 'text' || !node.text.trim()) return;
    const backdrop = backdropOf(under, node, index);
    const colours = new Set([node.color, ...node.lines.flatMap((l) => (l.spans ?? []).map((s) => s.color).filter((c): c is string => !!c))]);
    for (const colour of colours) {
      const ratio = contrastRatio(blend(colour, backdrop), backdrop);
      if (ratio < TEXT_CONTRAST) found.push({ id: node.id, colour, backdrop, ratio: Math.round(ratio * 100) / 100 });
    }
  });
  return found;
}

function backdropOf(under: Underlay, text: TextNode, index: number): string {
  if (text.background && text.background !== 'none') return blend(text.background, under.colourAt(text.box.x + text.box.w / 2, text.box.y + text.box.h / 2, index));
  if (text.halo && text.halo !== 'none') return text.halo;
  return under.colourAt(text.box.x + text.box.w / 2, text.box.y + text.box.h / 2, index);
}

type Filled = Exclude<SceneNode, TextNode>;

// The filled marks of a scene filed by where they can cover a point, so
// that the colour under a text is read from the marks around it alone.
class Underlay {
  private readonly filled: number[] = []; // scene indexes, ascending
  private readonly outlines = new Map<number, [number, number][]>();
  private readonly grid: BoxGrid;

  constructor(private readonly scene: Scene) {
    const extents: number[] = [];
    scene.nodes.forEach((node, i) => {
      if (!('fill' in node) || !node.fill || node.fill === 'none' || node.role === 'background') return;
      // Where the mark can cover a point: its box, its circle, its outline.
      let extent: [number, number, number, number];
      if (node.kind === 'rect') extent = [node.box.x, node.box.y, node.box.x + node.box.w, node.box.y + node.box.h];
      else if (node.kind === 'circle') extent = [node.cx - node.r, node.cy - node.r, node.cx + node.r, node.cy + node.r];
      else {
        const outline = flatten(node.d);
        if (!outline) return; // covers nothing
        this.outlines.set(i, outline);
        extent = [Infinity, Infinity, -Infinity, -Infinity];
        for (const [px, py] of outline) extent = [Math.min(extent[0], px), Math.min(extent[1], py), Math.max(extent[2], px), Math.max(extent[3], py)];
      }
      // A box or circle of negative size covers nothing; one not finite is
      // filed where every point finds it.
      if (extent[0] > extent[2] || extent[1] > extent[3]) return;
      this.filled.push(i);
      extents.push(...extent);
    });
    this.grid = new BoxGrid(Float64Array.from(extents));
  }

  // The colour seen at a point under everything drawn before `before`:
  // each filled mark covering it, from the lowest up, seen through its
  // opacity over what is under it.
  colourAt(x: number, y: number, before: number): string {
    const covering: number[] = [];
    this.grid.visit(x, y, x, y, (k) => {
      const i = this.filled[k];
      if (i < before && this.covers(this.scene.nodes[i] as Filled, i, x, y)) covering.push(i);
    });
    covering.sort((a, b) => a - b);
    let colour = this.scene.background;
    for (const i of covering) {
      const node = this.scene.nodes[i] as Filled;
      colour = blend((node as { fill: string }).fill, colour, (node as { opacity?: number }).opacity ?? 1);
    }
    return colour;
  }

  private covers(node: Filled, i: number, x: number, y: number): boolean {
    if (node.kind === 'rect') return x >= node.box.x && x <= node.box.x + node.box.w && y >= node.box.y && y <= node.box.y + node.box.h;
    if (node.kind === 'circle') return Math.hypot(x - node.cx, y - node.cy) <= node.r;
    const outline = this.outlines.get(i);
    return outline !== undefined && inside(outline, x, y);
  }
}

// A colour with an alpha byte (#RRGGBBAA), or drawn at an opacity, over
// what is under it.
function blend(colour: string, under: string, opacity = 1): string {
  const top = /^#([0-9A-F]{6})([0-9A-F]{2})?$/i.exec(colour);
  const bottom = /^#([0-9A-F]{6})/i.exec(under);
  if (!top || !bottom) return colour;
  const alpha = opacity * (top[2] ? parseInt(top[2], 16) / 255 : 1);
  if (alpha >= 1) return '#' + top[1].toUpperCase();
  const channel = (hex: string, k: number) => parseInt(hex.slice(2 * k, 2 * k + 2), 16);
  return '#' + [0, 1, 2].map((k) => Math.round(channel(top[1], k) * alpha + channel(bottom[1], k) * (1 - alpha)).toString(16).padStart(2, '0')).join('').toUpperCase();
}

// The outline of a path as polygons, arcs cut into short chords. The
// engine writes absolute commands only (M, L, H, V, A, C, Z); a path with
// any other is not read, and counts as covering nothing.
function flatten(d: string): [number, number][] | null {
  const tokens = d.match(/[A-Za-z]|-?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?/g) ?? [];
  const points: [number, number][] = [];
  let k = 0;
  let command = '';
  let x = 0;
  let y = 0;
  const num = () => Number(tokens[k++]);
  while (k < tokens.length) {
    if (/[A-Za-z]/.test(tokens[k])) command = tokens[k++];
    switch (command) {
      case 'M':
      case 'L':
        x = num();
        y = num();
        break;
      case 'H':
        x = num();
        break;
      case 'V':
        y = num();
        break;
      case 'C':
        k += 4;
        x = num();
        y = num();
        break;
      case 'A': {
        const [rx, ry] = [num(), num()];
        k += 1;
        const [large, sweep] = [num(), num()];
        const [x2, y2] = [num(), num()];
        points.push(...arcChords(x, y, rx, ry, large === 1, sweep === 1, x2, y2));
        x = x2;
        y = y2;
        continue;
      }
      case 'Z':
        continue;
      default:
        return null;
    }
    points.push([x, y]);
  }
  return points.length >= 3 ? points : null;
}

// An unrotated elliptical arc from (x1, y1) to (x2, y2) as chords of at
// most 10°, by the endpoint-to-centre conversion of SVG's arc notes.
function arcChords(x1: number, y1: number, rx: number, ry: number, large: boolean, sweep: boolean, x2: number, y2: number): [number, number][] {
  if (!rx || !ry) return [[x2, y2]];
  const dx = (x1 - x2) / 2;
  const dy = (y1 - y2) / 2;
  const grow = Math.sqrt(Math.max(1, (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry)));
  rx = Math.abs(rx) * grow;
  ry = Math.abs(ry) * grow;
  const num = rx * rx * ry * ry - rx * rx * dy * dy - ry * ry * dx * dx;
  const den = rx * rx * dy * dy + ry * ry * dx * dx;
  const coef = (large === sweep ? -1 : 1) * Math.sqrt(Math.max(0, den ? num / den : 0));
  const cxp = (coef * rx * dy) / ry;
  const cyp = (-coef * ry * dx) / rx;
  const cx = cxp + (x1 + x2) / 2;
  const cy = cyp + (y1 + y2) / 2;
  const angle = (ux: number, uy: number, vx: number, vy: number) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  const start = angle(1, 0, (dx - cxp) / rx, (dy - cyp) / ry);
  let sweepAngle = angle((dx - cxp) / rx, (dy - cyp) / ry, (-dx - cxp) / rx, (-dy - cyp) / ry);
  if (!sweep && sweepAngle > 0) sweepAngle -= 2 * Math.PI;
  else if (sweep && sweepAngle < 0) sweepAngle += 2 * Math.PI;
  const steps = Math.max(2, Math.ceil(Math.abs(sweepAngle) / (Math.PI / 18)));
  return Array.from({ length: steps }, (_, i) => {
    const t = start + (sweepAngle * (i + 1)) / steps;
    return [cx + rx * Math.cos(t), cy + ry * Math.sin(t)] as [number, number];
  });
}

// Even-odd rule, as a hole in a donut ring stays out.
function inside(polygon: [number, number][], x: number, y: number): boolean {
  let hit = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const [xi, yi] = polygon[i];
    const [xj, yj] = polygon[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}
