// The least and greatest of a list, as Math.min and Math.max give them (NaN
// when any value is NaN, Infinity and -Infinity for none), in a loop:
// spreading a list into those calls passes every value on the stack, which
// a chart of some tens of thousands of values overflows.

export function minOf(values: readonly number[], from = Infinity): number {
  let out = from;
  for (const v of values) out = Math.min(out, v);
  return out;
}

export function maxOf(values: readonly number[], from = -Infinity): number {
  let out = from;
  for (const v of values) out = Math.max(out, v);
  return out;
}
