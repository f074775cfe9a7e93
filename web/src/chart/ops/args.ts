// Argument checks shared by the chart operations. The page never trusts that
// the adapter checked a request against the tool's schema: every field is
// checked here again and a refusal names the field.

import { normaliseColour } from '../model';

export class OpArgumentError extends Error {}

// A request that would leave the document as it was. Its text carries the
// phrases the batch runner reads as "skipped", which real errors never use.
export class NoChangeError extends Error {}

export type Args = Record<string, unknown>;

export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function fail(message: string): never {
  throw new OpArgumentError(message);
}

// The request's arguments as an object; chart_ref is the route's business.
export function argsObject(op: string, value: unknown, allowed: readonly string[]): Args {
  if (value === undefined || value === null) return {};
  if (!isObject(value)) fail(`${op} arguments must be an object`);
  for (const key of Object.keys(value)) {
    if (key === 'chart_ref') continue;
    if (!allowed.includes(key)) fail(`${key} is not a known field of ${op}`);
  }
  return value;
}

export function optString(args: Args, key: string, path = key): string | undefined {
  const v = args[key];
  if (v === undefined) return undefined;
  if (typeof v !== 'string') fail(`${path} must be a string`);
  return v;
}

export function optBool(args: Args, key: string, path = key): boolean | undefined {
  const v = args[key];
  if (v === undefined) return undefined;
  if (typeof v !== 'boolean') fail(`${path} must be true or false`);
  return v;
}

export function optNumber(args: Args, key: string, opts: { min?: number; max?: number; integer?: boolean; nullable?: boolean } = {}, path = key): number | null | undefined {
  const v = args[key];
  if (v === undefined) return undefined;
  if (v === null && opts.nullable) return null;
  if (typeof v !== 'number' || !Number.isFinite(v)) fail(`${path} must be a number${opts.nullable ? ' or null' : ''}`);
  if (opts.integer && !Number.isInteger(v)) fail(`${path} must be a whole number`);
  if (opts.min !== undefined && v < opts.min) fail(`${path} must be at least ${opts.min}`);
  if (opts.max !== undefined && v > opts.max) fail(`${path} must be at most ${opts.max}`);
  return v;
}

export function optEnum<T extends string>(args: Args, key: string, values: readonly T[], path = key): T | undefined {
  const v = args[key];
  if (v === undefined) return undefined;
  if (typeof v !== 'string' || !values.includes(v as T)) fail(`${path} must be one of ${values.join(', ')}`);
  return v as T;
}

export function optColour(args: Args, key: string, path = key): string | undefined {
  const v = args[key];
  if (v === undefined) return undefined;
  const c = normaliseColour(v);
  if (!c) fail(`${path} is not a colour: ${JSON.stringify(v)}`);
  return c;
}

export function optStringArray(args: Args, key: string, path = key): string[] | undefined {
  const v = args[key];
  if (v === undefined) return undefined;
  if (!Array.isArray(v)) fail(`${path} must be an array`);
  v.forEach((item, i) => {
    if (typeof item !== 'string') fail(`${path}[${i}] must be a string`);
  });
  return v as string[];
}

// A series or category named by its name or its index.
export function resolveIndex(names: string[], ref: unknown, path: string, what: 'series' | 'category'): number {
  const plural = what === 'series' ? 'series' : 'categories';
  if (typeof ref === 'number') {
    if (!Number.isInteger(ref) || ref < 0) fail(`${path} must be a whole number of at least 0`);
    if (ref >= names.length) fail(`${path} ${ref} is out of range: the chart has ${names.length} ${plural}`);
    return ref;
  }
  if (typeof ref === 'string') {
    let index = names.indexOf(ref);
    if (index < 0) index = names.findIndex((n) => n.trim().toLowerCase() === ref.trim().toLowerCase());
    if (index < 0) fail(`${path} ${JSON.stringify(ref)} names no ${what}; known: ${names.map((n) => JSON.stringify(n)).join(', ')}`);
    return index;
  }
  fail(`${path} must be a name or an index`);
}

export function requireAny(op: string, args: Args, fields: readonly string[]): void {
  if (!fields.some((f) => args[f] !== undefined))
    throw new NoChangeError(`${op} requires at least one of: ${fields.join(', ')}`);
}
