// A pie with its frame: every slice is named, by its label or, where its
// label finds no place, in a legend of its own (unless the caller turned
// the legend on, when it names every slice already, or off). The legend
// takes room from the pie and so decides which labels find a place: the
// pie is laid out against the room each set of legend entries leaves,
// labels that lose their place joining the legend, until the room holds;
// only then is anything drawn, the legend first. Each round only grows the
// legend, and the legend's rows are few, so the rounds are few; the texts
// are measured once for them all.

import type { RenderContext } from '../context';
import { layoutFrame, type LegendEntry } from '../frame';
import { MAX_CANVAS } from '../model';
import type { Box } from '../scene';
import { pieLabels, planPie, unnamedLegend, type PieData, type PiePlan } from './pie';

// Whether `inner` lies within `outer`.
const within = (inner: Box, outer: Box) =>
  inner.x >= outer.x - 1e-6 && inner.y >= outer.y - 1e-6 && inner.x + inner.w <= outer.x + outer.w + 1e-6 && inner.y + inner.h <= outer.y + outer.h + 1e-6;

export function layoutPie(ctx: RenderContext, pie: PieData, legend: LegendEntry[]): void {
  const { doc } = ctx;
  const measured = pieLabels(ctx, pie);
  const naming = pie.s >= 0 && doc.dataLabels.visible && typeof doc.legend.visible !== 'boolean';
  if (!naming) {
    planPie(ctx, layoutFrame(ctx, legend), pie, measured, new Set(), doc.legend.visible === true).draw();
    return;
  }
  const named = new Set<number>();
  let plan: PiePlan | null = null;
  let past = '';
  layoutFrame(ctx, (room) => {
    let entries: LegendEntry[] = [];
    const entriesOf = (set: ReadonlySet<number>) => {
      const list = unnamedLegend(pie, measured, set);
      return doc.legend.reverseOrder ? list.reverse() : list;
    };
    let region = room.regionFor(entries);
    for (let round = 0; ; round++) {
      plan = planPie(ctx, region, pie, measured, named, true);
      if (!plan.unplaced.length) break;
      for (const c of plan.unplaced) named.add(c);
      if (round === 0) foresee(plan, named, (set) => room.regionFor(entriesOf(set)));
      entries = entriesOf(named);
      const next = room.regionFor(entries);
      // The legend leaves the pie the room it was laid out in: the labels
      // that found no place are named there and the others keep theirs.
      if (within(region, next)) break;
      region = next;
    }
    const left = room.overflow(entries);
    if (left) {
      const size = room.canvasFor(entries);
      past = size
        ? `a ${size.width} x ${size.height} canvas names every slice in its legend`
        : `no canvas up to ${MAX_CANVAS} px long names every slice in its legend`;
      ctx.note(`${left} of the ${pie.slices.length} slices are named neither by a label nor in the legend, which has no room left for them: ${past}`);
    }
    return entries;
  }, true);
  plan!.draw(named, past);
}

// The two columns beside the pie hold no more labels than twice their
// height, less a row each: a legend above or below the pie that shortens
// them leaves out the thinnest slices' labels past that. Those are named
// in the legend at once, with the room their own entries take, rather than
// found a few at a time by laying the pie out again for each; any others
// that lose their place (to their leaders) are found by laying it out.
// Columns left a row short of full also spare the layout its long search
// for rows where labels packed end to end cannot reach theirs.
function foresee(plan: PiePlan, named: Set<number>, regionFor: (set: ReadonlySet<number>) => Box): void {
  const kept = plan.outside.filter((p) => !named.has(p.c));
  // How many of the thickest fit in columns `tall` high. Columns packed
  // from end to end leave no leader room to reach its row past the rim's
  // tangent, so a row of each is kept free.
  const row = Math.max(0, ...kept.map((p) => p.h));
  const fitting = (tall: number) => {
    let used = 0;
    let k = 0;
    while (k < kept.length && used + kept[k].h <= 2 * (tall - row)) used += kept[k++].h;
    return k;
  };
  let count = kept.length;
  for (;;) {
    const set = new Set([...named, ...kept.slice(count).map((p) => p.c)]);
    const next = fitting(regionFor(set).h);
    if (next >= count) break;
    count = next;
  }
  for (const p of kept.slice(count)) named.add(p.c);
}
