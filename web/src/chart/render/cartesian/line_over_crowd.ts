// A line's values over a crowded row of bars. Columns narrower than a
// value leave a line's label no place beside its marker that is clear of
// their fills or wholly on one of them, so over forty bars a line kept not
// one value. Where the bars' row is crowded (its own values thinned to
// their rule), the values a line keeps however crowded (its ends and
// extremes) stand beside their marker, within a line of it, on a box of
// the background's colour over the bars, as a reference line's level
// does: read as the line's, in its colour, by its marker.
import type { RenderContext } from '../../context';
import type { Candidate, LabelRequest } from '../../labels';

// The box's room around the text, at 1280 x 720: as a level's label has on
// its box, so the glyphs stand off the bars' fills.
export const BOX_PADDING = 3;

export function boxedOverCrowdedBars(ctx: RenderContext, places: readonly Candidate[]): NonNullable<LabelRequest['further']> {
  ctx.placer.crowds.awaits();
  return () => (ctx.placer.crowds.anyCrowded
    ? places.map((k): Candidate => ({ ...onABox(ctx, k), name: `${k.name} on a box`, overFills: true }))
    : []);
}

// A line's value standing over a bar's fill: on a box of the background's
// colour, with room around its text, in place of its halo, which on a
// dark fill reads as an outline round the digits rather than as the
// line's label. Every line value over the bars looks alike this way.
export function onABox(ctx: RenderContext, k: Candidate): Candidate {
  return { ...k, background: ctx.background, halo: null, padding: ctx.px(BOX_PADDING) };
}
