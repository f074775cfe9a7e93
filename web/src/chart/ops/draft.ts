// A mutation edits a draft of the document rather than a copy of all of it:
// reads go through to the document, and the first write to an object or an
// array copies that one alone (its parents are rebuilt when the draft is
// finished, the rest is shared with the document it came from). A step of a
// long run on a chart of 200,000 values then costs what it changes, and what
// it changed is known member by member: what the registry compares and
// checks, and what the history keeps of the step.
//
// Every object or array the mutation reaches through the draft is itself a
// draft, so nothing it writes can reach the document it started from.

import { opWork } from '../work';

export type DocumentPath = (string | number)[];

// One member a step changed: its path from the document's root and its new
// value, or `removed` for a member the step deleted. An array whose items
// moved or whose length changed is one change, the whole array.
export interface MemberChange {
  path: DocumentPath;
  value?: unknown;
  removed?: true;
}

type Container = Record<string, unknown> | unknown[];

interface DraftState {
  base: Container;
  // The draft's own shallow copy, made at its first write; its object
  // members are drafts (or new values the mutation made).
  copy: Container | null;
  // Drafts of members read before the copy was made.
  children: Map<string, object>;
}

const STATE = Symbol('draft state');

const isContainer = (value: unknown): value is Container => typeof value === 'object' && value !== null;
const hasOwn = (value: object, key: PropertyKey): boolean => Object.prototype.hasOwnProperty.call(value, key);

function stateOf(value: unknown): DraftState | undefined {
  return isContainer(value) ? ((value as Record<PropertyKey, unknown>)[STATE] as DraftState | undefined) : undefined;
}

function memberKey(base: Container, key: string): string | number {
  return Array.isArray(base) ? Number(key) : key;
}

function shallowCopy(value: Container): Container {
  opWork.copied += Array.isArray(value) ? value.length : Object.keys(value).length;
  return Array.isArray(value) ? value.slice() : { ...value };
}

function draftOf(base: Container): object {
  const state: DraftState = { base, copy: null, children: new Map() };
  const source = (): Container => state.copy ?? state.base;
  const read = (key: string | symbol): unknown => {
    const from = source();
    if (typeof key === 'symbol' || !hasOwn(from, key)) return Reflect.get(from, key);
    const value = (from as Record<string, unknown>)[key];
    if (state.copy || !isContainer(value)) return value;
    let child = state.children.get(key);
    if (!child) state.children.set(key, (child = draftOf(value)));
    return child;
  };
  const copied = (): Container => {
    if (state.copy) return state.copy;
    const copy = shallowCopy(state.base) as Record<string, unknown>;
    for (const key of Object.keys(copy)) {
      const value = copy[key];
      if (isContainer(value)) copy[key] = state.children.get(key) ?? draftOf(value);
    }
    state.children.clear();
    state.copy = copy;
    return copy;
  };
  // An array's target must be an array, so the draft is one to
  // Array.isArray, and its length is its own property as the invariants of
  // a proxy want.
  const target: Container = Array.isArray(base) ? [] : {};
  return new Proxy(target, {
    get: (_target, key) => (key === STATE ? state : read(key)),
    set: (_target, key, value) => {
      const from = source() as Record<PropertyKey, unknown>;
      if (hasOwn(from, key) && from[key] === value) return true;
      (copied() as Record<PropertyKey, unknown>)[key] = value;
      return true;
    },
    deleteProperty: (_target, key) => {
      if (hasOwn(source(), key)) delete (copied() as Record<PropertyKey, unknown>)[key];
      return true;
    },
    defineProperty: (_target, key, descriptor) => {
      if (!('value' in descriptor)) return false;
      (copied() as Record<PropertyKey, unknown>)[key] = descriptor.value;
      return true;
    },
    has: (_target, key) => key in source(),
    ownKeys: () => Reflect.ownKeys(source()),
    getOwnPropertyDescriptor: (_target, key) => {
      const descriptor = Reflect.getOwnPropertyDescriptor(source(), key);
      if (!descriptor) return undefined;
      if ('value' in descriptor) descriptor.value = read(key);
      // Only an array's length is a property of the target itself.
      if (!(Array.isArray(target) && key === 'length')) descriptor.configurable = true;
      return descriptor;
    },
  });
}

// The value a draft stands for now, its untouched parts shared with the
// document; `changes` (when given) gets the members that differ.
function finalOf(state: DraftState, path: DocumentPath, changes: MemberChange[] | null): Container {
  const { base, copy } = state;
  if (!copy) {
    let out: Container | null = null;
    for (const [key, child] of state.children) {
      const was = (base as Record<string, unknown>)[key];
      const now = finalOf(stateOf(child) as DraftState, [...path, memberKey(base, key)], changes);
      if (now === was) continue;
      out ??= shallowCopy(base);
      (out as Record<string, unknown>)[key] = now;
    }
    return out ?? base;
  }
  if (Array.isArray(base)) {
    const items = copy as unknown[];
    const kept = (value: unknown, index: number): boolean => {
      const inner = stateOf(value);
      return inner ? inner.base === base[index] : value === base[index];
    };
    if (items.length !== base.length || !items.every(kept)) {
      const value = plainOf(items);
      changes?.push({ path, value });
      return value as Container;
    }
    opWork.copied += items.length;
    const out = items.map((value, index) => {
      const inner = stateOf(value);
      return inner ? finalOf(inner, [...path, index], changes) : value;
    });
    return out.every((value, index) => value === base[index]) ? base : out;
  }
  const members = copy as Record<string, unknown>;
  const was = base as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  let same = Object.keys(members).length === Object.keys(was).length;
  opWork.copied += Object.keys(members).length;
  for (const key of Object.keys(members)) {
    const value = members[key];
    const inner = stateOf(value);
    if (inner && hasOwn(was, key) && inner.base === was[key]) {
      out[key] = finalOf(inner, [...path, key], changes);
    } else {
      out[key] = plainOf(value);
      if (!hasOwn(was, key) || out[key] !== was[key]) changes?.push({ path: [...path, key], value: out[key] });
    }
    if (out[key] !== was[key]) same = false;
  }
  for (const key of Object.keys(was)) {
    if (!hasOwn(members, key)) changes?.push({ path: [...path, key], removed: true });
  }
  return same ? base : out;
}

// A value with every draft in it replaced by what the draft stands for: what
// a mutation hands out (its answer, a document it draws) holds no drafts.
// Containers are rebuilt only where a draft was found in them.
export function plainOf(value: unknown): unknown {
  const state = stateOf(value);
  if (state) return finalOf(state, [], null);
  if (!isContainer(value)) return value;
  if (Array.isArray(value)) {
    let out: unknown[] | null = null;
    for (let index = 0; index < value.length; index++) {
      const item = value[index];
      if (!isContainer(item)) continue;
      const plain = plainOf(item);
      if (plain === item) continue;
      out ??= value.slice();
      out[index] = plain;
    }
    return out ?? value;
  }
  let out: Record<string, unknown> | null = null;
  for (const key of Object.keys(value)) {
    const item = value[key];
    if (!isContainer(item)) continue;
    const plain = plainOf(item);
    if (plain === item) continue;
    out ??= { ...value };
    out[key] = plain;
  }
  return out ?? value;
}

export class DocumentDraft<T extends object> {
  readonly draft: T;

  constructor(readonly base: T) {
    this.draft = draftOf(base as unknown as Container) as T;
  }

  // The document as the mutation left it, sharing what it did not change
  // with `base`, and the members it changed.
  finish(): { doc: T; changes: MemberChange[] } {
    const changes: MemberChange[] = [];
    const doc = finalOf(stateOf(this.draft) as DraftState, [], changes) as unknown as T;
    return { doc, changes };
  }
}

// The value at `path` in `doc`, or undefined.
export function valueAt(doc: unknown, path: DocumentPath): unknown {
  let value = doc;
  for (const key of path) {
    if (!isContainer(value)) return undefined;
    value = (value as Record<string, unknown>)[key];
  }
  return value;
}
