// Figures read against the wrong side of a line: a stack's total or a bar's
// value drawn past a line on its own axis from its number ("37.3" above
// the revenue line at 40.2 reads as more than the revenue), or a total
// drawn on the line, where it reads as the line's value. A bar's value
// over a line on its halo is read as the bar's (it is not reported); a
// stacked part's value stands inside its part, not at its level.

import type { ChartDocument } from '../model';
import { seriesPlans } from '../render/cartesian/plans';
import { sideOfLine } from '../line_side';
import { polylineOf, type Segment } from '../segments';
import type { Scene, TextNode } from '../scene';
import { headOf } from '../text_cut';

type Issue = { kind: string; ids: string[]; message: string };

const STACKED = new Set(['stackedBar', 'stackedBar100', 'mekko', 'barMekko', 'waterfall']);

export function figuresPastLines(doc: ChartDocument, scene: Scene, texts: readonly TextNode[]): Issue[] {
  const plans = seriesPlans(doc, '#FFFFFF');
  const own = new Set(plans.filter((p) => p.kind === 'line' && !p.secondary).map((p) => p.index));
  const bars = new Set(plans.filter((p) => p.kind === 'bar').map((p) => p.index));
  const axis = scene.axes?.find((a) => a.role === 'primaryRange');
  if (!own.size || !axis || axis.pixelMin === undefined || axis.pixelMax === undefined || axis.min === undefined || axis.max === undefined) return [];
  // Which way larger values run on the canvas.
  const up = Math.sign((axis.pixelMax - axis.pixelMin) * (axis.max - axis.min));
  if (!up) return [];
  const horizontal = doc.layout.orientation === 'horizontal';
  const stacked = STACKED.has(doc.chartType) || (doc.chartType === 'combo' && doc.setup.combo.barLayout === 'stacked');
  const lines: { id: string; series: number; segs: Segment[]; half: number }[] = [];
  for (const n of scene.nodes) {
    if (n.kind !== 'path' || n.role !== 'line' || n.data?.series === undefined || !own.has(n.data.series)) continue;
    lines.push({ id: n.id, series: n.data.series, segs: polylineOf(n.d), half: (n.strokeWidth ?? 1) / 2 });
  }
  const levels = new Map<string, number>();
  for (const n of scene.nodes) {
    if (n.role === 'point' && n.data?.category !== undefined && n.data.series !== undefined && n.data.value !== undefined) levels.set(`${n.data.category}:${n.data.series}`, n.data.value);
  }
  const found: Issue[] = [];
  for (const t of texts) {
    const total = t.role === 'total';
    const barValue = t.role === 'dataLabel' && !stacked && t.data?.series !== undefined && bars.has(t.data.series);
    if ((!total && !barValue) || t.data?.category === undefined || t.data.value === undefined) continue;
    const c = t.data.category;
    const value = t.data.value;
    for (const line of lines) {
      const side = sideOfLine(line.segs, t.box, horizontal, line.half);
      if (side === 'on') {
        if (total) found.push({ kind: 'pastLine', ids: [t.id, line.id], message: `${t.id} ${JSON.stringify(headOf(t.text, 60))} stands on ${line.id}, where it reads as the line's value` });
        continue;
      }
      const level = levels.get(`${c}:${line.series}`);
      if (!side || level === undefined || level === value) continue;
      const larger = up > 0 ? 'after' : 'before';
      const wanted = value > level ? larger : larger === 'after' ? 'before' : 'after';
      if (side === wanted) continue;
      found.push({
        kind: 'pastLine', ids: [t.id, line.id],
        message: `${t.id} ${JSON.stringify(headOf(t.text, 60))} stands past ${line.id} from its number: ${value} is ${value > level ? 'more' : 'less'} than the line's ${level} there`,
      });
    }
  }
  return found;
}
