// The least and greatest of a list, as Math.min and Math.max give them (NaN
// when any value is NaN, Infinity and -Infinity for none), in a loop:
// spreading a list into those calls passes every value on the stack, which
// a chart of some tens of thousands of values overflows. Indexed: an
// iterator may make an object for every value before the loop is compiled.

export function minOf(values: readonly number[], from = Infinity): number {
  let out = from;
  for (let i = 0; i < values.length; i++) out = Math.min(out, values[i]);
  return out;
}

export function maxOf(values: readonly number[], from = -Infinity): number {
  let out = from;
  for (let i = 0; i < values.length; i++) out = Math.max(out, values[i]);
  return out;
}
