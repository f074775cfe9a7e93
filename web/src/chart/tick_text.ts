// How a value axis prints its ticks. The decimals that tell ticks apart are
// those of their step in the unit the ticks are printed in: a step of 500
// on an axis in K is 0.5K, so its ticks need one decimal ("0.5K", never a
// second "1K"), and a 100 % axis prints its shares in percent. Decimals
// the caller set are used as they are.

import { formatNumber, formatShare, scaleShift, shortestDigits } from './format';
import type { NumberFormat } from './model';

// The most decimals an automatic tick takes, as many as a caller may set.
const MOST_TICK_DECIMALS = 10;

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

// The axis' format with the decimals its ticks print with.
export function tickFormat(format: NumberFormat, step: number, percent = false): NumberFormat {
  return { ...format, decimals: format.decimals ?? tickDecimals(step, percent ? -2 : scaleShift(format.scale)) };
}

// The text of each tick of an axis ticked on `step`: a 100 % axis prints
// shares (of its format, the decimals and the decimal separator), any
// other its values in its whole format.
export function tickPrinter(format: NumberFormat, step: number, percent = false): (value: number) => string {
  const ticks = tickFormat(format, step, percent);
  return percent ? (v) => formatShare(v, ticks) : (v) => formatNumber(v, ticks);
}
