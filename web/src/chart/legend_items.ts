// One legend entry as drawn: its swatch and its text, or the line that
// stands for the entries left out. The frame's legend and the legend of
// the slices a pie's labels cannot name both draw them.

import type { RenderContext } from './context';
import { lineHeight } from './measure';
import type { DashStyle } from './model';
import { box } from './scene';

export interface LegendEntry {
  key: string; // stable: series index or category index
  label: string;
  colour: string;
  shape: 'square' | 'line' | 'circle';
  dash?: DashStyle; // a line's, drawn in its swatch as on the plot
}

// An entry as laid out: its label cut to the legend's width, and its width
// with the swatch. The count of entries left out has no entry, nor swatch.
export interface LegendItem {
  e: LegendEntry | null;
  label: string;
  w: number;
}

export function drawItem(ctx: RenderContext, it: LegendItem, x: number, y: number, sw: number, gap: number): void {
  if (it.e) {
    drawEntry(ctx, it.e, it.label, x, y, sw, gap);
    return;
  }
  const node = ctx.add(ctx.textNode('legend:more', 'legendLabel', [it.label], x, y, ctx.fonts.legend, ctx.colours.legend));
  ctx.placer.obstacle(node.id, node.box);
}

function drawEntry(ctx: RenderContext, e: LegendEntry, label: string, x: number, y: number, sw: number, gap: number): void {
  const font = ctx.fonts.legend;
  const lh = lineHeight(font);
  const cy = y + lh / 2;
  if (e.shape === 'line') {
    ctx.add({ kind: 'line', id: `legend:swatch:${e.key}`, role: 'legendSwatch', x1: x, y1: cy, x2: x + sw, y2: cy, stroke: e.colour, strokeWidth: ctx.px(3), box: box(x, cy - ctx.px(1.5), sw, ctx.px(3)), ...swatchDash(e.dash, sw) });
  } else if (e.shape === 'circle') {
    ctx.add({ kind: 'circle', id: `legend:swatch:${e.key}`, role: 'legendSwatch', cx: x + sw / 2, cy, r: sw / 2, fill: e.colour, box: box(x, cy - sw / 2, sw, sw) });
  } else {
    ctx.add({ kind: 'rect', id: `legend:swatch:${e.key}`, role: 'legendSwatch', fill: e.colour, box: box(x, cy - sw / 2, sw, sw) });
  }
  const node = ctx.add(ctx.textNode(`legend:${e.key}`, 'legendLabel', [label], x + sw + gap, y, font, ctx.colours.legend));
  ctx.placer.obstacle(node.id, node.box);
}

// A dashed or dotted line's pattern fitted to its swatch, so the swatch
// starts and ends on a stroke whatever its width: two dashes and a gap, or
// four dots and three gaps. The line's own pattern, longer than the swatch,
// would show as one dash or none.
function swatchDash(dash: DashStyle | undefined, sw: number): { dash?: number[] } {
  if (dash === 'dashed') return { dash: [(sw * 3) / 8, sw / 4] };
  if (dash === 'dotted') return { dash: [sw / 10, sw / 5] };
  return {};
}
