// The read operations that look at the scene as drawn: its layout (regions,
// overlaps, free space), a defect check, and why each label is where it is.
// All of them answer from the last render, so they report what the user sees.

import { plotsShares, type Annotation, type AxisRole, type ChartDocument } from '../model';
import { seriesPlans } from '../render/cartesian/plans';
import { shareLevelHint, shareLineEnds } from '../render/cartesian/share_levels';
import { box, contains, linePieces, overlaps, unionBox, type Box, type Scene, type SceneAxis, type SceneNode, type TextNode } from '../scene';
import { needsGlyph } from '../coverage';
import { BoxGrid } from '../box_grid';
import { slicePairs } from '../slice_pairs';
import { MIN_FOOTNOTE_PX, MIN_TEXT_PX } from '../context';
import { MarkIndex } from '../mark_index';
import { boxMeetsSlice, crossesSlice, piecesAlong, polylineOf, segmentCrossesBox, segmentsCross, type Segment, type SliceShape } from '../segments';
import { layoutWork } from '../work';
import { fitLists, READ_ANSWER_BYTES, writtenJsonLength, writtenLength } from './answer_size';
import { headOf, shortened } from '../text_cut';
import { argsObject, fail, optBool, optNumber, optString } from './args';
import { lowContrastTexts, TEXT_CONTRAST } from './legibility';
import type { ChartOp, OpContext } from './op_types';
import { singledOutCategories } from '../singled_out';
import { stretchedAxes } from './stretched_axes';
import { repeatedTicks } from './repeated_ticks';
import { NO_CALLOUT_PLACE, calloutPlace } from './callout_place';
import { fillMeetsBox, markFill, markPiece, ringsOf } from '../area_fill';
import { figuresPastLines } from './line_sides';

const round = (v: number) => Math.round(v * 10) / 10;
const r3 = (v: number) => Math.round(v * 1000) / 1000;

function sceneOf(ctx: OpContext, op: string): Scene {
  if (!ctx.scene) fail(`${op} needs a drawn chart; the chart has not been rendered yet`);
  return ctx.scene;
}

function pixelBox(b: Box) {
  return { x: round(b.x), y: round(b.y), w: round(b.w), h: round(b.h) };
}

function normalised(b: Box, scene: Scene) {
  return { x: r3(b.x / scene.width), y: r3(b.y / scene.height), w: r3(b.w / scene.width), h: r3(b.h / scene.height) };
}

interface Region {
  id: string;
  role: string;
  box: Box;
  text?: string;
}

// Which side of the plot an axis node lies on.
function sideOf(b: Box, plot: Box): string {
  if (b.x + b.w <= plot.x + 0.5) return 'left';
  if (b.x >= plot.x + plot.w - 0.5) return 'right';
  if (b.y + b.h <= plot.y + 0.5) return 'top';
  return 'bottom';
}

const LABEL_ROLES = new Set(['dataLabel', 'total', 'seriesLabel', 'annotationLabel']);

function regionsOf(scene: Scene, withSegments: boolean, withLabels: boolean): Region[] {
  const out: Region[] = [];
  const nodes = scene.nodes;
  for (const role of ['title', 'subtitle', 'footnote'] as const) {
    const mine = nodes.filter((n) => n.role === role);
    if (mine.length) out.push({ id: role, role, box: unionBox(mine.map((n) => n.box)), text: (mine[0] as TextNode).text });
  }
  const legend = nodes.filter((n) => n.role === 'legendSwatch' || n.role === 'legendLabel');
  if (legend.length) out.push({ id: 'legend', role: 'legend', box: unionBox(legend.map((n) => n.box)) });
  const axisNodes = nodes.filter((n) => n.role === 'axisLabel' || n.role === 'axisTitle' || n.role === 'tick' || n.role === 'axisLine');
  const bySide = new Map<string, SceneNode[]>();
  for (const n of axisNodes) {
    const side = sideOf(n.box, scene.plot);
    const mine = bySide.get(side);
    if (mine) mine.push(n);
    else bySide.set(side, [n]);
  }
  for (const [side, mine] of bySide) out.push({ id: `axis:${side}`, role: 'axis', box: unionBox(mine.map((n) => n.box)) });
  for (const n of nodes.filter((n) => n.role === 'textBox')) out.push({ id: n.id, role: 'textBox', box: n.box, text: (n as TextNode).text });
  for (const n of nodes.filter((n) => n.role === 'annotation')) out.push({ id: n.id, role: 'annotation', box: n.box });
  if (withSegments) for (const n of nodes.filter((n) => n.role === 'segment' || n.role === 'slice' || n.role === 'point')) out.push({ id: n.id, role: n.role, box: n.box });
  // A bar cut at a pinned end is marked so: the mark with the bars.
  if (withSegments) for (const n of nodes.filter((n) => n.role === 'cutMark' && !n.id.endsWith(':strokes'))) out.push({ id: n.id, role: n.role, box: n.box });
  if (withLabels) for (const n of nodes.filter((n) => LABEL_ROLES.has(n.role))) out.push({ id: n.id, role: n.role, box: n.box, text: (n as TextNode).text });
  return out;
}

// Text that collides with other text: every pair of text nodes from
// different owners whose boxes overlap. Two names on one axis collide too,
// as a reader cannot tell which is whose; only names turned on a slant
// are let be, their boxes being rough.
function textCollisions(scene: Scene): { a: string; b: string; area: number }[] {
  const texts = scene.nodes.filter((n): n is TextNode => n.kind === 'text' && n.box.w > 0 && n.box.h > 0);
  const owner = (n: TextNode) => (n.role === 'axisLabel' && !n.rotate ? n.id : n.role === 'axisLabel' || n.role === 'axisTitle' ? `axis:${sideOf(n.box, scene.plot)}` : n.role === 'legendLabel' ? 'legend' : n.id);
  const owners = texts.map(owner);
  const boxes = texts.map(inked);
  const out: { a: string; b: string; area: number }[] = [];
  // In the order of the texts, as pairs of them compared in turn would be.
  // Texts of one owner in one group, which are let be.
  const group = new Map<string, number>();
  const groups = owners.map((o) => group.get(o) ?? group.set(o, group.size).get(o)!);
  for (const [i, j] of BoxGrid.ofBoxes(boxes).pairs(groups).pairs) {
    const [ab, bb] = [boxes[i], boxes[j]];
    const w = Math.min(ab.x + ab.w, bb.x + bb.w) - Math.max(ab.x, bb.x);
    const h = Math.min(ab.y + ab.h, bb.y + bb.h) - Math.max(ab.y, bb.y);
    if (w > 0.5 && h > 0.5) out.push({ a: texts[i].id, b: texts[j].id, area: round(w * h) });
  }
  return out;
}

// A text's box less its leading blank lines, which hold no ink (a name
// dropped to the second row of an alternating axis).
function inked(t: TextNode): Box {
  const first = t.lines.findIndex((l) => l.text.trim() !== '');
  if (first <= 0) return t.box;
  const lh = t.box.h / t.lines.length;
  return box(t.box.x, t.box.y + first * lh, t.box.w, t.box.h - first * lh);
}

const OCCUPYING = new Set(['background', 'plot', 'gridline']);

function freeSpace(doc: ChartDocument, scene: Scene, cols: number, rows: number) {
  const cw = scene.width / cols;
  const ch = scene.height / rows;
  const grid: number[][] = Array.from({ length: rows }, () => new Array(cols).fill(0));
  // Each mark marks the cells it meets, read from the few around its box.
  const span = (lo: number, hi: number, size: number, count: number) =>
    [Math.max(0, Math.floor(Math.min(lo, hi) / size) - 1), Math.min(count - 1, Math.floor(Math.max(lo, hi) / size) + 1)];
  const mark = (r: number, c: number) => {
    if (r >= 0 && r < rows && c >= 0 && c < cols) grid[r][c] = 1;
  };
  for (const n of scene.nodes) {
    const b = n.box;
    if (OCCUPYING.has(n.role) || !(b.w + b.h > 0)) continue;
    // An area's box is the plot's: it takes the cells its fill covers.
    if (n.role === 'area' && n.kind === 'path') {
      markFill(ringsOf(n.d), cols, rows, cw, ch, mark);
      continue;
    }
    // A line's box is the plot's: it takes only the cells its path runs
    // through, so the room above or below it stays free.
    if ((n.role === 'line' || n.role === 'casing') && n.kind === 'path') {
      for (const [a, z] of polylineOf(n.d)) markPiece(a, z, cw, ch, mark);
      continue;
    }
    // The title's and subtitle's band is taken across the chart: a box
    // beside the title would read as part of it.
    if (n.role === 'title' || n.role === 'subtitle') {
      const [r0, r1] = [Math.floor(b.y / ch), Math.floor((b.y + b.h) / ch)];
      for (let r = r0; r <= r1; r++) for (let c = 0; c < cols; c++) mark(r, c);
      continue;
    }
    const [c0, c1] = span(b.x, b.x + b.w, cw, cols);
    const [r0, r1] = span(b.y, b.y + b.h, ch, rows);
    for (let r = r0; r <= r1; r++) {
      for (let c = c0; c <= c1; c++) {
        // Lines have no area; a tiny margin lets them mark the cells they cross.
        if (!grid[r][c] && overlaps(b, box(c * cw, r * ch, cw, ch), 0)) grid[r][c] = 1;
      }
    }
  }
  // The largest rectangle of free cells (histogram method per row).
  let best = { c: 0, r: 0, w: 0, h: 0 };
  const heights = new Array(cols).fill(0);
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) heights[c] = grid[r][c] ? 0 : heights[c] + 1;
    for (let c = 0; c < cols; c++) {
      let h = Infinity;
      for (let e = c; e < cols && heights[e] > 0; e++) {
        h = Math.min(h, heights[e]);
        const w = e - c + 1;
        if (w * h > best.w * best.h) best = { c, r: r - h + 1, w, h };
      }
    }
  }
  let largest = best.w ? box(best.c * cw, best.r * ch, best.w * cw, best.h * ch) : null;
  // Where the marks and fills leave no cell free (a 100 % area fills its
  // plot), the free place is the one a callout finds between the texts.
  const callout = calloutPlace(doc, scene, largest);
  largest ??= callout?.box ?? null;
  return {
    grid_cols: cols, grid_rows: rows, occupancy: grid.map((row) => row.join('')),
    largestFreeRect: largest ? { ...pixelBox(largest), normalized: normalised(largest, scene), textBox: callout?.textBox ?? null } : null,
    // Said where no place is offered, so that a client does not read the
    // silence as room anywhere.
    ...(callout ? {} : { calloutNote: NO_CALLOUT_PLACE }),
  };
}

// value <-> pixel for one value axis of the scene. Above a skipped interval
// a value sits lower on the scale by the interval's length.
function valueMapping(axis: SceneAxis) {
  if (axis.min === undefined || axis.max === undefined || axis.pixelMin === undefined || axis.pixelMax === undefined) return null;
  const cuts = (axis.breaks ?? []).map((b) => ({ start: b.start, end: b.end }));
  const cutTotal = cuts.reduce((sum, b) => sum + (b.end - b.start), 0);
  const span = axis.max - axis.min - cutTotal;
  if (!(span > 0)) return null;
  const signed = (axis.pixelMax - axis.pixelMin) / span; // pixels per unit along the direction
  const zero = axis.pixelMin - axis.min * signed;
  const x = axis.direction === 'x';
  return {
    axis: axis.role, direction: axis.direction, drawn: axis.drawn, pixelsPerUnit: r3(Math.abs(signed)), zeroPixel: round(zero),
    min: axis.min, max: axis.max, pixelMin: round(axis.pixelMin), pixelMax: round(axis.pixelMax),
    formula: x ? 'x = zeroPixel + value * pixelsPerUnit' : 'y = zeroPixel - value * pixelsPerUnit',
    ...(cuts.length ? { breaks: cuts.map((b) => ({ domainStart: b.start, domainEnd: b.end })), breakRule: 'a value above a break is first lowered by (domainEnd - domainStart)' } : {}),
  };
}

// The primary value axis's mapping, with every value axis of the chart
// (the secondary one, and x on scatter charts) under `axes`.
function axisMapping(scene: Scene) {
  const mappings = (scene.axes ?? []).filter((a) => a.kind === 'value').map(valueMapping).filter((m) => m !== null);
  if (!mappings.length) return null;
  const primary = mappings.find((m) => m.axis === 'primaryRange') ?? mappings[0];
  return { ...primary, axes: mappings };
}

// The pairs of regions that overlap (i < j), in ascending order of i, then
// of j: the first `keep` of them, and how many there are in all. The axes'
// sides are let be with one another; every other region's box is filed in
// a grid, but for the pie's slices, which are compared with the other
// regions round the pie's centre.
function meetingPairs(regions: Region[], sectorOf: (i: number) => SliceShape | undefined, keep: number): { pairs: [number, number][]; total: number } {
  const others: number[] = [];
  const slices: { index: number; shape: SliceShape }[] = [];
  regions.forEach((r, i) => {
    const shape = sectorOf(i);
    if (shape) slices.push({ index: i, shape });
    else others.push(i);
  });
  // More pairs than a report can carry are counted, not gathered.
  const grid = BoxGrid.ofBoxes(others.map((i) => regions[i].box)).pairs(others.map((i) => (regions[i].role === 'axis' ? -1 : i)), keep);
  if (!slices.length) return grid;
  const withSlices = slicePairs(regions.map((r) => r.box), others, slices);
  const pairs = [...grid.pairs.map(([a, b]) => [others[a], others[b]] as [number, number]), ...withSlices].sort((p, q) => p[0] - q[0] || p[1] - q[1]);
  return { pairs: pairs.slice(0, keep), total: grid.total + withSlices.length };
}

function chartLayout(doc: ChartDocument, raw: unknown, ctx: OpContext): unknown {
  const args = argsObject('get_chart_layout', raw, ['include_segments', 'include_labels', 'grid_cols', 'grid_rows']);
  const segments = optBool(args, 'include_segments') ?? false;
  const labels = optBool(args, 'include_labels') ?? false;
  const cols = optNumber(args, 'grid_cols', { min: 2, max: 24, integer: true }) ?? 8;
  const rows = optNumber(args, 'grid_rows', { min: 2, max: 24, integer: true }) ?? 6;
  const scene = sceneOf(ctx, 'get_chart_layout');
  const p = scene.plot;
  const regions = regionsOf(scene, segments, labels);
  // A slice's box is its whole pie's: a slice meets another region only
  // where that region's box meets the slice itself, and the slices of the
  // pie, which share their edges and its centre only, never meet.
  const sectors = new Map(sliceShapes(scene).map((s) => [s.id, s]));
  const sectorOf = (i: number) => (regions[i].role === 'slice' ? sectors.get(regions[i].id) : undefined);
  const meetsSlice = (i: number, j: number) => {
    const [si, sj] = [sectorOf(i), sectorOf(j)];
    return !(si && sj) && (!si || boxMeetsSlice(regions[j].box, si)) && (!sj || boxMeetsSlice(regions[i].box, sj));
  };
  const meet = (i: number, j: number) =>
    overlaps(regions[i].box, regions[j].box) && !(regions[i].role === 'axis' && regions[j].role === 'axis') && !(regions[i].role === 'slice' && regions[j].role === 'slice') && meetsSlice(i, j);
  // No more pairs fit in a report than of its two shortest ids, each pair
  // written as a formatted {"a":…,"b":…} of at least 40 bytes besides them.
  const shortest = regions.reduce((least, r) => Math.min(least, writtenLength(JSON.stringify(r.id))), Infinity);
  const keep = Math.floor(READ_ANSWER_BYTES / (40 + 2 * shortest));
  const meeting = meetingPairs(regions, sectorOf, keep);
  const notGathered = meeting.total - meeting.pairs.length;
  const regionAt = new Map<string, number>();
  regions.forEach((r, i) => regionAt.has(r.id) || regionAt.set(r.id, i));
  // With each region's id its own, the regions' pairs differ, and a pair of
  // colliding texts that are regions is among them, gathered or not.
  const unique = regionAt.size === regions.length;
  const collisions = textCollisions(scene).filter((c) => {
    if (!unique && !notGathered) return true;
    const [i, j] = [regionAt.get(c.a), regionAt.get(c.b)];
    return !(i !== undefined && j !== undefined && i < j && meet(i, j));
  });
  const found = [...meeting.pairs.map(([i, j]) => ({ a: regions[i].id, b: regions[j].id })), ...collisions.map((c) => ({ a: c.a, b: c.b }))];
  // Each pair once, where it is first found: of the regions' pairs only
  // when ids repeat.
  const seen = new Map<string, Set<string>>();
  const overlapsFound = found.filter((o, k) => {
    if (unique && k < meeting.pairs.length) return true;
    const partners = seen.get(o.a) ?? seen.set(o.a, new Set()).get(o.a)!;
    return !partners.has(o.b) && !!partners.add(o.b);
  });
  return fitLists({
    canvas: { width: scene.width, height: scene.height },
    plotArea: { ...pixelBox(p), normalized: normalised(p, scene) },
    margins: { left: round(p.x), top: round(p.y), right: round(scene.width - p.x - p.w), bottom: round(scene.height - p.y - p.h) },
    axisMapping: axisMapping(scene),
    regions: regions.map((r) => ({
      id: r.id, role: r.role, box: pixelBox(r.box), normalized: normalised(r.box, scene),
      clipped: !contains(box(0, 0, scene.width, scene.height), r.box), ...(r.text !== undefined ? { text: r.text } : {}),
    })),
    overlaps: overlapsFound,
    freeSpace: freeSpace(doc, scene, cols, rows),
  }, ['regions', 'overlaps'], { overlaps: notGathered });
}

const ELLIPSIS_ONLY = /^(?:…|\.\.\.)$/;
const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

// The texts a client gave the chart, as they would be drawn whole.
function sourceTexts(doc: ChartDocument): Set<string> {
  const all = [
    ...doc.data.categories, ...doc.data.series.map((s) => s.name), doc.texts.title, doc.texts.subtitle, doc.texts.footnote,
    ...doc.annotations.map((a) => a.label ?? ''), ...doc.dataLabels.texts.map((t) => t.text), ...doc.textBoxes.map((t) => t.text),
    ...Object.values(doc.axes).map((a) => a.title),
  ];
  // Text boxes hold inline markup; what is drawn is their text alone.
  return new Set(all.map((t) => collapse(t.replace(/<[^>]*>/g, ''))).filter(Boolean));
}

function checkChart(doc: ChartDocument, raw: unknown, ctx: OpContext): unknown {
  argsObject('check_chart', raw, []);
  const scene = sceneOf(ctx, 'check_chart');
  const canvas = box(0, 0, scene.width, scene.height);
  const issues: { kind: string; ids: string[]; message: string }[] = [];
  const texts = scene.nodes.filter((n): n is TextNode => n.kind === 'text');
  const given = sourceTexts(doc);
  for (const t of texts) {
    if (!contains(canvas, t.box)) issues.push({ kind: 'clipped', ids: [t.id], message: `${t.id} runs past the canvas edge: ${JSON.stringify(headOf(t.text, 60))}` });
  }
  // The frame cuts texts that need more lines than it allows. A text a
  // small canvas had no room for is reported by the note saying so.
  for (const role of ['title', 'subtitle', 'footnote'] as const) {
    if (scene.notes.some((n) => n.startsWith(`the ${role} is left out`))) continue;
    const wanted = collapse(doc.texts[role]);
    const drawn = collapse(texts.filter((t) => t.role === role).map((t) => t.lines.map((l) => l.text).join(' ')).join(' '));
    if (wanted && drawn.replace(/…$/, '').length < wanted.length)
      issues.push({ kind: 'clipped', ids: [role], message: `the ${role} is cut short: ${drawn.length} of ${wanted.length} characters are drawn` });
  }
  // Other texts shortened to fit: an ellipsis alone says nothing at all.
  for (const t of texts) {
    if (['title', 'subtitle', 'footnote'].includes(t.role)) continue;
    const drawn = collapse(t.lines.map((l) => l.text).join(' '));
    if (!drawn || given.has(drawn)) continue;
    if (ELLIPSIS_ONLY.test(drawn)) issues.push({ kind: 'ellipsisOnly', ids: [t.id], message: `${t.id} is drawn as an ellipsis alone: none of its text can be read` });
    // A word cut on any line ("Pro… mix") is cut short, not only the last.
    else if (drawn.includes('…')) issues.push({ kind: 'truncated', ids: [t.id], message: `${t.id} is cut short: ${JSON.stringify(headOf(drawn, 60))}` });
  }
  for (const c of textCollisions(scene)) issues.push({ kind: 'collision', ids: [c.a, c.b], message: `${c.a} and ${c.b} overlap by ${c.area} px²` });
  for (const issue of coveringCallouts(scene, texts, (series) => doc.data.series[series]?.name)) issues.push(issue);
  // One by one: spread into a call, hundreds of thousands would pass the stack.
  for (const issue of wrongMarkLabels(scene, texts)) issues.push(issue);
  for (const issue of namelessCategories(doc, scene, texts)) issues.push(issue);
  for (const issue of crossingLeaders(scene, texts)) issues.push(issue);
  for (const issue of labelsAcrossEdges(scene, texts)) issues.push(issue);
  for (const issue of figuresPastLines(doc, scene, texts)) issues.push(issue);
  // A label whose text a drawn legend entry shows instead (a slice named
  // there) hides nothing from the reader.
  const drawnTexts = new Set(texts.map((t) => t.id));
  // An annotation's hidden figure is named first, then the values of
  // categories the caller singled out: among a crowd of hidden values the
  // report keeps only the first few.
  const singled = singledOutCategories(doc);
  // A bar's or a point's value on a category axis: label:<category>:<series>, total:<category>.
  const singledValue = (id: string) => {
    if (!singled.size) return false;
    const m = /^(?:label:(\d+):|total:(\d+)$)/.exec(id);
    return !!m && singled.has(Number(m[1] ?? m[2]));
  };
  const story: Issue[] = [];
  const mine: Issue[] = [];
  const hidden: Issue[] = [];
  for (const l of scene.labels) {
    if (l.placed || (l.shownBy !== undefined && drawnTexts.has(l.shownBy))) continue;
    const singledOut = singledValue(l.id);
    const issue = { kind: 'hiddenLabel', ids: [l.id], message: `${l.id} ${JSON.stringify(l.text)}${singledOut ? ', though the caller singled out its category,' : ''} is ${l.reason}` };
    (l.id.startsWith('annotation:') ? story : singledOut ? mine : hidden).push(issue);
  }
  // One at a time: a chart of many thousands of hidden values is too many
  // arguments for a single push.
  for (const list of [story, mine, hidden]) for (const issue of list) issues.push(issue);
  for (const t of texts) {
    // The sizes the engine never draws text under by itself.
    const least = t.role === 'footnote' ? MIN_FOOTNOTE_PX : MIN_TEXT_PX;
    if (t.font.size < least - 0.01 && t.text.trim()) issues.push({ kind: 'illegible', ids: [t.id], message: `${t.id} is ${round(t.font.size)} px, under ${least} px` });
  }
  for (const low of lowContrastTexts(scene))
    issues.push({ kind: 'illegible', ids: [low.id], message: `${low.id} is ${low.colour} on ${low.backdrop}, ${low.ratio}:1 against it, under ${TEXT_CONTRAST}:1` });
  if (ctx.glyphs) {
    const covers = ctx.glyphs;
    for (const t of texts) {
      const missing = [...new Set([...t.lines.map((l) => l.text).join('')].filter((ch) => needsGlyph(ch.codePointAt(0)!) && !covers(ch.codePointAt(0)!)))];
      if (missing.length)
        issues.push({ kind: 'missingGlyph', ids: [t.id], message: `${t.id} has characters no bundled face can draw (shown as empty boxes): ${missing.slice(0, 12).map((ch) => `U+${ch.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`).join(' ')}` });
    }
  }
  // Values read against a scale the reader cannot see; a value axis left
  // out because every bar carries its own label is read from the labels.
  const valueLabels = scene.nodes.some((n) => n.role === 'dataLabel');
  for (const axis of scene.axes ?? []) {
    if (axis.kind !== 'value' || axis.drawn || axis.dataMin === null) continue;
    if (axis.role === 'primaryRange' && valueLabels) continue;
    issues.push({ kind: 'undrawnAxis', ids: [`axis:${axis.role}`], message: `values are plotted against the ${axis.role} axis, which is not drawn` });
  }
  for (const axis of scene.axes ?? []) {
    for (const cut of axis.breaks ?? []) {
      if (scene.nodes.some((n) => n.role === 'axisBreak' && n.id.startsWith(`break:${cut.id}:`))) continue;
      issues.push({ kind: 'unmarkedBreak', ids: [`break:${cut.id}`], message: `the ${axis.role} axis skips ${cut.start}..${cut.end} but no break marks are drawn` });
    }
  }
  const marks = scene.nodes.filter((n) => ['segment', 'line', 'area', 'point', 'slice'].includes(n.role));
  const values = doc.data.series.flatMap((s) => s.values).filter((v): v is number => typeof v === 'number');
  // A saved chart may hold values no axis can span (1e308 beside -1e308):
  // its marks are there but stand nowhere, and the plot is blank.
  const placed = (b: { x: number; y: number; w: number; h: number }) => [b.x, b.y, b.w, b.h].every(Number.isFinite);
  const unbounded = (scene.axes ?? []).find((a) => a.kind === 'value' && a.dataMin !== null && !(Number.isFinite(a.min) && Number.isFinite(a.max)));
  if (!marks.length || !values.length) issues.push({ kind: 'emptyPlot', ids: ['plot'], message: 'the plot shows no data' });
  else if (unbounded || !marks.some((n) => placed(n.box)))
    issues.push({ kind: 'emptyPlot', ids: ['plot'], message: `the plot shows no data: ${unbounded ? `the ${unbounded.role} axis has no finite bounds for values from ${unbounded.dataMin} to ${unbounded.dataMax}` : 'no mark has a finite place'}; use values nearer zero or a smaller unit` });
  for (const issue of offAxis(doc, scene)) issues.push(issue);
  for (const issue of stretchedAxes(doc, scene)) issues.push(issue);
  for (const issue of repeatedTicks(scene)) issues.push(issue);
  for (const note of scene.notes) issues.push({ kind: 'note', ids: [], message: note });
  const free = freeSpace(doc, scene, 8, 6);
  return compactReport(issues, free.largestFreeRect, free.calloutNote);
}

// Values and reference lines past an end the caller pinned, each counted
// against the axis it is read on: a right-axis series against the right
// axis, a scatter's x values against the x axis. A line there is not
// drawn; it is named by its id with that axis' range.
function* offAxis(doc: ChartDocument, scene: Scene): Generator<Issue> {
  const t = doc.chartType;
  if (t === 'pie' || t === 'donut') return;
  const drawnAxes = new Map((scene.axes ?? []).filter((a) => a.kind === 'value').map((a) => [a.role, a]));
  const range = (role: AxisRole) => `${doc.axes[role].min ?? '-∞'}..${doc.axes[role].max ?? '∞'}`;
  const past = (role: AxisRole, v: number) => {
    const { min, max } = doc.axes[role];
    return (min !== null && v < min) || (max !== null && v > max);
  };
  const roleOf = new Map<number, AxisRole>();
  const scatter = t === 'scatter' || t === 'bubble';
  if (scatter) {
    roleOf.set(0, 'domain');
    doc.data.series.forEach((_, s) => s >= 1 && !(t === 'bubble' && s >= 2) && roleOf.set(s, 'primaryRange'));
  } else {
    const secondary = new Set(drawnAxes.has('secondaryRange') ? seriesPlans(doc, '#FFFFFF').filter((p) => p.secondary).map((p) => p.index) : []);
    doc.data.series.forEach((_, s) => roleOf.set(s, secondary.has(s) ? 'secondaryRange' : 'primaryRange'));
  }
  // A 100 % chart plots shares, not the values themselves: only what it
  // plots is measured against its axis there.
  const shares = plotsShares(doc);
  const counts = new Map<AxisRole, number>();
  if (!shares) {
    doc.data.series.forEach((series, s) => {
      const role = roleOf.get(s);
      if (!role || series.visible === false) return;
      let off = 0;
      for (const v of series.values) if (typeof v === 'number' && past(role, v)) off++;
      if (off) counts.set(role, (counts.get(role) ?? 0) + off);
    });
  }
  for (const role of ['domain', 'primaryRange', 'secondaryRange'] as const) {
    // Stacks and running totals may pass an end that no value passes.
    const axis = drawnAxes.get(role);
    const reach = axis && axis.dataMin !== null && axis.dataMax !== null && (past(role, axis.dataMin) || past(role, axis.dataMax)) ? `; what it plots runs ${axis.dataMin}..${axis.dataMax}` : '';
    const count = counts.get(role) ?? 0;
    if (count || reach) yield { kind: 'offAxis', ids: [`axis:${role}`], message: `${count} value(s) fall outside the ${role} axis range ${range(role)}${reach}, ${scatter ? 'left out of the plot' : "cut at the plot's edge"}` };
  }
  for (const a of doc.annotations) {
    const message = lineOffAxis(doc, scene, a);
    if (message) yield { kind: 'undrawnLine', ids: [`annotation:${a.id}`], message };
  }
}

// Why a reference line is not drawn: its value past an end of its axis
// that the caller pinned (the axis it stands on: the right one only where
// the chart draws it), or past the shares a 100 % chart plots, with the
// share a level in points most likely meant. Null for any other
// annotation or a line on the plot.
export function lineOffAxis(doc: ChartDocument, scene: Pick<Scene, 'axes'>, a: Annotation): string | null {
  if (a.kind !== 'horizontalLine' || a.value === undefined || doc.chartType === 'pie' || doc.chartType === 'donut') return null;
  const shareEnds = shareLineEnds(doc, a, scene.axes);
  if (shareEnds) {
    const [lo, hi] = shareEnds;
    if (a.value >= lo && a.value <= hi) return null;
    return `annotation:${a.id} at ${a.value} lies outside the primaryRange axis range ${lo}..${hi}, so it is not drawn${shareLevelHint(a.value, shareEnds)}`;
  }
  const right = (scene.axes ?? []).some((x) => x.kind === 'value' && x.role === 'secondaryRange');
  const role: AxisRole = a.rangeAxis === 'secondaryRange' && right ? 'secondaryRange' : 'primaryRange';
  const { min, max } = doc.axes[role];
  if (!((min !== null && a.value < min) || (max !== null && a.value > max))) return null;
  return `annotation:${a.id} at ${a.value} lies outside the ${role} axis range ${min ?? '-∞'}..${max ?? '∞'}, so it is not drawn`;
}

// The most characters the report may take as the client reads it (pretty
// JSON): a stack of thousands of hidden labels or a scatter of a thousand
// colliding names would otherwise fill an AI client's context.
export const CHECK_REPORT_LIMIT = 3000;
const IDS_PER_KIND = 5;

interface Issue { kind: string; ids: string[]; message: string }

// One entry per kind of defect, in the order first found: how many there
// are, the first few ids and the first message (the notes, having no ids,
// several of them). Messages and ids are shortened, and fewer ids kept,
// until the whole report fits its limit.
function compactReport(issues: Issue[], largestFreeRect: unknown, calloutNote?: string) {
  const kinds = new Map<string, Issue[]>();
  for (const issue of issues) {
    const mine = kinds.get(issue.kind);
    if (mine) mine.push(issue);
    else kinds.set(issue.kind, [issue]);
  }
  const build = (idCount: number, messageLength: number) => {
    const grouped = [...kinds].map(([kind, mine]) => {
      const ids: string[] = [];
      for (const issue of mine) {
        for (const id of issue.ids) if (ids.length < idCount && !ids.includes(id)) ids.push(id);
        if (ids.length >= idCount) break;
      }
      const message = kind === 'note' ? mine.slice(0, 3).map((n) => n.message).join('; ') : mine[0].message;
      return { kind, count: mine.length, ids: ids.map((id) => shortened(id, 60)), message: shortened(message, messageLength) };
    });
    return { ok: issues.length === 0, issueCount: issues.length, issues: grouped, largestFreeRect, ...(calloutNote ? { calloutNote } : {}) };
  };
  const size = (report: unknown) => JSON.stringify(report, null, 2).length;
  for (const [idCount, messageLength] of [[IDS_PER_KIND, 240], [IDS_PER_KIND, 120], [3, 80], [2, 60], [1, 40], [1, 0]]) {
    const report = build(idCount, messageLength);
    if (size(report) <= CHECK_REPORT_LIMIT) return report;
  }
  // More kinds than the limit holds even so: the last ones are counted.
  const report = build(1, 0);
  const omitted: string[] = [];
  while (size({ ...report, omittedKinds: omitted }) > CHECK_REPORT_LIMIT && report.issues.length) omitted.unshift(report.issues.pop()!.kind);
  return omitted.length ? { ...report, omittedKinds: omitted } : report;
}

// How many of the things a text box or annotation covers are named.
const NAMED_COVERED = 6;

// What an annotation's node belongs to: `annotation:<id>` for its line, casing,
// arrow head, projections and label alike.
function annotationOf(id: string): string {
  return id.replace(/:(?:head|label|casing|projection:\d+)$/, '');
}

// Text boxes and annotations that cover what a reader came to read. Some
// overlaps are how an annotation works and are let be: a reference line or
// an arrow crossing bars, points and lines marks a level or a change on
// them; a difference arrow's dashed projections pass behind the values
// they reach from; a text box on empty plot area covers nothing. The rest
// hide something: a text box over bars, points, slices, a line's path or an
// area's fill (but for one naming that layer),
// or over an annotation's line; an annotation's label over bars, points,
// slices or a line; an annotation's line through a value or through
// another annotation's label. Text over text is a collision, reported as
// such. Each text box or annotation that covers something is one issue,
// with the first few things it covers.
function coveringCallouts(scene: Scene, texts: TextNode[], seriesName: (series: number) => string | undefined): Issue[] {
  const callouts = texts.filter((t) => (t.role === 'textBox' || t.role === 'annotationLabel') && t.box.w > 0 && t.box.h > 0 && t.text.trim());
  const strokes = scene.nodes.filter((n) => n.role === 'annotation');
  if (!callouts.length && !strokes.length) return [];
  // Per text box or annotation, how many things it covers and the first
  // few: a box over a scatter of 100,000 points names six of them. The
  // pieces of one line, or of one annotation, come one after another.
  const covered = new Map<string, { count: number; first: string[]; last: string }>();
  const pieceBox = ([a, b]: Segment) => box(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
  const cover = (by: string, what: string) => {
    const entry = covered.get(by) ?? covered.set(by, { count: 0, first: [], last: '' }).get(by)!;
    if (entry.last === what) return;
    entry.last = what;
    entry.count++;
    if (entry.first.length < NAMED_COVERED) entry.first.push(what);
  };
  // The few callouts are filed, and each mark is asked which of them it
  // meets; a line's path is read only beside the callouts it passes, along
  // its category axis. Filing every mark, and every piece of every line,
  // made a chart of 20 lines of 10,000 points cost ten times its check
  // once it had a text box.
  if (callouts.length) {
    // A text's box less a pixel all round: one grazing a mark hides nothing.
    const shrunk = callouts.map((t) => box(t.box.x + 1, t.box.y + 1, t.box.w - 2, t.box.h - 2));
    const byOf = callouts.map((t) => (t.role === 'textBox' ? t.id : annotationOf(t.id)));
    const near = BoxGrid.ofBoxes(shrunk);
    const along = scene.axes?.find((a) => a.role === 'domain')?.direction;
    const slices = new Map(sliceShapes(scene).map((s) => [s.id, s]));
    // What each callout covers: the node's place in the drawing, then the
    // piece's along its path, so they are named in the order drawn.
    const hits: { node: number; piece: number; id: string; series?: number; line?: boolean }[][] = callouts.map(() => []);
    const meeting = (b: Box, each: (i: number) => void) => {
      layoutWork.visits++;
      near.visit(Math.min(b.x, b.x + b.w), Math.min(b.y, b.y + b.h), Math.max(b.x, b.x + b.w), Math.max(b.y, b.y + b.h), each);
    };
    // The pieces of a path that cross a callout's box, the first only where
    // one is enough to name what it covers.
    const crossing = (d: string, i: number, onlyFirst: boolean, lineAlong?: 'x' | 'y'): number[] => {
      const b = shrunk[i];
      const out: number[] = [];
      if (lineAlong) {
        let k = 0;
        const [lo, hi] = lineAlong === 'x' ? [b.x, b.x + b.w] : [b.y, b.y + b.h];
        const read = piecesAlong(d, lineAlong, lo, hi, (piece) => {
          k++;
          if (!segmentCrossesBox(piece, b)) return false;
          out.push(k);
          return onlyFirst;
        });
        if (read >= 0) {
          layoutWork.visits += read;
          return out;
        }
        out.length = 0;
      }
      const pieces = polylineOf(d);
      layoutWork.visits += pieces.length;
      for (let j = 0; j < pieces.length; j++) {
        if (!overlaps(pieceBox(pieces[j]), b, 0.001) || !segmentCrossesBox(pieces[j], b)) continue;
        out.push(j);
        if (onlyFirst) break;
      }
      return out;
    };
    scene.nodes.forEach((n, k) => {
      if (n.role === 'segment' && n.box.w > 0 && n.box.h > 0) {
        meeting(n.box, (i) => overlaps(n.box, shrunk[i]) && hits[i].push({ node: k, piece: 0, id: n.id }));
      } else if (n.role === 'point' && n.kind === 'circle') {
        meeting(n.box, (i) => circleMeetsBox(n.cx, n.cy, n.r, shrunk[i]) && hits[i].push({ node: k, piece: 0, id: n.id, series: n.data?.series }));
      } else if (n.role === 'slice' && slices.has(n.id)) {
        meeting(n.box, (i) => boxMeetsSlice(shrunk[i], slices.get(n.id)!) && hits[i].push({ node: k, piece: 0, id: n.id }));
      } else if (n.role === 'area' && n.kind === 'path') {
        // A text box over an area's fill hides the layer under it, unless
        // it names that layer: its text starts with the layer's name, set
        // on its own band ("Stores 45%").
        const layer = n.data?.series === undefined ? undefined : seriesName(n.data.series)?.trim().toLowerCase();
        let rings: ReturnType<typeof ringsOf> | null = null;
        for (let i = 0; i < callouts.length; i++) {
          if (callouts[i].role !== 'textBox' || (layer && callouts[i].text.trim().toLowerCase().startsWith(layer))) continue;
          if (fillMeetsBox((rings ??= ringsOf(n.d)), shrunk[i])) hits[i].push({ node: k, piece: 0, id: n.id });
        }
      } else if (n.role === 'line' && n.kind === 'path') {
        // Every piece of one line names the same line: the first is enough.
        // The few lines are asked of every callout: a line cut at a pinned
        // axis may run past its box.
        for (let i = 0; i < callouts.length; i++) {
          for (const j of crossing(n.d, i, true, along)) hits[i].push({ node: k, piece: j, id: n.id, series: n.data?.series, line: true });
        }
      } else if (n.role === 'annotation') {
        // An annotation's label stands on its own line or arrow; another
        // annotation crossing it is that annotation's doing (below). Only
        // a text box is said to cover an annotation.
        const id = annotationOf(n.id);
        for (let i = 0; i < callouts.length; i++) {
          if (callouts[i].role !== 'textBox') continue;
          if (n.kind === 'line') {
            // A line broken under the values it passes covers them nowhere.
            if (linePieces(n).some((piece) => segmentCrossesBox(piece, shrunk[i]))) hits[i].push({ node: k, piece: 0, id });
          } else if (n.kind === 'path' && (!n.fill || n.fill === 'none')) {
            for (const j of crossing(n.d, i, true)) hits[i].push({ node: k, piece: j, id });
          } else if (overlaps(n.box, shrunk[i])) hits[i].push({ node: k, piece: 0, id });
        }
      }
    });
    callouts.forEach((_, i) => {
      const found = hits[i].sort((x, y) => x.node - y.node || x.piece - y.piece);
      // A line's path only where none of its points is covered, which name
      // the place better.
      const pointed = new Set(found.filter((h) => h.series !== undefined && !h.line).map((h) => h.series));
      for (const h of found) if (!(h.line && pointed.has(h.series))) cover(byOf[i], h.id);
    });
  }
  // An annotation's line through a value, or through another annotation's
  // label. A difference arrow's projections pass behind values by design.
  const readable = texts.filter((t) => ['dataLabel', 'total', 'seriesLabel', 'annotationLabel'].includes(t.role) && t.box.w > 0 && t.box.h > 0 && t.text.trim());
  if (strokes.length && readable.length) {
    const inkedBoxes = readable.map((t) => inked(t));
    const labels = BoxGrid.ofBoxes(inkedBoxes);
    for (const n of strokes) {
      if (/:projection:\d+$/.test(n.id)) continue;
      const by = annotationOf(n.id);
      const pieces: Segment[] = n.kind === 'line' ? linePieces(n) : n.kind === 'path' && (!n.fill || n.fill === 'none') ? polylineOf(n.d) : [];
      const hits = new Set<number>();
      for (const piece of pieces) {
        const pb = pieceBox(piece);
        labels.visit(pb.x, pb.y, pb.x + pb.w, pb.y + pb.h, (i) => {
          const t = readable[i];
          if (t.role === 'annotationLabel' && annotationOf(t.id) === by) return;
          if (segmentCrossesBox(piece, inkedBoxes[i])) hits.add(i);
        });
      }
      for (const i of [...hits].sort((a, b) => a - b)) cover(by, readable[i].id);
    }
  }
  const found: Issue[] = [];
  for (const [by, { count, first }] of covered) {
    const named = first.join(', ');
    found.push({ kind: 'covering', ids: [by, ...first], message: `${by} covers ${count > first.length ? `${named} and ${count - first.length} more` : named}` });
  }
  return found;
}

// Whether a circle's disc meets a box's inside.
function circleMeetsBox(cx: number, cy: number, r: number, b: Box): boolean {
  const dx = Math.max(b.x - cx, 0, cx - (b.x + b.w));
  const dy = Math.max(b.y - cy, 0, cy - (b.y + b.h));
  return Math.hypot(dx, dy) < Math.abs(r);
}

// A value read against the wrong mark: a data label or total over another
// mark or an axis line, or nearer to another mark than to its own. A label
// on a leader is tied to its mark by the leader.
function wrongMarkLabels(scene: Scene, texts: TextNode[]): { kind: string; ids: string[]; message: string }[] {
  const marks = MarkIndex.fromScene(scene.nodes);
  const leaders = new Set(scene.nodes.filter((n) => n.role === 'leader').map((n) => n.id));
  // A line's labels, haloed, may stand over bars.
  const lineSeries = new Set(scene.nodes.filter((n) => n.role === 'line' && n.data?.series !== undefined).map((n) => n.data!.series));
  const found: { kind: string; ids: string[]; message: string }[] = [];
  for (const t of texts) {
    if ((t.role !== 'dataLabel' && t.role !== 'total') || t.data?.category === undefined) continue;
    // A label on a leader is tied to its mark by the leader, but stands
    // clear of every mark: over points it hides them, and reads as theirs.
    if (leaders.has(`leader:${t.id}`)) {
      const under = marks.covers(t.box);
      if (under) found.push({ kind: 'collision', ids: [t.id, under.mark], message: `${t.id} ${JSON.stringify(headOf(t.text, 60))} stands over ${under.mark} at the end of its leader` });
      continue;
    }
    // A total speaks for its stack, not for a line's point standing by it;
    // it may stand past that point (clear of it), where its stack's end
    // has no room short of the marker.
    const owner = t.role === 'total' ? { ...t.data, bars: true } : t.data;
    const clash = marks.clash(t.box, owner, t.data.series !== undefined && lineSeries.has(t.data.series), t.row, t.role !== 'total');
    if (clash) found.push({ kind: 'collision', ids: [t.id, clash.mark], message: `${t.id} ${JSON.stringify(headOf(t.text, 60))} ${clash.reason}` });
  }
  return found;
}

// Labels standing across a bar's edge, part on its fill and part off it:
// neither the fill nor the background backs the whole text, so no one
// colour reads on both. A label in a box of its own stands on that box.
// A pixel of a text's line box may touch a bar without its ink doing so.
function labelsAcrossEdges(scene: Scene, texts: TextNode[]): Issue[] {
  const bars = scene.nodes.filter((n) => n.role === 'segment' && n.box.w > 0 && n.box.h > 0);
  if (!bars.length) return [];
  const grid = BoxGrid.ofBoxes(bars.map((n) => n.box));
  const found: Issue[] = [];
  for (const t of texts) {
    if (!['dataLabel', 'total', 'annotationLabel'].includes(t.role) || (t.background && t.background !== 'none') || !t.text.trim()) continue;
    const b = box(t.box.x + 1, t.box.y + 1, t.box.w - 2, t.box.h - 2);
    if (!(b.w > 0 && b.h > 0)) continue;
    let touched = 0;
    let within = false;
    let first: string | null = null;
    grid.visit(b.x, b.y, b.x + b.w, b.y + b.h, (i) => {
      const bar = bars[i].box;
      if (!overlaps(bar, b)) return;
      touched++;
      within = contains(bar, b);
      first ??= bars[i].id;
    });
    if (first && !(touched === 1 && within))
      found.push({ kind: 'acrossEdge', ids: [t.id, first], message: `${t.id} ${JSON.stringify(headOf(t.text, 60))} stands across the edge of ${first}: part on its fill, part off it` });
  }
  return found;
}

// Leaders that mislead: one crossing another, running through a label
// other than its own, or through a slice of the pie (a leader leaves its
// slice at the rim and stays outside the pie).
function crossingLeaders(scene: Scene, texts: TextNode[]): Issue[] {
  const leaders = scene.nodes.filter((n) => n.role === 'leader' && n.kind === 'path').map((n) => ({ id: n.id, own: n.id.replace(/^leader:/, ''), pieces: polylineOf((n as { d: string }).d) }));
  if (!leaders.length) return [];
  const found: Issue[] = [];
  const crossing = (a: string, b: string, what: string) => found.push({ kind: 'crossing', ids: [a, b], message: `${a} crosses ${what} ${b}` });
  for (let i = 0; i < leaders.length; i++) {
    for (let j = i + 1; j < leaders.length; j++) {
      if (leaders[i].pieces.some((s) => leaders[j].pieces.some((t) => segmentsCross(s, t)))) crossing(leaders[i].id, leaders[j].id, 'the leader');
    }
  }
  const boxes = texts.filter((t) => t.box.w > 0 && t.box.h > 0 && t.text.trim());
  for (const leader of leaders) {
    for (const t of boxes) {
      if (t.id !== leader.own && leader.pieces.some((s) => segmentCrossesBox(s, inked(t)))) crossing(leader.id, t.id, 'the label');
    }
  }
  const slices = sliceShapes(scene);
  for (const leader of leaders) {
    const hit = slices.find((slice) => slice && leader.pieces.some((s, k) => crossesSlice(s, slice, k === 0)));
    if (hit) crossing(leader.id, hit.id, 'the slice');
  }
  return found;
}

// The slices as the pie draws them: each one's centre and outer radius from
// its box, its inner radius from its path's arcs, its angles (clockwise from
// 12 o'clock, in the order the slices are drawn) from the values before it,
// summed once for all of them.
function sliceShapes(scene: Scene): SliceShape[] {
  const all = scene.nodes.filter((x) => x.role === 'slice');
  let total = 0;
  for (const x of all) total += Math.max(0, x.data?.value ?? 0);
  if (!(total > 0)) return [];
  const shapes: SliceShape[] = [];
  let before = 0;
  for (const n of all) {
    const value = Math.max(0, n.data?.value ?? 0);
    if (n.kind === 'path' && n.data?.value !== undefined) {
      const r = n.box.w / 2;
      const radii = [...(n as SceneNode & { d: string }).d.matchAll(/A\s*(-?[\d.]+(?:e-?\d+)?)/gi)].map((m) => Number(m[1]));
      const r0 = radii.find((v) => Math.abs(v - r) > 0.05) ?? 0;
      const a0 = (before / total) * 2 * Math.PI;
      shapes.push({ id: n.id, cx: n.box.x + r, cy: n.box.y + r, r, r0, a0, a1: a0 + (n.data.value / total) * 2 * Math.PI });
    }
    before += value;
  }
  return shapes;
}

// A category the reader cannot name: its axis is drawn but its name is not,
// unless the axis shows every k-th name of a long series (the first of
// each step and the last), or dates named at the starts of their months
// or years, which is how crowded time axes are read. A name the layout
// left out on purpose (its column cannot hold even its first word, its row
// is thinner than a line) is said to be, with what would fit it, apart
// from names lost some other way.
function namelessCategories(doc: ChartDocument, scene: Scene, texts: TextNode[]): { kind: string; ids: string[]; message: string }[] {
  const axis = scene.axes?.find((a) => a.role === 'domain' && a.kind === 'category');
  if (!axis?.drawn || !axis.categories) return [];
  const n = axis.categories;
  const named = new Set<number>();
  for (const t of texts) {
    const m = /^axis:domain:label:(\d+)$/.exec(t.id);
    // A name cut to "…" is reported as such (ellipsisOnly, truncated).
    if (m && collapse(t.lines.map((l) => l.text).join(' '))) named.add(Number(m[1]));
  }
  const found: { kind: string; ids: string[]; message: string }[] = [];
  const leftOut = new Set(axis.namesLeftOut ?? []);
  const why = axis.namesLeftOutWhy || 'its column is too narrow for even its shortened name';
  // A category the caller singled out (its own colour, label text or an
  // annotation's end) is reported whenever its name is not drawn, on a
  // crowded time axis too.
  const singled = singledOutCategories(doc);
  const marked = (c: number) => (singled.has(c) ? ', though the caller singled it out' : '');
  // Those first, so that the report's first ids and message name them.
  const order = [...leftOut].sort((a, b) => Number(singled.has(b)) - Number(singled.has(a)));
  for (const c of order) {
    const name = collapse(doc.data.categories[c] ?? '');
    if (name && !named.has(c)) found.push({ kind: 'nameLeftOut', ids: [`axis:domain:label:${c}`], message: `category ${c} ${JSON.stringify(headOf(name, 60))} is left out${marked(c)}: ${why}` });
  }
  const dates = axis.calendar ? 'the axis names dates at the starts of their periods' : axis.timeRow ? 'the axis names every few categories of its sequence' : 'the axis names every few of its dates';
  for (const c of [...singled].sort((a, b) => a - b)) {
    const name = collapse(doc.data.categories[c] ?? '');
    if (name && !named.has(c) && !leftOut.has(c)) found.push({ kind: 'nameLeftOut', ids: [`axis:domain:label:${c}`], message: `category ${c} ${JSON.stringify(headOf(name, 60))} is left out${marked(c)}: ${dates}` });
  }
  // A time row is read off the names drawn, every k-th from the first.
  if (axis.calendar || axis.timeRow) return found;
  const shown = [...named].filter((c) => c !== n - 1).sort((a, b) => a - b);
  // Every k-th name from the first and the last, the k-th before the last
  // left out where the last would come too near it; the one after the first,
  // or the one before the last, may be left out too where the end names'
  // inward hang would touch it.
  const inner = shown.slice(1);
  const step = inner.length > 1 ? inner[1] - inner[0] : shown.length > 1 ? shown[1] - shown[0] : 0;
  const thinned = step > 1 && shown[0] === 0 && inner.every((c, i) => c % step === 0 && (i === 0 ? c <= 2 * step : c - inner[i - 1] === step))
    && named.has(n - 1) && n - 1 - shown[shown.length - 1] <= 3 * step;
  if (thinned) return found;
  for (let c = 0; c < n; c++) {
    const name = collapse(doc.data.categories[c] ?? '');
    if (!name || named.has(c) || leftOut.has(c) || singled.has(c)) continue;
    found.push({ kind: 'clipped', ids: [`axis:domain:label:${c}`], message: `category ${c} ${JSON.stringify(headOf(name, 60))} has no readable name on the chart` });
  }
  return found;
}

// Label ids as clients write them: label:<col>:<series>, dataLabel-<col>-<series>,
// total:<col>, totalLabel-<col>, each optionally behind "label:".
function sceneLabelId(id: string): string {
  let m = /^(?:label:)?dataLabel-(\d+)-(\d+)$/.exec(id);
  if (m) return `label:${m[1]}:${m[2]}`;
  m = /^(?:label:)?totalLabel-(\d+)$/.exec(id);
  if (m) return `total:${m[1]}`;
  m = /^label:(total:\d+)$/.exec(id);
  return m ? m[1] : id;
}

function explainLabel(doc: ChartDocument, raw: unknown, ctx: OpContext): unknown {
  const args = argsObject('explain_label_placement', raw, ['label_id', 'top_n', 'probe_x', 'probe_y']);
  const labelId = optString(args, 'label_id');
  const topN = optNumber(args, 'top_n', { min: 1, max: 36, integer: true }) ?? 12;
  const px = optNumber(args, 'probe_x');
  const py = optNumber(args, 'probe_y');
  if ((px == null) !== (py == null)) fail(px == null ? 'probe_x is required with probe_y' : 'probe_y is required with probe_x');
  const scene = sceneOf(ctx, 'explain_label_placement');
  if (labelId === undefined) {
    // The first node of each id, as a search from the start would find.
    const byId = new Map<string, SceneNode>();
    for (const n of scene.nodes) if (!byId.has(n.id)) byId.set(n.id, n);
    return fitLists({
      labels: scene.labels.map((l) => {
        const n = byId.get(l.id);
        return { id: l.id, role: n?.role ?? null, series: n?.data?.series ?? null, column: n?.data?.category ?? null, placed: l.placed, candidate: l.candidate, xy: n ? { x: round(n.box.x), y: round(n.box.y) } : null };
      }),
    }, ['labels']);
  }
  const nodeOf = (id: string) => scene.nodes.find((n) => n.id === id);
  const id = sceneLabelId(labelId);
  const record = scene.labels.find((l) => l.id === id);
  if (!record) fail(`label_id ${JSON.stringify(labelId)} names no label; call without label_id to list them`);
  const node = nodeOf(id);
  const answer: Record<string, unknown> = {
    id, text: record.text, placed: record.placed, chosen: record.candidate, reason: record.reason, fontSize: record.fontSize,
    pickRule: 'candidates are tried in order of preference; the first that fits its mark, stays on the canvas, overlaps nothing placed earlier and is over no other mark or axis line nor nearer to another mark than to its own wins',
    generated: record.tried.length, pruned: record.tried.filter((t) => t.result !== 'placed').length,
    considered: record.tried.slice(0, topN).map((t, rank) => ({ rank: rank + 1, candidate: t.candidate, result: t.result })),
    box: node ? pixelBox(node.box) : null,
  };
  if (px != null && py != null) {
    const hit = (n: SceneNode) => px >= n.box.x && px <= n.box.x + n.box.w && py >= n.box.y && py <= n.box.y + n.box.h;
    const probe = {
      x: px, y: py, insideLabel: node ? hit(node) : false,
      under: scene.nodes.filter((n) => n.role !== 'background' && n.role !== 'plot' && hit(n)).map((n) => n.id),
    };
    // Under the centre of a pie of thousands of slices lie all of them: the
    // list is cut to the room the rest of the answer leaves.
    const rest = writtenJsonLength({ ...answer, probe: { ...probe, under: [] } }) - writtenJsonLength({ ...probe, under: [] }, 1);
    answer.probe = fitLists(probe, ['under'], {}, READ_ANSWER_BYTES - rest, 1);
  }
  return answer;
}

export const geometryOps: Record<string, ChartOp> = {
  get_chart_layout: { kind: 'read', run: chartLayout },
  check_chart: { kind: 'read', run: checkChart },
  explain_label_placement: { kind: 'read', run: explainLabel },
};
