// Which of style_series' drawing-family blocks the chart draws. A line
// block is drawn on a series drawn as a line, a bar block on one drawn as
// bars, an area block on one drawn as an area, a scatter block on the
// points of a scatter or bubble chart; any other is kept and named as not
// drawn.

import type { ChartDocument } from '../model';
import { seriesPlans } from '../render/cartesian/plans';

export interface StyledBlocks {
  path: string;
  index: number;
  // The rows a scatter block was written to: the rows whose points it styles.
  sets: number[];
  line?: Record<string, unknown>;
  bar?: Record<string, unknown>;
  area?: Record<string, unknown>;
  scatter?: Record<string, unknown>;
  // Whether the entry set anything besides the blocks (colour, visibility,
  // name), which is drawn wherever the series is.
  other: boolean;
}

// The rows whose points a point style named on series `index` styles: on a
// scatter chart a y row styles its own points and the x row every y row's;
// a bubble chart's one set of points is its y row, whichever of its rows is
// named. On any other chart, the series itself.
export function pointSetsOf(doc: ChartDocument, index: number): number[] {
  const rows = doc.data.series.length;
  if (doc.chartType === 'scatter') return index === 0 ? Array.from({ length: rows - 1 }, (_, k) => k + 1) : [index];
  if (doc.chartType === 'bubble') return index <= 2 && rows > 1 ? [1] : [index];
  return [index];
}

const BUBBLE_SIZE = "a bubble's size comes from the size row (series 2), not from a diameter";

const FAMILY_OF = { line: 'line', bar: 'bar', area: 'area' } as const;

// Why block `key` of an entry changes nothing drawn, or null when it is drawn.
function whyNotDrawn(doc: ChartDocument, styled: StyledBlocks, key: 'line' | 'bar' | 'area' | 'scatter', kinds: Map<number, string>): string | null {
  const t = doc.chartType;
  const name = JSON.stringify(doc.data.series[styled.index]?.name ?? '');
  const points = t === 'scatter' || t === 'bubble';
  if (key === 'scatter') {
    if (!points) return `a scatter block is drawn on scatter and bubble charts only, not on this ${t} chart`;
    const block = styled.scatter!;
    const drawnSets = styled.sets.filter((k) => k >= 1 && doc.data.series[k] && doc.data.series[k].visible !== false && doc.data.series[0]?.visible !== false && (t === 'scatter' || k === 1));
    if (!drawnSets.length) return `series ${name} draws no points on this ${t} chart`;
    // A bubble's size is its size row's value, whatever diameter is set.
    if (t === 'bubble' && block.shape === undefined) return BUBBLE_SIZE;
    return null;
  }
  if (points) return `a ${key} block is not drawn on a ${t} chart; its points take a scatter block`;
  const kind = kinds.get(styled.index);
  if (kind === undefined) return `series ${name} is not drawn`;
  if (kind !== FAMILY_OF[key]) return `series ${name} is drawn as ${kind === 'bar' ? 'bars' : `a ${kind}`} on this ${t} chart, not as ${key === 'bar' ? 'bars' : `a ${key}`}`;
  return null;
}

// The blocks of the entries that the chart does not draw, each with the
// reason, and whether anything the call set is drawn at all.
export function undrawnBlocks(doc: ChartDocument, entries: (StyledBlocks | null)[]): { notDrawn: string[]; drawn: boolean } {
  const t = doc.chartType;
  const kinds = new Map<number, string>();
  if (t !== 'pie' && t !== 'donut' && t !== 'scatter' && t !== 'bubble') for (const p of seriesPlans(doc, '#FFFFFF')) if (!kinds.has(p.index)) kinds.set(p.index, p.kind);
  const notDrawn: string[] = [];
  let drawn = false;
  for (const styled of entries) {
    if (!styled) {
      drawn = true;
      continue;
    }
    if (styled.other) drawn = true;
    for (const key of ['line', 'bar', 'area', 'scatter'] as const) {
      if (!styled[key]) continue;
      const why = pieOrWhy(doc, styled, key, kinds);
      if (why) notDrawn.push(`${styled.path}.${key}: ${why}; kept, not drawn`);
      else drawn = true;
    }
    // A shape drawn beside a diameter that is not.
    if (t === 'bubble' && styled.scatter?.diameter !== undefined && styled.scatter.shape !== undefined && !pieOrWhy(doc, styled, 'scatter', kinds)) {
      notDrawn.push(`${styled.path}.scatter.diameter: ${BUBBLE_SIZE}; kept, not drawn`);
    }
  }
  return { notDrawn, drawn };
}

function pieOrWhy(doc: ChartDocument, styled: StyledBlocks, key: 'line' | 'bar' | 'area' | 'scatter', kinds: Map<number, string>): string | null {
  const t = doc.chartType;
  if (t === 'pie' || t === 'donut') return `a ${key} block is not drawn on a ${t} chart`;
  return whyNotDrawn(doc, styled, key, kinds);
}
