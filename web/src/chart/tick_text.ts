// How a value axis prints its ticks. The decimals that tell ticks apart are
// those of their step in the unit the ticks are printed in: a step of 500
// on an axis in K is 0.5K, so its ticks need one decimal ("0.5K", never a
// second "1K"), and a 100 % axis prints its shares in percent. Decimals
// the caller set are used while they can show the step; an axis whose step
// they cannot show (a tick interval the caller set too, or a span too
// short for a step of one printed unit) prints the decimals it needs.

import { formatNumber, formatShare, ownDecimals, scaleShift, shortestDigits } from './format';
import type { NumberFormat } from './model';

// The most decimals an automatic tick takes, as many as a caller may set.
const MOST_TICK_DECIMALS = 10;

// The places the printed point moves left: the scale's, or -2 for shares
// printed in percent.
export const printShift = (format: NumberFormat, percent = false): number => (percent ? -2 : scaleShift(format.scale));

// The places after the point of `step` once its point is moved `shift`
// places left (3 for K, -2 for a share printed in percent): every tick is
// a whole multiple of the step, so at these decimals each reads back as
// itself. Worked out on the step's shortest decimal, so a step of 0.25
// takes two places and a step of 1/3 sent as 0.3333 takes four.
export function tickDecimals(step: number, shift = 0): number {
  if (!(step > 0) || !Number.isFinite(step)) return 0;
  const { exp } = shortestDigits(step);
  return Math.min(MOST_TICK_DECIMALS, Math.max(0, shift - exp));
}

// The least step the caller's decimals can show: one unit of the last
// printed digit, in data values (1,000 for K at no decimals, 0.01 for a
// whole percent); 0 when the decimals are the axis' own to choose. Every
// step of 1, 2 or 5 times a power of ten at least this large is a whole
// number of it, as it is a power of ten itself.
export function leastShownStep(format: NumberFormat, percent = false): number {
  return format.decimals === null ? 0 : Number(`1e${printShift(format, percent) - format.decimals}`);
}

// The axis' format with the decimals its ticks print with: the caller's
// when they show the step, else those the step needs.
export function tickFormat(format: NumberFormat, step: number, percent = false): NumberFormat {
  const needed = tickDecimals(step, printShift(format, percent));
  return { ...format, decimals: format.decimals === null || format.decimals < needed ? needed : format.decimals };
}

// Whether the axis prints more decimals than the caller set, and how many.
export function tickDecimalsRaised(format: NumberFormat, step: number, percent = false): number | null {
  const printed = tickFormat(format, step, percent).decimals;
  return format.decimals !== null && printed !== null && printed > format.decimals ? printed : null;
}

// The text of each tick of an axis ticked on `step`: a 100 % axis prints
// shares (of its format, the decimals and the decimal separator), any
// other its values in its whole format.
export function tickPrinter(format: NumberFormat, step: number, percent = false): (value: number) => string {
  const ticks = tickFormat(format, step, percent);
  return percent ? (v) => formatShare(v, ticks) : (v) => formatNumber(v, ticks);
}

// A reference line's level beside the ticks: at the ticks' decimals, so
// "2.0K" and "2.5K" read alike over ticks of "2.0K", or at more where its
// value needs them to read as sent (a level of 2,250 over them is
// "2.25K"). Decimals the caller set are used as the ticks use them.
export function levelFormat(format: NumberFormat, step: number, value: number): NumberFormat {
  const ticks = tickFormat(format, step);
  if (format.decimals !== null) return ticks;
  return { ...ticks, decimals: Math.max(ticks.decimals ?? 0, ownDecimals(value, format)) };
}

// What an axis whose step the caller's decimals cannot show says: the
// decimals it prints instead, and why, so the client can choose a step
// or decimals of its own. Null when it prints the caller's.
export function raisedDecimalsNote(role: string, format: NumberFormat, step: number, percent = false, intervalSet = false): string | null {
  const printed = tickDecimalsRaised(format, step, percent);
  if (printed === null || format.decimals === null) return null;
  const asked = format.decimals;
  const stepText = percent ? formatShare(step, tickFormat(format, step, true)) : formatNumber(step, tickFormat(format, step));
  const least = leastShownStep(format, percent);
  const leastText = percent ? formatShare(least, { ...format, decimals: asked }) : formatNumber(least, format);
  const why = intervalSet ? `the tickInterval set is ${stepText}` : `ticks ${leastText} apart would leave it fewer than three`;
  return `the ${role} axis prints its ticks with ${printed} decimal${printed === 1 ? '' : 's'} where ${asked} ${asked === 1 ? 'is' : 'are'} set: at ${asked}, ticks ${stepText} apart would print alike, and ${why}`;
}
