// A stack's total against the lines read on its own axis. A reader compares
// the total with the line beside it: standing past a line whose value is
// larger, "37.3" reads as more than the revenue line's 40.2; standing on
// the line, it reads as the line's value. So a total keeps to the side of
// each such line that its number is on, never on the line; where the
// room between its stack's end and a line just past it cannot hold it, it
// stands inside its stack at that end (clear of its part's own value).

import { normaliseColour } from '../../model';
import { textOn } from '../../context';
import { lineSegments, sideOfLine } from '../../line_side';
import { textBlockSize, type Candidate, type ValueSpot } from '../../labels';
import { box, type Box } from '../../scene';
import type { Segment } from '../../segments';
import type { Geometry } from './geometry';
import { labelFont } from './label_text';
import { endPart } from './total_room';

interface SideLine { index: number; pts: Geometry['lines'][number]['pts']; segs: Segment[]; halfStroke: number }

export interface TotalSides {
  // Why the total of column `c`, whose stack ends at pixel `end`, may not
  // stand at a box: on a line, or past a line from its number. Undefined
  // where no line on its axis is drawn.
  refusal(c: number, end: number): ((b: Box) => string | null) | undefined;
  // Whether a line on its axis stands past the stack's end in column `c`
  // (`out`: the way the stack runs on the canvas).
  linePast(c: number, end: number, out: number): boolean;
}

export function totalSides(g: Geometry): TotalSides {
  const { ctx, horizontal } = g;
  const lines: SideLine[] = g.lines
    .filter((line) => !line.plan.secondary)
    .map((line) => {
      const width = ctx.doc.data.series[line.plan.index]?.line?.width ?? ctx.px(3);
      return { index: line.plan.index, pts: line.pts, segs: lineSegments(line.pts), halfStroke: width / 2 };
    });
  const levelAt = (line: SideLine, c: number) => {
    const q = line.pts[c];
    return q ? q[horizontal ? 0 : 1] : null;
  };
  return {
    refusal(c, end) {
      if (!lines.length) return undefined;
      // The side of each line the total's number is on, where the line has
      // a point in its column.
      const needs = lines.map((line) => {
        const level = levelAt(line, c);
        return level === null || Math.abs(level - end) < 0.5 ? null : end < level ? 'before' : 'after';
      });
      return (b) => {
        for (let i = 0; i < lines.length; i++) {
          const line = lines[i];
          const side = sideOfLine(line.segs, b, horizontal, line.halfStroke);
          if (side === 'on') return `would stand on line:${line.index}, read as its value`;
          if (side && needs[i] && side !== needs[i]) return `would stand past the value of point:${c}:${line.index}`;
        }
        return null;
      };
    },
    linePast(c, end, out) {
      return lines.some((line) => {
        const level = levelAt(line, c);
        return level !== null && (level - end) * out > 0.5;
      });
    },
  };
}

// The total's place inside its stack at the end, on the fill of the part
// there. A part's value never gives way to its total: the place is offered
// only where the part holds both, the total at its end and the part's
// value at the other end (where a line's value or level may send it); on a
// chart where the part's value has only the centre, the total keeps off it.
export function insideEnd(g: Geometry, c: number, end: number, out: number, pad: number, total: { w: number; h: number }): { candidate: Candidate; spot?: ValueSpot } | null {
  const { ctx, horizontal } = g;
  const part = endPart(g, c, end);
  if (!part) return null;
  const a = g.v(part.v0);
  const z = g.v(part.v1);
  const rect = horizontal ? box(Math.min(a, z), part.u0, Math.abs(z - a), part.u1 - part.u0) : box(part.u0, Math.min(a, z), part.u1 - part.u0, Math.abs(z - a));
  const inner = box(rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2);
  // The caller's colour for totals wins; else the ink that reads on the fill.
  const color = normaliseColour(ctx.doc.style.totals.fontColor) ?? textOn(part.fill);
  const uc = (part.u0 + part.u1) / 2;
  const at = end - out * pad;
  const candidate: Candidate = horizontal
    ? { name: 'inside-end', x: at, y: uc, align: out > 0 ? 'end' : 'start', valign: 'middle', within: inner, color, halo: null }
    : { name: 'inside-end', x: uc, y: at, align: 'middle', valign: out < 0 ? 'top' : 'bottom', within: inner, color, halo: null };
  if (!ctx.doc.dataLabels.visible || !part.label) return { candidate };
  const value = textBlockSize(ctx, part.label.split('\n'), labelFont(ctx));
  const length = horizontal ? rect.w : rect.h;
  const need = horizontal ? total.w + value.w + ctx.px(8) : total.h + value.h + ctx.px(4);
  if (length - pad < need) return null;
  // Parts whose values have places at either end: those a labelled line or
  // a reference line crosses (bars.ts).
  const ends = g.lines.some((line) => line.labels?.size) || ctx.doc.annotations.some((k) => k.kind === 'horizontalLine');
  if (ends) return { candidate };
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  return { candidate, spot: { box: box(cx - value.w / 2, cy - value.h / 2, value.w, value.h), mark: `seg:${c}:${part.s}` } };
}
