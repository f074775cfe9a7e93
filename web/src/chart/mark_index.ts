// The marks a data label may touch only if they are its own: bars and
// segments, points and bubbles, and the axis lines. A uniform grid files
// them so that a label is measured against its neighbours only, never
// against every mark. The placer asks it whether a candidate position sits
// over another mark or an axis line, or nearer to another mark than to the
// label's own; check_chart asks the same of a drawn scene.

import type { Box, SceneNode } from './scene';

export interface Mark {
  id: string;
  box: Box;
  circle?: { cx: number; cy: number; r: number };
  barrier: boolean; // an axis line: never crossed, but no label's own
  category?: number;
  series?: number;
}

// What a label stands for: its category, and its series unless it speaks for
// the whole column (a total, a mekko header).
export interface MarkOwner { category?: number; series?: number }

const CELL = 64;
// How far around a label its neighbours are looked for: a mark farther than
// this is not "nearer" in any way a reader would notice.
const REACH = 48;

export function isMarkNode(n: SceneNode): boolean {
  return n.role === 'segment' || n.role === 'point' || n.role === 'axisLine';
}

export class MarkIndex {
  private readonly cells = new Map<number, Mark[]>();
  private readonly byCategory = new Map<number, Mark[]>();
  private readonly wide: Mark[] = [];

  static fromScene(nodes: SceneNode[]): MarkIndex {
    const index = new MarkIndex();
    for (const n of nodes) {
      if (!isMarkNode(n)) continue;
      const barrier = n.role === 'axisLine';
      // A line's stroke, not a zero-width box: a label crossing it touches it.
      const stroke = n.kind === 'line' ? Math.max(1, n.strokeWidth) / 2 : 0;
      if (n.kind === 'line' && n.strokeWidth === 0) continue;
      const b = { x: n.box.x - stroke, y: n.box.y - stroke, w: n.box.w + 2 * stroke, h: n.box.h + 2 * stroke };
      index.add({
        id: n.id, box: b, barrier, category: barrier ? undefined : n.data?.category, series: barrier ? undefined : n.data?.series,
        circle: n.kind === 'circle' ? { cx: n.cx, cy: n.cy, r: n.r } : undefined,
      });
    }
    return index;
  }

  add(m: Mark): void {
    if (m.category !== undefined) {
      const list = this.byCategory.get(m.category);
      if (list) list.push(m);
      else this.byCategory.set(m.category, [m]);
    }
    const x0 = Math.floor(m.box.x / CELL);
    const x1 = Math.floor((m.box.x + m.box.w) / CELL);
    const y0 = Math.floor(m.box.y / CELL);
    const y1 = Math.floor((m.box.y + m.box.h) / CELL);
    if (![x0, x1, y0, y1].every(Number.isFinite) || (x1 - x0 + 1) * (y1 - y0 + 1) > 400) {
      this.wide.push(m);
      return;
    }
    for (let cy = y0; cy <= y1; cy++) for (let cx = x0; cx <= x1; cx++) {
      const key = ((cy & 0xffff) << 16) | (cx & 0xffff);
      const list = this.cells.get(key);
      if (list) list.push(m);
      else this.cells.set(key, [m]);
    }
  }

  own(owner: MarkOwner): Mark[] {
    if (owner.category === undefined) return [];
    return (this.byCategory.get(owner.category) ?? []).filter((m) => owner.series === undefined || m.series === owner.series);
  }

  // Why a label at `b` would be read against the wrong mark, or null when it
  // reads true: it covers another mark or an axis line, or another mark is
  // nearer to it than the nearest of its own.
  clash(b: Box, owner: MarkOwner): { mark: string; reason: string } | null {
    const own = this.own(owner);
    const ownDistance = own.length ? Math.min(...own.map((m) => distance(b, m))) : Infinity;
    const reach = Math.min(ownDistance, REACH);
    const seen = new Set<Mark>();
    let found: { mark: string; reason: string } | null = null;
    const consider = (m: Mark) => {
      if (found || seen.has(m) || own.includes(m)) return;
      seen.add(m);
      const d = distance(b, m);
      if (d <= 0) found = { mark: m.id, reason: `overlaps ${m.id}` };
      else if (!m.barrier && d < ownDistance - 0.5) found = { mark: m.id, reason: `is nearer to ${m.id} than to its own mark` };
    };
    for (const m of this.wide) consider(m);
    const x0 = Math.floor((b.x - reach) / CELL);
    const x1 = Math.floor((b.x + b.w + reach) / CELL);
    const y0 = Math.floor((b.y - reach) / CELL);
    const y1 = Math.floor((b.y + b.h + reach) / CELL);
    if (![x0, x1, y0, y1].every(Number.isFinite)) return found;
    for (let cy = y0; cy <= y1 && !found; cy++) for (let cx = x0; cx <= x1 && !found; cx++) {
      for (const m of this.cells.get(((cy & 0xffff) << 16) | (cx & 0xffff)) ?? []) consider(m);
    }
    return found;
  }
}

// The gap between a label's box and a mark: zero or less when they meet
// (a circle by its outline, anything else by its box). Touching edges do
// not count as meeting.
function distance(b: Box, m: Mark): number {
  if (m.circle) {
    const { cx, cy, r } = m.circle;
    const dx = Math.max(b.x - cx, 0, cx - (b.x + b.w));
    const dy = Math.max(b.y - cy, 0, cy - (b.y + b.h));
    return Math.hypot(dx, dy) - r + 0.5;
  }
  const dx = Math.max(m.box.x - (b.x + b.w), 0, b.x - (m.box.x + m.box.w));
  const dy = Math.max(m.box.y - (b.y + b.h), 0, b.y - (m.box.y + m.box.h));
  if (dx === 0 && dy === 0) {
    // Inside each other's box: how deep, so that an edge shared to half a
    // pixel still reads as touching, not covering.
    const depth = Math.min(b.x + b.w - m.box.x, m.box.x + m.box.w - b.x, b.y + b.h - m.box.y, m.box.y + m.box.h - b.y);
    return depth <= 0.5 ? 0.01 : -depth;
  }
  return Math.hypot(dx, dy);
}
