// check_chart: an automatic value axis stretched to hold a reference line
// far past the data, which it leaves less than a third of the plot (bars of
// 12 to 15 under a target at 150 fill its bottom tenth). The chart is drawn
// as asked; the report says what the line costs and how to keep both.

import type { ChartDocument } from '../model';
import type { Scene, SceneAxis } from '../scene';

// An axis whose data alone would take less than this share of it.
export const STRETCHED_AXIS_SHARE = 1 / 3;

interface Issue { kind: string; ids: string[]; message: string }

// The length of lo..hi on the axis as drawn: the intervals it skips are
// taken out.
function drawnLength(axis: SceneAxis, lo: number, hi: number): number {
  let length = hi - lo;
  for (const cut of axis.breaks ?? []) length -= Math.max(0, Math.min(hi, cut.end) - Math.max(lo, cut.start));
  return length;
}

export function* stretchedAxes(doc: ChartDocument, scene: Scene): Generator<Issue> {
  for (const axis of scene.axes ?? []) {
    const stretch = axis.lineStretch;
    if (!stretch || axis.kind !== 'value' || axis.min === undefined || axis.max === undefined || axis.dataMin === null || axis.dataMax === null) continue;
    const [lo, hi] = [Math.min(axis.min, axis.max), Math.max(axis.min, axis.max)];
    const whole = drawnLength(axis, lo, hi);
    // The ends the data alone would take hold the data: their share of
    // the axis is the most the data can fill of it.
    if (!(whole > 0) || drawnLength(axis, stretch.min, stretch.max) >= whole * STRETCHED_AXIS_SHARE) continue;
    const share = drawnLength(axis, axis.dataMin, axis.dataMax) / whole;
    const pins = [stretch.min !== lo ? `min ${stretch.min}` : '', stretch.max !== hi ? `max ${stretch.max}` : ''].filter(Boolean).join(', ');
    const lines = stretch.ids.map((id) => `annotation:${id}`);
    const levels = stretch.ids.map((id) => `annotation:${id} at ${doc.annotations.find((a) => a.id === id)?.value}`).join(', ');
    yield {
      kind: 'stretchedAxis', ids: [...lines, `axis:${axis.role}`],
      message: `${levels} ${lines.length > 1 ? 'stretch' : 'stretches'} the automatic ${axis.role} axis to ${lo}..${hi}, leaving the data (${axis.dataMin}..${axis.dataMax}) ${Math.round(share * 100)}% of the plot; pin the axis to the data (configure_axes ${pins}) and the line is told as not drawn, or state the target in a note`,
    };
  }
}
