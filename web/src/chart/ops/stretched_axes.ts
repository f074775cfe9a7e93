// check_chart: an automatic value axis stretched to hold a reference line
// far past the data, which it leaves less than a third of the plot (bars of
// 12 to 15 under a target at 150 fill its bottom tenth). The chart is drawn
// as asked; the report says what the line costs and how to keep both.

import type { ChartDocument } from '../model';
import type { Scene, SceneAxis } from '../scene';

// An axis whose data take less than this share of it.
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
    // The data fill the span of what the axis plots (bars from their
    // zero), not the rounder ends the axis would take for them: bars of 92
    // to 187 under a line at 600 fill 31% of it, though their own axis of
    // 0 to 200 is a third. Reported only where the line stretched the axis
    // to three times those own ends or more: a flat line's data fill
    // nothing of any axis, and a line that barely moves it is not what
    // leaves them small. Compared as multiples of the share, which are
    // exact where the share's product would round (200 x 3 is 600).
    const filled = drawnLength(axis, axis.dataMin, axis.dataMax);
    if (!(whole > 0) || drawnLength(axis, stretch.min, stretch.max) / STRETCHED_AXIS_SHARE > whole || !(filled / STRETCHED_AXIS_SHARE < whole)) continue;
    const share = filled / whole;
    const pins = [stretch.min !== lo ? `min ${stretch.min}` : '', stretch.max !== hi ? `max ${stretch.max}` : ''].filter(Boolean).join(', ');
    const lines = stretch.ids.map((id) => `annotation:${id}`);
    const levels = stretch.ids.map((id) => `annotation:${id} at ${doc.annotations.find((a) => a.id === id)?.value}`).join(', ');
    yield {
      kind: 'stretchedAxis', ids: [...lines, `axis:${axis.role}`],
      message: `${levels} ${lines.length > 1 ? 'stretch' : 'stretches'} the automatic ${axis.role} axis to ${lo}..${hi}, leaving the data (${axis.dataMin}..${axis.dataMax}) ${Math.round(share * 100)}% of the plot; pin the axis to the data (configure_axes ${pins}) and the line is told as not drawn, or state the target in a note`,
    };
  }
}
