// Label placement. Every data label, total and annotation label asks for a
// place with candidate positions in order of preference; labels are placed
// by priority (totals before highlights before the rest), each taking its
// first candidate that stays inside its bounds and clear of everything
// placed before and of the fixed text around the plot. A label that finds no
// candidate is tried once more at a smaller size (never below the minimum),
// and is otherwise hidden; the scene records which candidate won or why the
// label is hidden.

import type { RenderContext } from './context';
import { baselineOffset, lineHeight, type FontSpec } from './measure';
import { box, contains, overlaps, type Box, type Role, type TextNode } from './scene';

export interface Candidate {
  name: string; // "inside", "above", "below", "right", "left", "outside", ...
  // The anchor point and how the text hangs off it.
  x: number;
  y: number;
  align: 'start' | 'middle' | 'end';
  valign: 'top' | 'middle' | 'bottom';
  within?: Box; // the label must stay inside this box (a segment for "inside")
  color?: string;
  halo?: string | null; // null: no halo here even if the label has one
  leader?: { x1: number; y1: number; x2: number; y2: number; x3?: number; y3?: number };
}

export interface LabelRequest {
  id: string;
  role: Role;
  text: string;
  font: FontSpec;
  color: string;
  priority: number;
  candidates: Candidate[];
  halo?: string;
  background?: string;
  padding?: number; // around the text when it has a background
  minSize?: number;
  data?: TextNode['data'];
}

const GAP = 1;

// A uniform grid over the boxes placed so far, so that a label is checked
// only against its neighbours: with thousands of labels (a long line chart)
// checking every placed box made placement quadratic. `first` answers the
// box that was added earliest among those that overlap, exactly as a scan in
// order would, so placements do not depend on the index.
export class BoxGrid {
  private readonly cells = new Map<number, number[]>();
  private readonly items: { id: string; box: Box }[] = [];
  // Boxes too large (or not finite) to file under cells: checked every time.
  private readonly wide: number[] = [];

  constructor(private readonly cell = 48) {}

  add(id: string, b: Box): void {
    const index = this.items.length;
    this.items.push({ id, box: b });
    const span = this.span(b, 0);
    if (!span) {
      this.wide.push(index);
      return;
    }
    for (let cy = span.y0; cy <= span.y1; cy++) {
      for (let cx = span.x0; cx <= span.x1; cx++) {
        const key = this.key(cx, cy);
        const list = this.cells.get(key);
        if (list) list.push(index);
        else this.cells.set(key, [index]);
      }
    }
  }

  first(b: Box, gap: number): { id: string; box: Box } | undefined {
    let best = -1;
    const consider = (index: number) => {
      if ((best === -1 || index < best) && overlaps(this.items[index].box, b, gap)) best = index;
    };
    for (const index of this.wide) consider(index);
    const span = this.span(b, gap);
    if (!span) {
      for (let index = 0; index < this.items.length && (best === -1 || index < best); index++) consider(index);
    } else {
      for (let cy = span.y0; cy <= span.y1; cy++) {
        for (let cx = span.x0; cx <= span.x1; cx++) {
          const list = this.cells.get(this.key(cx, cy));
          if (list) for (const index of list) consider(index);
        }
      }
    }
    return best === -1 ? undefined : this.items[best];
  }

  // The cells a box (grown by `gap`) touches, or null when it is not finite
  // or would cover too many cells to be worth filing.
  private span(b: Box, gap: number): { x0: number; y0: number; x1: number; y1: number } | null {
    const x0 = Math.floor((b.x - gap) / this.cell);
    const y0 = Math.floor((b.y - gap) / this.cell);
    const x1 = Math.floor((b.x + b.w + gap) / this.cell);
    const y1 = Math.floor((b.y + b.h + gap) / this.cell);
    if (![x0, y0, x1, y1].every(Number.isFinite)) return null;
    if (x1 < x0 || y1 < y0 || (x1 - x0 + 1) * (y1 - y0 + 1) > 256) return null;
    return { x0, y0, x1, y1 };
  }

  private key(cx: number, cy: number): number {
    // Cells far outside any canvas share keys; the overlap test decides.
    return ((cy & 0xffff) << 16) | (cx & 0xffff);
  }
}

export class LabelPlacer {
  private requests: LabelRequest[] = [];
  private obstacles: { id: string; box: Box }[] = [];
  private order = 0;

  constructor(private readonly ctx: RenderContext) {}

  request(r: LabelRequest): void {
    this.requests.push({ ...r, priority: r.priority - this.order++ * 1e-6 });
  }

  // Fixed text (axis labels, titles, legend) that labels must keep clear of.
  obstacle(id: string, b: Box): void {
    this.obstacles.push({ id, box: b });
  }

  private boxFor(c: Candidate, w: number, h: number, pad: number): Box {
    const W = w + 2 * pad;
    const H = h + 2 * pad;
    const x = c.align === 'start' ? c.x : c.align === 'middle' ? c.x - W / 2 : c.x - W;
    const y = c.valign === 'top' ? c.y : c.valign === 'middle' ? c.y - H / 2 : c.y - H;
    return box(x, y, W, H);
  }

  placeAll(bounds: Box): void {
    const placed = new BoxGrid();
    const fixed = new BoxGrid();
    for (const o of this.obstacles) fixed.add(o.id, o.box);
    const sorted = [...this.requests].sort((a, b) => b.priority - a.priority);
    for (const r of sorted) {
      const tried: { candidate: string; result: string }[] = [];
      const lines = r.text.split('\n');
      const sizes = [r.font.size];
      const min = r.minSize ?? r.font.size;
      if (min < r.font.size) sizes.push(Math.max(min, r.font.size * 0.85));
      let done = false;
      for (const size of sizes) {
        const font = { ...r.font, size };
        const w = Math.max(...lines.map((l) => this.ctx.width(l, font)));
        const h = lineHeight(font) * lines.length;
        const pad = r.padding ?? 0;
        for (const c of r.candidates) {
          const b = this.boxFor(c, w, h, pad);
          const label = size < r.font.size ? `${c.name}@${Math.round(size * 10) / 10}px` : c.name;
          if (c.within && !contains(c.within, b)) {
            tried.push({ candidate: label, result: 'does not fit inside its mark' });
            continue;
          }
          if (!contains(bounds, b)) {
            tried.push({ candidate: label, result: 'would be clipped by the canvas edge' });
            continue;
          }
          const hit = placed.first(b, GAP) ?? fixed.first(b, GAP);
          if (hit) {
            tried.push({ candidate: label, result: `overlaps ${hit.id}` });
            continue;
          }
          tried.push({ candidate: label, result: 'placed' });
          placed.add(r.id, b);
          this.emit(r, c, font, b, pad, lines);
          this.ctx.scene.labels.push({
            id: r.id, text: r.text, placed: true, candidate: c.name,
            reason: size < r.font.size ? `placed ${c.name} at a smaller size` : `placed ${c.name}`,
            tried, fontSize: size,
          });
          done = true;
          break;
        }
        if (done) break;
      }
      if (!done) {
        const last = tried[tried.length - 1]?.result ?? 'no candidate position';
        this.ctx.scene.labels.push({
          id: r.id, text: r.text, placed: false, candidate: null,
          reason: `hidden: ${last}`, tried, fontSize: r.font.size,
        });
      }
    }
    this.requests = [];
  }

  private emit(r: LabelRequest, c: Candidate, font: FontSpec, b: Box, pad: number, lines: string[]): void {
    if (c.leader) {
      const l = c.leader;
      const d = `M${l.x1},${l.y1}L${l.x2},${l.y2}` + (l.x3 !== undefined ? `L${l.x3},${l.y3}` : '');
      this.ctx.add({
        kind: 'path', id: `leader:${r.id}`, role: 'leader', d, fill: 'none', stroke: this.ctx.ink('#595959', 3),
        strokeWidth: Math.max(1, this.ctx.s), box: box(Math.min(l.x1, l.x3 ?? l.x2), Math.min(l.y1, l.y2), Math.abs((l.x3 ?? l.x2) - l.x1), Math.abs(l.y2 - l.y1)),
      });
    }
    const lh = lineHeight(font);
    const anchorX = c.align === 'start' ? b.x + pad : c.align === 'middle' ? b.x + b.w / 2 : b.x + b.w - pad;
    const node: TextNode = {
      kind: 'text', id: r.id, role: r.role, font, color: c.color ?? r.color, anchor: c.align, box: b,
      lines: lines.map((text, i) => ({ text, x: anchorX, baseline: b.y + pad + i * lh + baselineOffset(font) })),
      text: r.text, halo: c.halo === null ? undefined : c.halo ?? r.halo, background: r.background, data: r.data,
    };
    this.ctx.add(node);
  }
}
