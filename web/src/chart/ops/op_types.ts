// The shape of a chart operation and what it may use while it runs: the
// registry lists the operations, each module of this folder defines some.

import type { ChartDocument } from '../model';
import type { Scene } from '../scene';
import type { GlyphCoverage } from '../coverage';
import type { Listing } from './collection';

export interface OpContext {
  // The scene of the document as last drawn, when the page has one.
  scene?: Scene | null;
  // Draws a document into a scene without showing it: what a mutation uses
  // to tell what of its change is actually drawn.
  render?: (doc: ChartDocument) => Scene;
  // Set in a run of several changes drawn once: a mutation hands over the
  // check of what its change draws instead of drawing the document itself.
  // The run makes the check on the scene it draws and merges what the check
  // answers into the change's details; a check that throws makes the change
  // fail as if it had thrown itself.
  judgeDrawn?: (check: (scene: Scene) => Record<string, unknown>) => void;
  // Which characters the bundled faces can draw.
  glyphs?: GlyphCoverage;
}

export interface ReadOp {
  kind: 'read';
  run: (doc: ChartDocument, args: unknown, ctx: OpContext) => unknown;
}

export interface MutationOp {
  kind: 'mutation';
  // Edits `doc` in place and returns the reply's details, or a Listing when
  // the request only asked to see what is there.
  run: (doc: ChartDocument, args: unknown, ctx: OpContext) => Record<string, unknown> | Listing | void;
}

export type ChartOp = ReadOp | MutationOp;
