// manage_annotations: story annotations anchored on categories and series,
// which the document keeps as indexes; names are turned into indexes here.

import { drawsBetweenCategories } from '../annotation_families';
import { normaliseColour, type Annotation, type AnnotationKind, type ChartDocument } from '../model';
import { argsObject, fail, optEnum, optNumber, optString, requireAny, resolveIndex, type Args } from './args';
import { indexById, Listing, newId } from './collection';
import { unionBox, type Scene, type SceneNode } from '../scene';
import type { ChartOp, OpContext } from './op_types';
import { lineOffAxis } from './geometry';
import { opWork } from '../work';

const FIELDS = [
  'action', 'kind', 'id', 'startCategory', 'endCategory', 'seriesName', 'seriesIndex', 'startSeriesName', 'startSeriesIndex',
  'endSeriesName', 'endSeriesIndex', 'label', 'color', 'width', 'dashStyle', 'value', 'rangeAxis',
] as const;
const KINDS = ['cagr', 'levelArrow', 'differenceArrow', 'horizontalLine'] as const;

function summary(doc: ChartDocument) {
  return doc.annotations.map((a) => ({
    id: a.id, kind: a.kind, value: a.value ?? null,
    ...(a.startCategory !== undefined ? { startCategory: doc.data.categories[a.startCategory] ?? a.startCategory } : {}),
    ...(a.endCategory !== undefined ? { endCategory: doc.data.categories[a.endCategory] ?? a.endCategory } : {}),
    ...(a.seriesIndex !== undefined ? { series: doc.data.series[a.seriesIndex]?.name ?? a.seriesIndex } : {}),
  }));
}

function seriesRef(doc: ChartDocument, args: Args, nameKey: string, indexKey: string): number | undefined {
  const names = doc.data.series.map((s) => s.name);
  if (args[indexKey] !== undefined) return resolveIndex(names, optNumber(args, indexKey, { min: 0, integer: true }), indexKey, 'series');
  if (args[nameKey] !== undefined) return resolveIndex(names, optString(args, nameKey), nameKey, 'series');
  return undefined;
}

function categoryRef(doc: ChartDocument, args: Args, key: string): number | undefined {
  const v = args[key];
  if (v === undefined) return undefined;
  if (typeof v !== 'string' && typeof v !== 'number') fail(`${key} must be a category name or a 0-based index`);
  return resolveIndex(doc.data.categories, v, key, 'category');
}

function applyFields(doc: ChartDocument, a: Annotation, args: Args): void {
  const start = categoryRef(doc, args, 'startCategory');
  const end = categoryRef(doc, args, 'endCategory');
  const series = seriesRef(doc, args, 'seriesName', 'seriesIndex');
  const startSeries = seriesRef(doc, args, 'startSeriesName', 'startSeriesIndex');
  const endSeries = seriesRef(doc, args, 'endSeriesName', 'endSeriesIndex');
  const label = optString(args, 'label');
  const colour = args.color === undefined ? undefined : normaliseColour(args.color) ?? fail(`color is not a colour: ${JSON.stringify(args.color)}`);
  const width = optNumber(args, 'width', { min: 0.1, max: 20 });
  const dash = optEnum(args, 'dashStyle', ['solid', 'dashed', 'dotted'] as const);
  const value = optNumber(args, 'value');
  const rangeAxis = optEnum(args, 'rangeAxis', ['primaryRange', 'secondaryRange'] as const);
  if (start !== undefined) a.startCategory = start;
  if (end !== undefined) a.endCategory = end;
  if (series !== undefined) a.seriesIndex = series;
  if (startSeries !== undefined) a.startSeriesIndex = startSeries;
  if (endSeries !== undefined) a.endSeriesIndex = endSeries;
  if (label !== undefined) a.label = label;
  if (colour) a.color = colour;
  if (width != null) a.width = width;
  if (dash) a.dashStyle = dash;
  if (value != null) a.value = value;
  if (rangeAxis) a.rangeAxis = rangeAxis;
}

// Each kind needs its anchors and fits only some chart types.
function checkKind(doc: ChartDocument, a: Annotation): void {
  const type = doc.chartType;
  if (a.kind === 'horizontalLine') {
    if (type === 'pie' || type === 'donut') fail('kind horizontalLine needs a continuous range axis; pie and donut charts have none');
    if (a.value === undefined) fail('value is required for kind horizontalLine');
    return;
  }
  if (!drawsBetweenCategories(type, a.kind))
    fail(`kind ${a.kind} is not available on ${type} charts${a.kind !== 'levelArrow' ? '; use levelArrow or horizontalLine instead' : ''}`);
  if (a.startCategory === undefined) fail(`startCategory is required for kind ${a.kind}`);
  if (a.endCategory === undefined) fail(`endCategory is required for kind ${a.kind}`);
  if (a.startCategory === a.endCategory) {
    const distinctSeries = a.startSeriesIndex !== undefined && a.endSeriesIndex !== undefined && a.startSeriesIndex !== a.endSeriesIndex;
    if (!(type === 'combo' && distinctSeries)) fail('startCategory and endCategory must differ');
  }
}

const round = (v: number) => Math.round(v * 10) / 10;
const r3 = (v: number) => Math.round(v * 1000) / 1000;

// Where an added or changed annotation landed in the drawn chart. One that
// the chart would not draw is refused: answering "applied" for an invisible
// mark would mislead the client into building on it.
function landing(doc: ChartDocument, a: Annotation, ctx: OpContext): Record<string, unknown> {
  const check = (scene: Scene) => landed(doc, a, scene);
  if (ctx.judgeDrawn) {
    ctx.judgeDrawn(check);
    return {};
  }
  return ctx.render ? check(ctx.render(doc)) : {};
}

// The marks of each annotation in a scene, by the id its marks are named
// from: an annotation's own mark is `annotation:<id>`, its parts
// `annotation:<id>:<part>`. Filed in one pass over the scene, the first time
// one is looked for: a batch of fifty lines on a chart of 200,000 bars
// checks every line on one scene, and a pass over all its marks for each
// line was most of the batch's work. An id with colons in it is filed under
// each of its heads too, as a part of the annotation named by the head.
const MARK_PREFIX = 'annotation:';
const filedMarks = new WeakMap<SceneNode[], { count: number; byId: Map<string, SceneNode[]> }>();

function annotationMarks(scene: Scene, id: string): SceneNode[] {
  let filed = filedMarks.get(scene.nodes);
  if (!filed || filed.count !== scene.nodes.length) {
    const byId = new Map<string, SceneNode[]>();
    for (const node of scene.nodes) {
      if (!node.id.startsWith(MARK_PREFIX)) continue;
      const name = node.id.slice(MARK_PREFIX.length);
      for (let end = name.indexOf(':'); ; end = name.indexOf(':', end + 1)) {
        const head = end < 0 ? name : name.slice(0, end);
        const marks = byId.get(head);
        if (marks) marks.push(node);
        else byId.set(head, [node]);
        if (end < 0) break;
      }
    }
    opWork.scanned += scene.nodes.length;
    filed = { count: scene.nodes.length, byId };
    filedMarks.set(scene.nodes, filed);
  }
  return filed.byId.get(id) ?? [];
}

function landed(doc: ChartDocument, a: Annotation, scene: Scene): Record<string, unknown> {
  const own = `annotation:${a.id}`;
  const marks = annotationMarks(scene, a.id);
  if (!marks.some((n) => n.id === own)) {
    // A line past an end the caller pinned is kept, as the caller may move
    // the axis next; the answer says it is not drawn, and check_chart too.
    const offAxis = lineOffAxis(doc, scene, a);
    if (offAxis) return { landed: null, notDrawn: offAxis };
    const why = scene.notes.find((n) => n.split(' ').includes(a.id));
    fail(`kind ${a.kind} cannot be drawn on this ${doc.chartType} chart${why ? ` (${why})` : ''}; nothing was changed`);
  }
  const b = unionBox(marks.map((n) => n.box));
  const label = marks.find((n) => n.id === `${own}:label`);
  return {
    landed: {
      box: { x: round(b.x), y: round(b.y), w: round(b.w), h: round(b.h) },
      normalized: { x: r3(b.x / scene.width), y: r3(b.y / scene.height), w: r3(b.w / scene.width), h: r3(b.h / scene.height) },
      labelShown: label !== undefined,
    },
  };
}

function manageAnnotations(doc: ChartDocument, raw: unknown, ctx: OpContext): Record<string, unknown> | Listing {
  const args = argsObject('manage_annotations', raw, FIELDS);
  const action = optEnum(args, 'action', ['add', 'update', 'remove', 'clear', 'list'] as const);
  if (!action) fail('action is required: one of add, update, remove, clear, list');
  switch (action) {
    case 'list':
      return new Listing({ count: doc.annotations.length, annotations: summary(doc) });
    case 'add': {
      const kind = optEnum(args, 'kind', KINDS);
      if (!kind) fail(`kind is required to add an annotation: one of ${KINDS.join(', ')}`);
      const id = args.id !== undefined ? (optString(args, 'id') as string) : newId('a', doc.annotations);
      if (!id.trim()) fail('id must not be empty');
      if (doc.annotations.some((a) => a.id === id)) fail(`id ${JSON.stringify(id)} is already used by an annotation`);
      const a: Annotation = { id, kind: kind as AnnotationKind };
      applyFields(doc, a, args);
      // A level arrow runs along one series. A bracket that names none
      // measures its columns as drawn (a stack's total), so none is written.
      if (a.seriesIndex === undefined && kind === 'levelArrow' && doc.data.series.length) a.seriesIndex = 0;
      checkKind(doc, a);
      doc.annotations.push(a);
      return { id, ...landing(doc, a, ctx), annotations: summary(doc) };
    }
    case 'update': {
      const index = indexById(doc.annotations, args.id, 'annotation');
      requireAny('manage_annotations update', args, FIELDS.slice(3));
      const a = { ...doc.annotations[index] };
      const kind = optEnum(args, 'kind', KINDS);
      if (kind) a.kind = kind;
      applyFields(doc, a, args);
      checkKind(doc, a);
      doc.annotations[index] = a;
      return { id: a.id, ...landing(doc, a, ctx), annotations: summary(doc) };
    }
    case 'remove': {
      const index = indexById(doc.annotations, args.id, 'annotation');
      const [removed] = doc.annotations.splice(index, 1);
      return { removed_id: removed.id, annotations: summary(doc) };
    }
    case 'clear': {
      const cleared = doc.annotations.length;
      doc.annotations = [];
      return { cleared, annotations: [] };
    }
  }
}

export const annotationOps: Record<string, ChartOp> = {
  manage_annotations: { kind: 'mutation', run: manageAnnotations },
};
