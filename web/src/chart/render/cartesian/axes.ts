// The axes of a cartesian chart: what is shown, the room their titles,
// ticks and category labels take from the plot, and their drawing. Shared
// by every family.

import type { ValueScale } from '../../axes';
import type { RenderContext } from '../../context';
import { labelFormat } from '../../format';
import { raisedDecimalsNote, tickPrinter } from '../../tick_text';
import { FONT_ASCENT, FONT_DESCENT, lineHeight, type FontSpec } from '../../measure';
import { dataLabelFormat, normaliseColour, totalsFormat, type AxisConfig } from '../../model';
import { box, type Box } from '../../scene';
import { levelLabelRoom, levelText, sideArrowRoom } from '../annotations';
import type { BreakMapper } from '../break_mapper';
import type { AreaBand } from './geometry';
import { columnWeights, mekkoHeaderTexts, rowLeader, stackCallouts, type ColumnCallout, type RowSpread } from './mekko';
import type { SeriesPlan } from './plans';
import { maxOf } from '../../extent';
import { calendarTicks } from './date_ticks';
import { keepEndRoom } from './lines';
import { fitName, type FittedName } from '../../name_fit';
import { canvasPhrase, rowsCanvas, wholeNamesCanvas, wholeNamesPhrase } from './name_room';
import { singledOutCategories } from '../../singled_out';
import { isTimeRow } from '../../time_row';

interface AxisTitle { id: string; text: string; font: FontSpec; colour: string }

export interface AxisLayout {
  plot: Box;
  scale: ValueScale; // the primary scale, fitted to the bars when no value axis is shown
  showValueAxis: boolean;
  showGrid: boolean;
  axisFont: FontSpec;
  catFont: FontSpec;
  secFont: FontSpec;
  axisColour: string;
  catColour: string;
  secColour: string;
  tickText: (v: number) => string;
  tickText2: (v: number) => string;
  lhAxis: number;
  lhLabel: number;
  gap: number;
  domainAxis: AxisConfig;
  axisP: AxisConfig;
  sec: AxisConfig;
  swapSides: boolean;
  catRight: boolean;
  catTop: boolean;
  catLabels: CategoryName[];
  thinned: boolean; // only every k-th name is shown
  spaced: boolean; // thinned names already kept apart where they are drawn, the ends hanging inwards
  namesLeftOut: number[]; // categories whose name does not fit even shortened to its first word and "…", or whose row is thinner than a line
  namesHint: string; // the canvas or layout that fits every name, where some are left out or shortened
  namesLeftOutWhy: string; // why those names are left out, and what would fit them
  inkRows: boolean; // horizontal: rows (or every k-th) thinner than a line, each name's box its glyphs' alone
  calendar: boolean; // dates named at the starts of their weeks, months or years
  sequence: boolean; // a time row: named every k-th from the first, no name missing
  rotated: boolean;
  catRowH: number;
  catRightOffset: number;
  bottomTitle: AxisTitle;
  secShown: boolean;
  uWeights: number[];
  callouts: ColumnCallout[]; // narrow columns' names and headers, above the plot
  calloutRoom: number; // the height their tiers take from the top of the plot
  rowHeights: number[]; // horizontal: the height of each row's name or header, whichever is taller
  rowLeaderRoom: number; // horizontal: room beside the plot for leaders to rows too narrow for their texts
  cornerRoom: number; // horizontal areas: room between the row names and the plot for the value axis' names at its corners
  endRoom: number; // an empty strip at the far end of the category axis, for a line's end labels
}

export interface AxisInput {
  ctx: RenderContext;
  region: Box;
  cats: string[];
  plans: SeriesPlan[];
  linePlans: SeriesPlan[];
  horizontal: boolean;
  percent: boolean;
  lineOnly: boolean;
  lo: number;
  hi: number;
  scale: ValueScale;
  scale2: ValueScale | null;
  breaks: BreakMapper | null;
  catTotals: number[];
}

// How values and categories map to pixels once the plot is laid out.
export interface AxisMapping {
  region: Box;
  n: number;
  lineOnly: boolean;
  scale2: ValueScale | null;
  vLin: (value: number) => number;
  v: (value: number) => number;
  v2: ((value: number) => number) | null;
  uBand: [number, number][];
  uCentre: number[];
  areaStack: AreaBand[];
  rowSpread: RowSpread | null; // horizontal variable widths: where narrow rows' texts went
}

export function layoutAxes(input: AxisInput): AxisLayout {
  const { ctx, region, cats, plans, linePlans, horizontal, percent, lineOnly, lo, hi, scale2, breaks, catTotals } = input;
  let { scale } = input;
  const { doc } = ctx;
  const t = doc.chartType;
  const n = cats.length;
  const fmt = doc.axes.primaryRange.numberFormat;
  const labelFmt = dataLabelFormat(doc);
  const totalFmt = totalsFormat(doc);
  const showLabels = doc.dataLabels.visible;
  const barLike = lineOnly === false && linePlans.length === 0 && t !== 'mekko';
  const axisP = doc.axes.primaryRange;
  // Side by side, a label wider than its bar has nowhere to go but over its
  // neighbour, so it is left out: the value axis then stays to read it by.
  const barSeries = plans.filter((p) => p.kind === 'bar');
  const slot = (((horizontal ? region.h : region.w) / Math.max(1, n)) * 0.75) / Math.max(1, barSeries.length) - ctx.px(2);
  const labelsFit = t !== 'clusteredBar' || barSeries.length < 2 || barSeries.every((p) => {
    const values = (doc.data.series[p.index]?.values ?? []).filter((x): x is number => typeof x === 'number');
    const print = labelFormat(values, labelFmt);
    return values.every((x) => (horizontal ? lineHeight(ctx.fonts.dataLabel) : ctx.width(print(x), ctx.fonts.dataLabel)) <= slot);
  });
  // Bars of categories too narrow for even one digit (thousands of days)
  // carry no label at all: the axis stays to read them by. A stacked part's
  // label sits inside its bar, within its padding; others beside their bar,
  // within its category.
  const band = (horizontal ? region.h : region.w) / Math.max(1, n);
  const across = t === 'stackedBar' || t === 'stackedBar100' ? band * (n > 20 ? 0.9 : 2 / 3) - ctx.px(8) : band;
  const roomAcross = across >= (horizontal ? lineHeight(ctx.fonts.dataLabel) : ctx.width('0', ctx.fonts.dataLabel));
  const labelsOnBars = showLabels && barLike && t !== 'barMekko' && labelsFit && roomAcross;
  // An axis or gridlines the caller asked for stay beside the labels.
  ctx.valueAxisLeftOut = axisP.visible && labelsOnBars && !breaks && !ctx.keepValueAxis && doc.dataLabels.replaceValueAxis !== false;
  const showValueAxis = (axisP.visible && !ctx.valueAxisLeftOut) || t === 'mekko';
  const showGrid = showValueAxis && axisP.gridlines;
  // Without a value axis the bars fill the height: no empty nice-number top.
  if (!showValueAxis && axisP.min === null && axisP.max === null && !breaks && !percent && !scale2) scale = { ...scale, domain: [lo, hi > lo ? hi : lo + 1] };
  // Each axis' own label font and colour win over the chart's axis style.
  const axisFont = ctx.axisFont(doc.axes.primaryRange);
  const catFont = ctx.axisFont(doc.axes.domain);
  const secFont = ctx.axisFont(doc.axes.secondaryRange);
  const axisColour = ctx.axisColour(doc.axes.primaryRange);
  const catColour = ctx.axisColour(doc.axes.domain);
  // A 100 % axis prints shares: of its format, the decimals and the decimal
  // separator the caller set. A broken axis prints the true values.
  const printTick = tickPrinter(fmt, scale.step, percent);
  const tickText = (v: number) => printTick(breaks ? breaks.expand(v) : v);
  const tickText2 = scale2 ? tickPrinter(doc.axes.secondaryRange.numberFormat, scale2.step) : () => '';
  // Ticks the caller's decimals cannot tell apart print with those they need, and say so.
  const raised = [
    showValueAxis && axisP.labelsVisible ? raisedDecimalsNote('primaryRange', fmt, scale.step, percent, axisP.tickInterval === scale.step) : null,
    scale2 && doc.axes.secondaryRange.visible && doc.axes.secondaryRange.labelsVisible ? raisedDecimalsNote('secondaryRange', doc.axes.secondaryRange.numberFormat, scale2.step, false, doc.axes.secondaryRange.tickInterval === scale2.step) : null,
  ];
  for (const note of raised) if (note) ctx.note(note);

  const lhAxis = lineHeight(axisFont);
  const lhLabel = lineHeight(ctx.fonts.dataLabel);
  const gap = ctx.px(8);
  let plot = { ...region };
  const domainAxis = doc.axes.domain;

  // An axis moved to the other side swaps with the one there: the value
  // axis on the right (on top when horizontal) puts a second axis on the
  // left (at the bottom).
  const swapSides = horizontal
    ? axisP.side === 'top' || doc.axes.secondaryRange.side === 'bottom'
    : axisP.side === 'right' || doc.axes.secondaryRange.side === 'left';
  // The category axis of a horizontal chart moved to the right.
  const catRight = horizontal && domainAxis.side === 'right';
  // Axis titles are horizontal, never rotated: a vertical value axis is
  // named above its top end, the category axis below its labels at the
  // right; on horizontal bars the category axis is named above its labels
  // and the value axis below its ticks at the right.
  const titleP = axisP.title && axisP.titleVisible ? axisP.title : '';
  const sec = doc.axes.secondaryRange;
  const titleS = scale2 && sec.visible && sec.titleVisible ? sec.title || '' : '';
  const titleD = domainAxis.title && domainAxis.titleVisible && domainAxis.visible ? domainAxis.title : '';
  // The right axis reads in its line's colour, deepened where that colour
  // is too faint for text (a mark needs 3:1, text 4.5:1); serving several
  // lines, it is no one line's and reads in the axis colour.
  const secLines = plans.filter((p) => p.secondary);
  const secLine = secLines.length === 1 ? secLines[0].colour : undefined;
  const secColour = normaliseColour(sec.labelFont.fontColor) ?? (secLine ? ctx.ink(secLine, 4.5) : ctx.colours.axis);
  // Horizontal charts name their value axes at the right end of each tick
  // row: the primary one below the plot, the second one above it, swapped
  // when the axes are.
  const primaryTitle = { id: 'axis:primaryRange:title', text: showValueAxis ? titleP : '', font: axisFont, colour: axisColour };
  const secondaryTitle = { id: 'axis:secondaryRange:title', text: titleS, font: secFont, colour: secColour };
  const bottomTitle = horizontal ? (swapSides ? secondaryTitle : primaryTitle) : { id: 'axis:domain:title', text: titleD, font: catFont, colour: catColour };
  const topTitle = swapSides ? primaryTitle : secondaryTitle;
  if (bottomTitle.text) plot = box(plot.x, plot.y, plot.w, plot.h - lineHeight(bottomTitle.font) - ctx.px(4));
  if (horizontal && titleD) {
    const node = ctx.add(ctx.textNode('axis:domain:title', 'axisTitle', [ctx.wrap(titleD, catFont, plot.w * 0.45, 1).lines[0]], catRight ? plot.x + plot.w : plot.x, plot.y, catFont, catColour, catRight ? 'end' : 'start'));
    ctx.placer.obstacle(node.id, node.box);
    plot = box(plot.x, plot.y + lineHeight(catFont) * 1.5, plot.w, plot.h - lineHeight(catFont) * 1.5);
  }
  if ((titleP || titleS) && !horizontal) {
    const y = plot.y;
    if (titleP) {
      const node = ctx.add(ctx.textNode('axis:primaryRange:title', 'axisTitle', [ctx.wrap(titleP, axisFont, plot.w * 0.45, 1).lines[0]], swapSides ? plot.x + plot.w : plot.x, y, axisFont, axisColour, swapSides ? 'end' : 'start'));
      ctx.placer.obstacle(node.id, node.box);
    }
    if (titleS) {
      const node = ctx.add(ctx.textNode('axis:secondaryRange:title', 'axisTitle', [ctx.wrap(titleS, secFont, plot.w * 0.45, 1).lines[0]], swapSides ? plot.x : plot.x + plot.w, y, secFont, secColour, swapSides ? 'start' : 'end'));
      ctx.placer.obstacle(node.id, node.box);
    }
    plot = box(plot.x, plot.y + lhAxis * 1.5 + ctx.px(6), plot.w, plot.h - lhAxis * 1.5 - ctx.px(6));
  }

  // Room for value tick labels (none on a scale without finite ticks: the
  // category names then still spread under the empty plot).
  const tickWidth = showValueAxis && axisP.labelsVisible ? Math.max(0, ...scale.ticks.map((v) => ctx.width(tickText(v), axisFont))) : 0;
  // A series on the right axis shows that axis: without it the line would be
  // read against the left one.
  const secShown = !!scale2 && sec.visible;
  const tickWidth2 = scale2 && secShown && sec.labelsVisible ? Math.max(0, ...niceTicks2(scale2).map((v) => ctx.width(tickText2(v), secFont))) : 0;
  const pm = doc.layout.plotMargins;

  // Category labels.
  const catLabels: CategoryName[] = [];
  let thinned = false;
  let spaced = false;
  const namesLeftOut: number[] = [];
  let namesHint = '';
  let namesWhy = 'its column is too narrow for even its shortened name';
  let inkRows = false;
  // A bridge is read step by step: each column keeps its own name, wrapped
  // and shortened after a whole word, never thinned, turned or made smaller.
  const bridge = t === 'waterfall';
  const fit = (c: number, room: number, lines: number) => categoryName(fitName(cats[c] ?? '', catFont, room, lines, ctx.m));
  let calendar = false;
  // A row read as a sequence (periods, or a line's or an area's points)
  // is named every k-th from the first: the names between are read off
  // those drawn, so none is missing and none calls for another layout.
  const sequence = isTimeRow(doc);
  let rotated = false;
  let catRowH = 0;
  let catRightOffset = 0;
  const callouts: ColumnCallout[] = [];
  const rowHeights: number[] = [];
  let rowLeaderRoom = 0;
  let cornerRoom = 0;
  let endRoom = 0;
  const catTop = !horizontal && (domainAxis.labelPosition === 'chart-top' || domainAxis.side === 'top');
  const uWeights = columnWeights(doc, t, n, catTotals);
  const weightSum = uWeights.reduce((a, b) => a + b, 0) || 1;
  if (!horizontal) {
    const leftW = swapSides ? tickWidth2 : tickWidth;
    const rightW = swapSides ? tickWidth : tickWidth2;
    if (leftW) plot = box(plot.x + leftW + gap, plot.y, plot.w - leftW - gap, plot.h);
    if (rightW) plot = box(plot.x, plot.y, plot.w - rightW - gap, plot.h);
    else {
      const room = Math.max(levelLabelRoom(ctx, (a) => levelText(ctx, a, fmt, { primary: scale.step, secondary: scale2?.step ?? null }), (a) => (breaks ? null : a.rangeAxis === 'secondaryRange' && scale2 ? scale2.domain : scale.domain)), sideArrowRoom(ctx, t));
      if (room) plot = box(plot.x, plot.y, plot.w - room, plot.h);
    }
    // End labels keep within the frame's margin, and clear of a right axis
    // (whose ticks move with the plot: the room is kept inside it).
    ({ plot, strip: endRoom } = keepEndRoom(ctx, linePlans, plot, n, rightW ? null : region.x + region.w));
    const catSpan = plot.w - endRoom;
    let maxLines = 0;
    // Text is never rotated: "rotation" wraps like "wrap"; "alternating"
    // puts every other label on a second row when one line does not fit;
    // "none" keeps one line and ends it in "…".
    const overflow = domainAxis.overflowStrategy;
    const bandOf = (c: number) => (catSpan * uWeights[c]) / weightSum;
    const oneLineFits = cats.every((name, c) => ctx.width(name ?? '', catFont) <= bandOf(c) - ctx.px(6));
    const alternate = overflow === 'alternating' && !oneLineFits && n > 1;
    // Many categories (52 weeks) do not fit even wrapped: show every k-th
    // label on one line, the first and the last always, rather than a row
    // of "…". Variable widths (mekko) keep their own labels.
    const equal = uWeights.every((w) => w === uWeights[0]);
    // A bridge of periods (months) reads its steps by their values along
    // the sequence, and is thinned like any time row.
    const mayThin = equal && n > 2 && (!alternate || sequence) && (!bridge || sequence);
    const saysNothing = (l: { lines: string[]; truncated: boolean }) => l.truncated || l.lines.every((x) => x.replace(/\u2026/g, '').trim() === '');
    // Areas run edge to edge: their first and last names hang inwards.
    const edge = (t === 'stackedArea' || t === 'stackedArea100') && n > 1;
    let thin = false;
    for (let c = 0; c < n; c++) {
      const bandW = bandOf(c);
      // A name keeps within its column (two, alternating): wider, it would
      // run over its neighbour's.
      const room = (alternate ? 2 * bandW : bandW) - ctx.px(6);
      const name = fit(c, room, overflow === 'none' || alternate ? 1 : 2);
      if (alternate && c % 2 === 1 && name.lines.length) name.lines = ['', ...name.lines];
      catLabels.push(name);
      // Once one label does not fit, every label is laid out again below:
      // wrapping the rest here (thousands on a long series) would be wasted.
      if (mayThin && saysNothing(catLabels[c])) {
        thin = true;
        break;
      }
    }
    // Areas' first name hangs inwards from the plot's corner, clear of
    // the value axis' names, half a name nearer the second than a centred
    // one: where it would meet it, the row is read as a crowded time row,
    // every k-th from the first. (The last moves only as far in as the
    // canvas edge needs, when drawn.)
    if (!thin && edge && sequence && mayThin && n > 2) {
      const at = (c: number) => plot.x + (catSpan * c) / (n - 1);
      if (at(0) + catLabels[0].w > at(1) - catLabels[1].w / 2) thin = true;
    }
    thinned = thin;
    // Dates whose names would repeat ("MMM YY" for each day) or not all fit
    // are named at calendar starts instead, each name once.
    const repeats = cats.some((name, c) => c > 0 && name === cats[c - 1]);
    const dated = domainAxis.dateFormat && equal && (thin || repeats) ? calendarTicks({
      categories: doc.data.categories, names: cats.map((name) => name ?? ''), width: (name) => ctx.width(name, catFont),
      place: (c) => (edge ? plot.x + (catSpan * c) / (n - 1) : plot.x + (catSpan * (c + 0.5)) / n),
      bounds: [plot.x, plot.x + plot.w], gap: ctx.px(12),
    }) : null;
    if (dated) {
      calendar = true;
      thinned = true;
      for (let c = 0; c < n; c++) catLabels[c] = unnamed();
      for (const c of dated) catLabels[c] = { lines: [cats[c]], w: ctx.width(cats[c], catFont), truncated: false, out: false };
    } else if (thin) {
      const spacing = catSpan / n;
      const widest = maxOf(cats.map((name) => ctx.width(name ?? '', catFont)));
      const k = Math.max(1, Math.ceil((widest + ctx.px(12)) / spacing));
      const room = Math.max(spacing * k - ctx.px(6), ctx.px(10));
      if (sequence) {
        // A time row is read by every k-th, as a crowded time axis always
        // is: the rest are not missing.
        const centre = (c: number) => (edge ? plot.x + (catSpan * c) / (n - 1) : plot.x + (catSpan * (c + 0.5)) / n);
        const shown = sequenceNames({ n, k, fit: (c) => fit(c, room, 1), centre, bounds: [plot.x, plot.x + plot.w], edgeToEdge: edge, gap: ctx.px(12) });
        for (let c = 0; c < n; c++) catLabels[c] = shown.get(c) ?? unnamed();
      } else {
        // Any other row names the categories the caller singled out first,
        // then the ends, then as many as fit evenly between them; each
        // name left out is said to be.
        spaced = true;
        const centre = (c: number) => (edge ? plot.x + (catSpan * c) / (n - 1) : plot.x + (catSpan * (c + 0.5)) / n);
        const shown = spreadNames({ n, k, singled: [...singledOutCategories(doc)].sort((a, b) => a - b), fit: (c) => fit(c, room, 1), centre, half: (spacing * 0.9) / 2, bounds: [plot.x, plot.x + plot.w], edgeToEdge: edge, gap: ctx.px(12) });
        for (let c = 0; c < n; c++) catLabels[c] = shown.get(c) ?? categoryName(null);
      }
    }
    // "rotation": labels that do not fit on one line turn 45 degrees, each
    // on one line; the row is as deep as the longest turned label.
    rotated = overflow === 'rotation' && !oneLineFits && !dated && !bridge;
    if (rotated) {
      spaced = false;
      for (let c = 0; c < n; c++) catLabels[c] = fit(c, region.h * 0.35 / Math.SQRT1_2, 1);
      // The first turned label reaches left of its category: keep it on the canvas.
      const spill = Math.max(0, (catLabels[0]?.w ?? 0) * Math.SQRT1_2 - catSpan / n / 2 - (plot.x - region.x));
      if (spill) plot = box(plot.x + spill, plot.y, plot.w - spill, plot.h);
    }
    // Variable widths: a name that does not fit its column on two lines,
    // and a mekko header wider than its column, go to a callout above the
    // plot rather than being cut or left out.
    if (!equal && !rotated && domainAxis.visible && domainAxis.labelsVisible) {
      const headers = t === 'mekko' ? mekkoHeaderTexts(catTotals, totalFmt) : null;
      for (let c = 0; c < n; c++) {
        const name = cats[c] ?? '';
        const nameOut = name.trim() !== '' && saysNothing(catLabels[c]);
        const header = headers && ctx.width(headers[c], ctx.fonts.total) > bandOf(c) - 1 ? headers[c] : null;
        if (!nameOut && !header) continue;
        const called = nameOut ? fitName(name, catFont, Math.max(plot.w * 0.3, ctx.px(120)), 3, ctx.m) : null;
        const lines = called?.lines ?? [];
        if (nameOut) catLabels[c] = called ? unnamed() : categoryName(null);
        if (!lines.length && !header) continue;
        const w = Math.max(0, ...lines.map((l) => ctx.width(l, catFont)), header ? ctx.width(header, ctx.fonts.total) : 0);
        callouts.push({ c, lines, header, w, tier: 0 });
      }
    }
    // A name that cannot keep its first word, or that a thinned row of
    // names other than dates has no room for, is left out, and said to be.
    catLabels.forEach((l, c) => {
      if (!l.lines.every((x) => x.trim() === '')) return;
      if (l.out && (cats[c] ?? '').trim() !== '' && (!thinned || spaced)) namesLeftOut.push(c);
      l.lines = [];
    });
    if (spaced) namesWhy = 'the names drawn beside it leave its column no room for its own';
    // Names their columns cannot hold read on bars: the notes name that
    // layout and the canvas where every name has a row. So do a bridge's
    // shortened names, which the guide would rather see whole on bars.
    const shortened = bridge ? catLabels.filter((l) => l.truncated && !l.out).length : 0;
    if ((namesLeftOut.length || shortened) && equal && !sequence && domainAxis.visible && domainAxis.labelsVisible) {
      const rowsOverhead = doc.canvas.height - region.h + (showValueAxis && axisP.labelsVisible ? lhAxis + gap : 0) + (titleP && showValueAxis ? lhAxis + ctx.px(4) : 0) + (titleD ? lineHeight(catFont) * 1.5 : 0);
      namesHint = `drawn horizontally (layout orientation "horizontal"), ${canvasPhrase(ctx, rowsCanvas(ctx, n, rowsOverhead, showLabels && !lineOnly))}`;
      const count = namesLeftOut.length || shortened;
      const what = [namesLeftOut.length ? 'left out' : '', shortened ? `${namesLeftOut.length ? `${shortened} ` : ''}shortened` : ''].filter(Boolean).join(' and ');
      const why = spaced ? 'too many to stand side by side under their columns' : 'their columns too narrow to hold them whole';
      ctx.note(`${count} of the ${n} column names ${count === 1 ? 'is' : 'are'} ${what}, ${why}: ${namesHint}`);
    }
    for (const l of catLabels) maxLines = Math.max(maxLines, l.lines.length);
    const rotatedH = rotated ? maxOf(catLabels.map((l) => l.w), 0) * Math.SQRT1_2 + lineHeight(catFont) : 0;
    const catH = domainAxis.visible && domainAxis.labelsVisible ? (rotated ? rotatedH : maxLines * lineHeight(catFont)) + gap : 0;
    // On top ("chart-top", or the axis moved to the top) the row is taken
    // from the top of the plot; "top" puts it just above the zero line.
    if (catTop) plot = box(plot.x, plot.y + catH, plot.w, plot.h - catH);
    else if (domainAxis.labelPosition !== 'top') plot = box(plot.x, plot.y, plot.w, plot.h - catH);
    catRowH = catH;
  } else {
    // The value axis' tick row below the plot, the second axis' above it.
    const bottomRow = swapSides ? (tickWidth2 ? lineHeight(secFont) : 0) : tickWidth ? lhAxis : 0;
    const topRow = swapSides ? (tickWidth ? lhAxis : 0) : tickWidth2 ? lineHeight(secFont) : 0;
    const namesShown = domainAxis.visible && domainAxis.labelsVisible;
    let maxW = 0;
    if (namesShown) {
      // The rows share the plot's height once the tick rows, the top
      // axis' title and the caller's margins have taken theirs.
      const rowsTop = pm.top ?? plot.y + (topRow ? topRow + gap : 0) + (topTitle.text ? lineHeight(topTitle.font) * 1.2 : 0);
      const rowsBottom = pm.bottom !== null ? doc.canvas.height - pm.bottom : plot.y + plot.h - (bottomRow ? bottomRow + gap : 0);
      const rowsLength = rowsBottom - rowsTop - keepEndRoom(ctx, linePlans, box(plot.x, rowsTop, plot.w, rowsBottom - rowsTop), n, null).strip;
      const lhCat = lineHeight(catFont);
      const room = region.w * NAME_SHARE;
      // A name takes no more lines than its row holds, at most three, so
      // names never run into their neighbours. Rows of variable height
      // (mekko) spread their names beside the plot instead.
      const equal = uWeights.every((w) => w === uWeights[0]);
      const band = rowsLength / Math.max(1, n);
      // A row a little thinner than a line still holds one: its glyphs fill
      // the font's size, the rest of the line is spacing. Such names are
      // told apart by their glyphs' boxes alone.
      const ink = catFont.size * (FONT_ASCENT + FONT_DESCENT);
      let rowLines = equal ? Math.min(3, Math.floor(band / lhCat + 1e-9)) : 3;
      if (rowLines < 1 && band >= ink) rowLines = 1;
      const thin = rowLines < 1;
      const step = thin ? Math.ceil(ink / Math.max(band, 1e-9)) : 1;
      inkRows = equal && band * step < lhCat;
      // Rows thinner than a line: every k-th name, the first and the last
      // always, like a crowded row of columns; a bridge's steps are each
      // read by their own name, so its names are all left out. A time row
      // (a bridge of months too) is named every k-th from the first, the
      // last where it keeps a step from the one before, and misses none.
      const shown = !thin ? null : sequence ? everyKthFromFirst(n, step) : !bridge ? singledRows(everyKth(n, step), [...singledOutCategories(doc)].sort((a, b) => a - b), step, n) : null;
      for (let c = 0; c < n; c++) {
        const name = thin && !shown?.has(c) ? (sequence ? unnamed() : categoryName(null)) : fit(c, room, Math.max(rowLines, 1));
        catLabels.push(name);
        maxW = Math.max(maxW, name.w);
      }
      const out = catLabels.filter((l, c) => l.out && (cats[c] ?? '').trim() !== '').length;
      if (thin && out && !sequence) {
        namesHint = canvasPhrase(ctx, rowsCanvas(ctx, n, doc.canvas.height - rowsLength, showLabels && !lineOnly));
        ctx.note(`${out} of the ${n} category names ${out === 1 ? 'is' : 'are'} left out, their rows thinner than a line of text: ${namesHint}`);
      }
      // A bridge's names shortened or left out beside rows that hold a
      // line: the notes name the canvas on which every step reads whole,
      // as they do for its columns.
      const named = (c: number) => bridge && !thin && (cats[c] ?? '').trim() !== '';
      const shortened = catLabels.filter((l, c) => named(c) && l.truncated && !l.out).length;
      const dropped = catLabels.filter((l, c) => named(c) && l.out).length;
      if ((shortened || dropped) && !sequence) {
        namesHint = wholeNamesPhrase(wholeNamesCanvas(ctx, cats.map((name) => name ?? ''), catFont, region.w, NAME_SHARE, doc.canvas.height - rowsLength, showLabels && !lineOnly));
        const count = shortened + dropped;
        const what = [dropped ? 'left out' : '', shortened ? `${dropped ? `${shortened} ` : ''}shortened` : ''].filter(Boolean).join(' and ');
        ctx.note(`${count} of the ${n} row names ${count === 1 ? 'is' : 'are'} ${what}, the room beside their bars too narrow to hold them whole: ${namesHint}`);
      }
      namesWhy = thin ? 'its row is thinner than a line of text' : 'its row is too narrow for even its shortened name';
      catLabels.forEach((l, c) => l.out && (cats[c] ?? '').trim() !== '' && namesLeftOut.push(c));
    } else for (let c = 0; c < n; c++) catLabels.push(unnamed());
    // Areas run edge to edge: turned, their first and last rows lie on the
    // plot's top and bottom edges, their names half a line past them, beside
    // the value axis' names under (or over) the plot's corners. A name
    // centred on the corner ("0%") reached under the next row name
    // ("2024"): the names stand that much further out.
    const edgeRows = (t === 'stackedArea' || t === 'stackedArea100') && n > 1;
    if (namesShown && edgeRows && tickWidth && lineHeight(catFont) / 2 > gap) {
      // Values run left to right: the corner beside the names is the
      // domain's start (its end, names on the right).
      const corner = scale.domain[catRight ? 1 : 0];
      if (scale.ticks.includes(corner)) cornerRoom = Math.max(0, ctx.width(tickText(corner), axisFont) / 2 - gap + ctx.px(1));
    }
    if (namesShown) plot = catRight ? box(plot.x, plot.y, plot.w - maxW - gap - cornerRoom, plot.h) : box(plot.x + maxW + gap + cornerRoom, plot.y, plot.w - maxW - gap - cornerRoom, plot.h);
    if (bottomRow) plot = box(plot.x, plot.y, plot.w, plot.h - bottomRow - gap);
    if (topRow) plot = box(plot.x, plot.y + topRow + gap, plot.w, plot.h - topRow - gap);
    // The value axes' names are centred on their ticks: the last, at the
    // plot's right edge, reaches half its width past it, and a wide one
    // ("1,500,000") ran past the canvas edge. The plot keeps that clear.
    const lastHalf = (ticks: readonly number[], text: (v: number) => string, font: FontSpec) => (ticks.length ? ctx.width(text(ticks[ticks.length - 1]), font) / 2 : 0);
    const reach = Math.max(tickWidth ? lastHalf(scale.ticks, tickText, axisFont) : 0, tickWidth2 && scale2 ? lastHalf(niceTicks2(scale2), tickText2, secFont) : 0);
    const past = plot.x + plot.w + reach - doc.canvas.width;
    if (past > 0 && !catRight) plot = box(plot.x, plot.y, plot.w - past, plot.h);
    // The top axis' title above its ticks.
    if (topTitle.text) {
      const lh = lineHeight(topTitle.font);
      const node = ctx.add(ctx.textNode(topTitle.id, 'axisTitle', [ctx.wrap(topTitle.text, topTitle.font, plot.w * 0.45, 1).lines[0]], plot.x + plot.w, plot.y - (topRow ? lh + gap : 0) - lh * 1.2, topTitle.font, topTitle.colour, 'end'));
      ctx.placer.obstacle(node.id, node.box);
      plot = box(plot.x, plot.y + lh * 1.2, plot.w, plot.h - lh * 1.2);
    }
    // Mekko column headers sit right of the columns, before category
    // labels moved to the right.
    if (t === 'mekko') {
      const print = labelFormat(catTotals, totalFmt);
      const widest = maxOf(catTotals.map((v) => ctx.width(`${print(v)} · 100%`, ctx.fonts.total)), 0);
      plot = box(plot.x, plot.y, plot.w - widest - ctx.px(8), plot.h);
      catRightOffset = widest + ctx.px(8);
    }
    // Rows of variable height too narrow for their name or header have
    // their texts spread beside the plot on leaders, which take room on
    // both sides; the rows' heights are judged on the plot as it stands.
    const headerH = t === 'mekko' ? lineHeight(ctx.fonts.total) : 0;
    for (let c = 0; c < n; c++) rowHeights.push(Math.max(namesShown ? catLabels[c].lines.length * lineHeight(catFont) : 0, headerH));
    if (uWeights.some((w) => w !== uWeights[0]) && uWeights.some((w, c) => (plot.h * w) / weightSum < rowHeights[c])) {
      rowLeaderRoom = ctx.px(16);
      if (namesShown && !catRight) plot = box(plot.x + rowLeaderRoom, plot.y, plot.w - rowLeaderRoom, plot.h);
      if (t === 'mekko' || (namesShown && catRight)) {
        plot = box(plot.x, plot.y, plot.w - rowLeaderRoom, plot.h);
        catRightOffset += rowLeaderRoom;
      }
    }
    // The last row's end label keeps clear of the tick row under the plot.
    ({ plot, strip: endRoom } = keepEndRoom(ctx, linePlans, plot, n, null));
  }
  if (!horizontal && showValueAxis && axisP.labelsVisible && !titleP && !titleS) plot = box(plot.x, plot.y + lhAxis / 2, plot.w, plot.h - lhAxis / 2);
  if (pm.left !== null) plot = box(pm.left, plot.y, plot.x + plot.w - pm.left, plot.h);
  if (pm.top !== null) plot = box(plot.x, pm.top, plot.w, plot.y + plot.h - pm.top);
  if (pm.right !== null) plot = box(plot.x, plot.y, doc.canvas.width - pm.right - plot.x, plot.h);
  if (pm.bottom !== null) plot = box(plot.x, plot.y, plot.w, doc.canvas.height - pm.bottom - plot.y);
  ctx.scene.plot = plot;
  const centres: number[] = [];
  uWeights.reduce((start, w) => (centres.push(plot.x + (plot.w * (start + w / 2)) / weightSum), start + w), 0);
  let calloutRoom = callouts.length ? stackCallouts(ctx, callouts, (c) => centres[c], plot, (plot.h * 2) / 3) : 0;
  // Tiers taller than two thirds of the plot (hundreds of narrow columns)
  // would squash it under names no reader could follow to their columns:
  // those names are left out, and the headers stay in their columns where
  // they fit.
  if (calloutRoom > (plot.h * 2) / 3) {
    ctx.scene.notes.push(`${callouts.length} column names or headers too wide for their columns are left out: their callouts would take more than two thirds of the plot`);
    callouts.length = 0;
    calloutRoom = 0;
  }
  return {
    plot, scale, showValueAxis, showGrid, axisFont, catFont, secFont, axisColour, catColour, secColour, tickText, tickText2, lhAxis, lhLabel, gap,
    domainAxis, axisP, sec, swapSides, catRight, catTop, catLabels, thinned, spaced, namesLeftOut, namesLeftOutWhy: namesHint ? `${namesWhy}; ${namesHint}` : namesWhy, namesHint, inkRows, calendar, sequence, rotated, catRowH, catRightOffset, bottomTitle, secShown, uWeights, callouts, calloutRoom,
    rowHeights, rowLeaderRoom, cornerRoom, endRoom,
  };
}

// The share of the frame's width that names beside rows of bars may take.
const NAME_SHARE = 0.25;

// The ticks of the value axis that keep their labels apart: on a plot too
// short for all of them (a small canvas, whose text keeps a legible size)
// every k-th, counted from zero when zero is a tick.
function thinnedTicks(ctx: RenderContext, layout: AxisLayout, at: (v: number) => number, horizontal: boolean): Set<number> {
  const { scale, lhAxis, axisFont, tickText } = layout;
  const all = new Set(scale.ticks.map((_, i) => i));
  if (scale.ticks.length < 3) return all;
  const spacing = Math.abs(at(scale.ticks[1]) - at(scale.ticks[0]));
  const needs = horizontal ? Math.max(...scale.ticks.map((v) => ctx.width(tickText(v), axisFont))) + ctx.px(8) : lhAxis * 1.1;
  if (!(spacing > 0) || spacing >= needs) return all;
  const step = Math.ceil(needs / spacing);
  const zero = scale.ticks.findIndex((v) => Math.abs(v) < 1e-12);
  const from = zero >= 0 ? zero % step : 0;
  return new Set(scale.ticks.map((_, i) => i).filter((i) => i >= from && (i - from) % step === 0));
}

// Gridlines, value ticks and labels of both value axes, their own lines and
// tick marks, and the category gridlines.
export function drawValueAxes(ctx: RenderContext, layout: AxisLayout, mapping: AxisMapping): void {
  const { doc } = ctx;
  const horizontal = doc.layout.orientation === 'horizontal';
  const { plot, scale, showValueAxis, showGrid, axisFont, secFont, axisColour, secColour, tickText, tickText2, lhAxis, gap, domainAxis, axisP, sec, swapSides, secShown } = layout;
  const { n, scale2, vLin, v2, uBand, uCentre, areaStack } = mapping;
  if (showGrid || showValueAxis) {
    const kept = thinnedTicks(ctx, layout, vLin, horizontal);
    scale.ticks.forEach((tick, i) => {
      if (!kept.has(i)) return;
      const p = vLin(tick);
      if (showGrid && Math.abs(tick) > 1e-12) {
        if (horizontal) ctx.add({ kind: 'line', id: `grid:${i}`, role: 'gridline', x1: p, y1: plot.y, x2: p, y2: plot.y + plot.h, stroke: ctx.gridColour, strokeWidth: 1, box: box(p, plot.y, 0, plot.h) });
        else ctx.add({ kind: 'line', id: `grid:${i}`, role: 'gridline', x1: plot.x, y1: p, x2: plot.x + plot.w, y2: p, stroke: ctx.gridColour, strokeWidth: 1, box: box(plot.x, p, plot.w, 0) });
      }
      if (showValueAxis && axisP.labelsVisible) {
        const text = tickText(tick);
        const node = horizontal
          ? ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [text], p, swapSides ? plot.y - gap - lhAxis : plot.y + plot.h + gap, axisFont, axisColour, 'middle')
          : ctx.textNode(`axis:primaryRange:label:${i}`, 'axisLabel', [text], swapSides ? plot.x + plot.w + gap : plot.x - gap, p - lhAxis / 2, axisFont, axisColour, swapSides ? 'start' : 'end');
        ctx.add(node);
        ctx.placer.obstacle(node.id, node.box);
      }
    });
  }
  // A value axis' own line and tick marks, when it asks for them (the
  // chart's default is gridlines alone).
  const rangeAxisLine = (role: 'primaryRange' | 'secondaryRange', ticks: number[], at: (x: number) => number, farSide: boolean) => {
    const ax = doc.axes[role];
    if (!(ax.tickMarks || ax.axisLineColor !== null || ax.axisLineWidth !== null)) return;
    const stroke = normaliseColour(ax.axisLineColor) ?? ctx.zeroColour;
    const width = ax.axisLineWidth ?? 1;
    const len = ctx.px(5);
    if (horizontal) {
      const y = farSide ? plot.y : plot.y + plot.h;
      if (width > 0) ctx.add({ kind: 'line', id: `axis:${role}:line`, role: 'axisLine', x1: plot.x, y1: y, x2: plot.x + plot.w, y2: y, stroke, strokeWidth: width, box: box(plot.x, y, plot.w, 0) });
      if (ax.tickMarks) ticks.forEach((tk, i) => ctx.add({ kind: 'line', id: `axis:${role}:tick:${i}`, role: 'tick', x1: at(tk), y1: y, x2: at(tk), y2: farSide ? y - len : y + len, stroke, strokeWidth: Math.max(1, width), box: box(at(tk), Math.min(y, farSide ? y - len : y + len), 0, len) }));
    } else {
      const x = farSide ? plot.x + plot.w : plot.x;
      if (width > 0) ctx.add({ kind: 'line', id: `axis:${role}:line`, role: 'axisLine', x1: x, y1: plot.y, x2: x, y2: plot.y + plot.h, stroke, strokeWidth: width, box: box(x, plot.y, 0, plot.h) });
      if (ax.tickMarks) ticks.forEach((tk, i) => ctx.add({ kind: 'line', id: `axis:${role}:tick:${i}`, role: 'tick', x1: x, y1: at(tk), x2: farSide ? x + len : x - len, y2: at(tk), stroke, strokeWidth: Math.max(1, width), box: box(Math.min(x, farSide ? x + len : x - len), at(tk), len, 0) }));
    }
  };
  if (showValueAxis) rangeAxisLine('primaryRange', scale.ticks, vLin, swapSides);
  if (scale2 && v2 && secShown) rangeAxisLine('secondaryRange', niceTicks2(scale2), v2, !swapSides);
  // Category gridlines between the categories.
  if (domainAxis.gridlines && domainAxis.visible && n > 1) {
    for (let c = 1; c < n; c++) {
      const u = areaStack.length ? uCentre[c] : uBand[c][0];
      if (horizontal) ctx.add({ kind: 'line', id: `grid:domain:${c}`, role: 'gridline', x1: plot.x, y1: u, x2: plot.x + plot.w, y2: u, stroke: ctx.gridColour, strokeWidth: 1, box: box(plot.x, u, plot.w, 0) });
      else ctx.add({ kind: 'line', id: `grid:domain:${c}`, role: 'gridline', x1: u, y1: plot.y, x2: u, y2: plot.y + plot.h, stroke: ctx.gridColour, strokeWidth: 1, box: box(u, plot.y, 0, plot.h) });
    }
  }
  if (scale2 && v2 && secShown) {
    const colour = secColour;
    niceTicks2(scale2).forEach((tick, i) => {
      const p = v2(tick);
      if (sec.gridlines && Math.abs(tick) > 1e-12) {
        if (horizontal) ctx.add({ kind: 'line', id: `grid:secondaryRange:${i}`, role: 'gridline', x1: p, y1: plot.y, x2: p, y2: plot.y + plot.h, stroke: ctx.gridColour, strokeWidth: 1, dash: [ctx.px(4), ctx.px(3)], box: box(p, plot.y, 0, plot.h) });
        else ctx.add({ kind: 'line', id: `grid:secondaryRange:${i}`, role: 'gridline', x1: plot.x, y1: p, x2: plot.x + plot.w, y2: p, stroke: ctx.gridColour, strokeWidth: 1, dash: [ctx.px(4), ctx.px(3)], box: box(plot.x, p, plot.w, 0) });
      }
      if (!sec.labelsVisible) return;
      const node = horizontal
        ? ctx.textNode(`axis:secondaryRange:label:${i}`, 'axisLabel', [tickText2(tick)], p, swapSides ? plot.y + plot.h + gap : plot.y - gap - lineHeight(secFont), secFont, colour, 'middle')
        : ctx.textNode(`axis:secondaryRange:label:${i}`, 'axisLabel', [tickText2(tick)], swapSides ? plot.x - gap : plot.x + plot.w + gap, p - lineHeight(secFont) / 2, secFont, colour, swapSides ? 'end' : 'start');
      ctx.add(node);
      ctx.placer.obstacle(node.id, node.box);
    });
  }
}

// The zero line (or the category axis' own line) above the marks, and the
// category tick marks.
export function drawBaseline(ctx: RenderContext, layout: AxisLayout, mapping: AxisMapping): void {
  const horizontal = ctx.doc.layout.orientation === 'horizontal';
  const { plot, scale, domainAxis } = layout;
  const { n, lineOnly, v, uBand } = mapping;
  if (scale.domain[0] <= 0 && scale.domain[1] >= 0 && !lineOnly) {
    const z = v(0);
    if (horizontal) ctx.add({ kind: 'line', id: 'axis:zero', role: 'axisLine', x1: z, y1: plot.y, x2: z, y2: plot.y + plot.h, stroke: ctx.zeroColour, strokeWidth: 1, box: box(z, plot.y, 0, plot.h) });
    else ctx.add({ kind: 'line', id: 'axis:zero', role: 'axisLine', x1: plot.x, y1: z, x2: plot.x + plot.w, y2: z, stroke: ctx.zeroColour, strokeWidth: 1, box: box(plot.x, z, plot.w, 0) });
  } else if (!horizontal) {
    const yb = plot.y + plot.h;
    ctx.add({ kind: 'line', id: 'axis:domain:line', role: 'axisLine', x1: plot.x, y1: yb, x2: plot.x + plot.w, y2: yb, stroke: ctx.zeroColour, strokeWidth: 1, box: box(plot.x, yb, plot.w, 0) });
  }
  const axisLine = scene(ctx).nodes.find((x) => x.id === 'axis:zero' || x.id === 'axis:domain:line');
  if (axisLine && axisLine.kind === 'line') {
    const colour = normaliseColour(domainAxis.axisLineColor);
    if (colour) axisLine.stroke = colour;
    if (domainAxis.axisLineWidth !== null) axisLine.strokeWidth = domainAxis.axisLineWidth;
    if (!domainAxis.visible) axisLine.strokeWidth = 0;
  }
  if (domainAxis.tickMarks && domainAxis.visible && !horizontal && n > 0) {
    const yb = scale.domain[0] <= 0 && scale.domain[1] >= 0 && !lineOnly ? v(0) : plot.y + plot.h;
    uBand.forEach(([a], c) => ctx.add({ kind: 'line', id: `axis:domain:tick:${c}`, role: 'tick', x1: a, y1: yb, x2: a, y2: yb + ctx.px(5), stroke: ctx.zeroColour, strokeWidth: 1, box: box(a, yb, 0, ctx.px(5)) }));
    const end = uBand[n - 1][1];
    ctx.add({ kind: 'line', id: `axis:domain:tick:${n}`, role: 'tick', x1: end, y1: yb, x2: end, y2: yb + ctx.px(5), stroke: ctx.zeroColour, strokeWidth: 1, box: box(end, yb, 0, ctx.px(5)) });
  }
}

// The category labels and the title at the bottom right.
export function drawCategoryAxis(ctx: RenderContext, layout: AxisLayout, mapping: AxisMapping): void {
  const horizontal = ctx.doc.layout.orientation === 'horizontal';
  const { plot, scale, catFont, catColour, gap, domainAxis, catRight, catTop, catLabels, thinned, rotated, catRowH, catRightOffset, bottomTitle, rowLeaderRoom, cornerRoom } = layout;
  const { region, n, lineOnly, v, uCentre, areaStack, rowSpread } = mapping;
  if (domainAxis.visible && domainAxis.labelsVisible) {
    const lhCat = lineHeight(catFont);
    // Areas run edge to edge: the first and last names hang inwards from the
    // plot's corners, clear of the value axis' labels and of the canvas edge.
    const edgeToEdge = areaStack.length > 0 && n > 1;
    const dropped = thinned && !layout.spaced && !layout.calendar && !layout.sequence && !rotated && !horizontal ? crowdedEnds(layout, uCentre, edgeToEdge, ctx.px(6)) : null;
    // Where the last name drawn ends along the row.
    let drawnTo = -Infinity;
    for (let c = 0; c < n; c++) {
      const lines = catLabels[c].lines;
      if (!lines.length || dropped?.has(c)) continue;
      // An area's last name, hung inwards, may meet the one before it: it
      // moves out only as far as that needs, no further than centred on its
      // point, within the canvas, and not under a value axis on the right.
      // Still meeting it, it is left out, as a time row's last name is.
      let lastEnd = uCentre[c];
      if (edgeToEdge && c === n - 1 && c > 0 && !horizontal && !rotated) {
        const needed = drawnTo + ctx.px(4) + catLabels[c].w;
        const most = layout.swapSides ? uCentre[c] : Math.min(uCentre[c] + catLabels[c].w / 2, ctx.scene.width);
        if (needed > most) continue;
        lastEnd = Math.max(uCentre[c], needed);
      }
      const anchor = rotated ? 'end' : edgeToEdge && c === 0 ? 'start' : edgeToEdge && c === n - 1 ? 'end' : 'middle';
      // Where the row sits: under the plot, over it, or just above the zero line.
      const zeroY = scale.domain[0] <= 0 && scale.domain[1] >= 0 && !lineOnly ? v(0) : plot.y + plot.h;
      const rowTop = catTop ? plot.y - catRowH + gap * 0.25 : domainAxis.labelPosition === 'top' ? zeroY - catRowH + gap * 0.25 : plot.y + plot.h + gap * 0.75;
      const rowX = catRight ? plot.x + plot.w + catRightOffset + gap + cornerRoom : plot.x - gap - rowLeaderRoom - cornerRoom;
      const rowY = rowSpread ? rowSpread.centre[c] : uCentre[c];
      // A name centred under a category at the edge would run past it: the
      // canvas would cut it, or, on a thinned row (thousands of days), it
      // would reach under the value axis' labels. It hangs inwards instead.
      const half = catLabels[c].w / 2;
      const [left, right] = thinned ? [plot.x, plot.x + plot.w] : [0, ctx.scene.width];
      const [at, hang]: [number, typeof anchor] = anchor !== 'middle' || horizontal ? [anchor === 'end' && !rotated ? lastEnd : uCentre[c], anchor]
        : uCentre[c] + half > right ? [right, 'end' as const]
        : uCentre[c] - half < left ? [left, 'start' as const] : [uCentre[c], anchor];
      const node = horizontal
        ? ctx.textNode(`axis:domain:label:${c}`, 'axisLabel', lines, rowX, rowY - (lines.length * lhCat) / 2, catFont, catColour, catRight ? 'start' : 'end')
        : ctx.textNode(`axis:domain:label:${c}`, 'axisLabel', lines, at, rowTop, catFont, catColour, hang);
      // On the right a mekko row's name stands on its header's line, and
      // the header's leader ties both to the row.
      if (horizontal && rowSpread?.led[c] && !(catRight && ctx.doc.chartType === 'mekko')) {
        const end = catRight ? rowX - ctx.px(3) : rowX + ctx.px(3);
        rowLeader(ctx, `leader:axis:domain:label:${c}`, catRight ? plot.x + plot.w : plot.x, uCentre[c], end, rowY);
      }
      if (rotated && !horizontal) {
        // Turned about the end of the text, which stays under its category.
        node.rotate = -45;
        const w = catLabels[c].w * Math.SQRT1_2;
        node.box = box(uCentre[c] - w - lhCat * 0.5, rowTop, w + lhCat * 0.7, w + lhCat);
      }
      // Names a row apart closer than a line: the box is the glyphs' (the
      // font's size, centred in the line), which is what must not meet.
      const spacing = lhCat - catFont.size * (FONT_ASCENT + FONT_DESCENT);
      if (horizontal && layout.inkRows) node.box = box(node.box.x, node.box.y + spacing / 2, node.box.w, node.box.h - spacing);
      drawnTo = node.box.x + node.box.w;
      node.data = { category: c };
      ctx.add(node);
      ctx.placer.obstacle(node.id, node.box);
    }
  }

  if (bottomTitle.text) {
    const lh = lineHeight(bottomTitle.font);
    const node = ctx.add(ctx.textNode(bottomTitle.id, 'axisTitle', [ctx.wrap(bottomTitle.text, bottomTitle.font, plot.w * 0.6, 1).lines[0]], plot.x + plot.w, region.y + region.h - lh, bottomTitle.font, bottomTitle.colour, 'end'));
    ctx.placer.obstacle(node.id, node.box);
  }
}

// On a thinned row the names at its ends hang inwards from the plot's edges
// (a centred one would run past them), and so come nearer their neighbours
// than the thinning's spacing allows: the names next to the first and the
// last that would touch them are left out, the first and the last kept.
function crowdedEnds(layout: AxisLayout, uCentre: number[], edgeToEdge: boolean, gap: number): Set<number> {
  const { plot, catLabels } = layout;
  const n = catLabels.length;
  const shown: number[] = [];
  for (let c = 0; c < n; c++) if (catLabels[c].lines.length) shown.push(c);
  const dropped = new Set<number>();
  if (shown.length < 3) return dropped;
  const extent = (c: number): [number, number] => {
    const w = catLabels[c].w;
    if (edgeToEdge && c === 0) return [uCentre[c], uCentre[c] + w];
    if (edgeToEdge && c === n - 1) return [uCentre[c] - w, uCentre[c]];
    const [left, right] = [plot.x, plot.x + plot.w];
    if (uCentre[c] + w / 2 > right) return [right - w, right];
    if (uCentre[c] - w / 2 < left) return [left, left + w];
    return [uCentre[c] - w / 2, uCentre[c] + w / 2];
  };
  const first = extent(shown[0]);
  for (let i = 1; i < shown.length - 1 && extent(shown[i])[0] < first[1] + gap; i++) dropped.add(shown[i]);
  const last = extent(shown[shown.length - 1]);
  for (let i = shown.length - 2; i > 0 && extent(shown[i])[1] > last[0] - gap; i--) dropped.add(shown[i]);
  return dropped;
}

function scene(ctx: RenderContext) {
  return ctx.scene;
}

export function niceTicks2(s: ValueScale): number[] {
  return s.ticks.filter((t) => t >= s.domain[0] - 1e-9 && t <= s.domain[1] + 1e-9);
}

// A category's name as laid out; `out` where it is left out because it
// cannot keep even its first word.
export interface CategoryName {
  lines: string[];
  w: number;
  truncated: boolean;
  out: boolean;
}

function categoryName(fitted: FittedName | null): CategoryName {
  return fitted ? { lines: fitted.lines, w: fitted.width, truncated: fitted.truncated, out: false } : { lines: [], w: 0, truncated: true, out: true };
}

// A category named nowhere on purpose: a thinned row's, a date between
// calendar starts, a name drawn in a callout instead.
function unnamed(): CategoryName {
  return { lines: [], w: 0, truncated: false, out: false };
}

// Rows named every k-th: the first and the last always, then the rows the
// caller singled out, each a step clear of another named before it and of
// the last, then the k-th rows that keep a step from all of those.
function singledRows(kth: Set<number>, singled: number[], step: number, n: number): Set<number> {
  if (!singled.length) return kth;
  const kept: number[] = [0];
  for (const c of singled) if (c - kept[kept.length - 1] >= step && n - 1 - c >= step) kept.push(c);
  if (n > 1) kept.push(n - 1);
  const shown = new Set(kept);
  let i = 0;
  for (const c of [...kth].sort((a, b) => a - b)) {
    while (i < kept.length && kept[i] <= c - step) i++;
    if (i >= kept.length || kept[i] - c >= step) shown.add(c);
  }
  return shown;
}

// Every k-th of n categories from the first, and the last; the k-th before
// the last left out where the last would come nearer it than k.
function everyKth(n: number, k: number): Set<number> {
  const shown = new Set<number>();
  for (let c = 0; c < n; c += k) shown.add(c);
  const lastStep = Math.floor((n - 1) / k) * k;
  if (lastStep !== 0 && n - 1 - lastStep < k && n - 1 !== lastStep) shown.delete(lastStep);
  shown.add(n - 1);
  return shown;
}

// Every k-th of n rows from the first, and the last: a reader finds the
// row's ends by them. Where the last is less than a step from the k-th
// before it, that one gives way to it.
function everyKthFromFirst(n: number, k: number): Set<number> {
  const shown = new Set<number>();
  let c = 0;
  for (; c < n; c += k) shown.add(c);
  const before = c - k;
  if (n - 1 - before < k && before > 0) shown.delete(before);
  if (n - 1 - before >= k || before > 0) shown.add(n - 1);
  return shown;
}

interface SequenceInput {
  n: number;
  k: number; // the least step between names of the widest width
  fit: (c: number) => CategoryName; // a name on one line in the room a step gives it
  centre: (c: number) => number;
  bounds: [number, number]; // names stay between these, hanging inwards at the ends
  edgeToEdge: boolean; // areas: the first name hangs right of its point, the last left
  gap: number; // the least room between two names
}

// The names of a crowded time row: every k-th from the first at one step,
// widened where the first name, hanging inwards from the plot's edge, would
// meet the next, and the last name, hanging inwards at the far end: a
// reader finds the row's ends by them, so the k-th names before it that
// it would meet give way to it. Only the names drawn and the last are
// fitted: the work grows with the names shown.
export function sequenceNames(input: SequenceInput): Map<number, CategoryName> {
  const { n, fit, centre, bounds, edgeToEdge, gap } = input;
  const fitted = new Map<number, CategoryName>();
  const nameOf = (c: number) => {
    let name = fitted.get(c);
    if (!name) fitted.set(c, (name = fit(c)));
    return name;
  };
  const extent = (c: number): [number, number] | null => {
    const name = nameOf(c);
    if (name.out || !name.lines.length) return null;
    const [u, w] = [centre(c), name.w];
    if (edgeToEdge && c === 0) return [u, u + w];
    if (edgeToEdge && c === n - 1) return [u - w, u];
    if (u + w / 2 > bounds[1]) return [bounds[1] - w, bounds[1]];
    if (u - w / 2 < bounds[0]) return [bounds[0], bounds[0] + w];
    return [u - w / 2, u + w / 2];
  };
  const apart = (a: [number, number] | null, b: [number, number] | null) => !a || !b || a[1] + gap <= b[0];
  // The step: the least that keeps the widest names apart, and the first
  // (hanging inwards) clear of the second.
  let k = input.k;
  while (k < n - 1 && !apart(extent(0), extent(k))) k++;
  const out = new Map<number, CategoryName>();
  let last = -1;
  for (let c = 0; c < n; c += k) {
    // A k-th name at the far end hangs inwards: it stands only where it
    // clears the one before.
    if (last >= 0 && !apart(extent(last), extent(c))) break;
    const name = nameOf(c);
    if (name.out || !name.lines.length) continue;
    out.set(c, name);
    last = c;
  }
  if (last !== n - 1 && n > 1) {
    const name = nameOf(n - 1);
    if (!name.out && name.lines.length) {
      // Never the first: a row too short for its two ends named keeps the first.
      while (last > 0 && !apart(extent(last), extent(n - 1))) {
        out.delete(last);
        last = Math.max(0, last - k);
        while (last > 0 && !out.has(last)) last -= k;
      }
      if (last < 0 || apart(extent(last), extent(n - 1))) out.set(n - 1, name);
    }
  }
  return out;
}

interface SpreadInput {
  n: number;
  k: number; // the least step between names of the widest width
  singled: number[]; // the categories the caller singled out, ascending
  fit: (c: number) => CategoryName; // a name on one line in the room a step gives it
  centre: (c: number) => number;
  half: number; // half the width of a category's bar
  bounds: [number, number]; // names stay between these, hanging inwards at the ends
  edgeToEdge: boolean; // areas: the first name hangs right of its point, the last left
  gap: number; // the least room between two names
}

// The names of a row too crowded for all of them. The first and the last
// come first (a reader finds the row's ends by them), then the categories
// the caller singled out, then as many as stand at even steps between
// those. No two names on a line come nearer
// than the gap, and no other name reaches under the bar of a singled-out
// category, where it would be read as that bar's name; singled-out names
// too near each other for one line take a second, so that each keeps its
// name centred on its own bar. Each category
// is fitted at most once: the work grows with the names shown, the
// singled-out ones and the steps between them.
export function spreadNames(input: SpreadInput): Map<number, CategoryName> {
  const { n, k, singled, fit, centre, half, bounds, edgeToEdge, gap } = input;
  const singledSet = new Set(singled);
  const shown = new Map<number, { name: CategoryName; l: number; r: number; line: number }>();
  const tried = new Set<number>();
  const extent = (c: number, w: number): [number, number] => {
    const u = centre(c);
    if (edgeToEdge && c === 0) return [u, u + w];
    if (edgeToEdge && c === n - 1) return [u - w, u];
    if (u + w / 2 > bounds[1]) return [bounds[1] - w, bounds[1]];
    if (u - w / 2 < bounds[0]) return [bounds[0], bounds[0] + w];
    return [u - w / 2, u + w / 2];
  };
  // The singled-out categories whose bars lie under [l, r], other than c.
  // Centres grow with the category: the first that may reach is found by
  // halving, so a row of thousands singled out costs no more than its count.
  const underSingled = (c: number, l: number, r: number) => {
    let [lo, hi] = [0, singled.length];
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (centre(singled[mid]) + half > l) hi = mid;
      else lo = mid + 1;
    }
    for (let i = lo; i < singled.length && centre(singled[i]) - half < r; i++) if (singled[i] !== c) return true;
    return false;
  };
  const clear = (l: number, r: number, line: number) => {
    for (const s of shown.values()) if (s.line === line && l < s.r + gap && s.l < r + gap) return false;
    return true;
  };
  const place = (c: number, end = false) => {
    if (c < 0 || c >= n || tried.has(c)) return;
    tried.add(c);
    const name = fit(c);
    if (name.out || !name.lines.length) return;
    const [l, r] = extent(c, name.w);
    if (end) {
      shown.set(c, { name, l, r, line: 0 });
      return;
    }
    if (!singledSet.has(c)) {
      if (clear(l, r, 0) && !(singled.length && underSingled(c, l, r))) shown.set(c, { name, l, r, line: 0 });
      return;
    }
    // Singled-out names too near each other for one line take a second,
    // each still centred on its own bar.
    const line = clear(l, r, 0) ? 0 : clear(l, r, 1) ? 1 : -1;
    if (line === 1) name.lines = ['', ...name.lines];
    if (line >= 0) shown.set(c, { name, l, r, line });
  };
  place(0, true);
  // The last where it clears the first (a row of two or three wide names).
  if (n > 1) {
    const name = fit(n - 1);
    const [l, r] = extent(n - 1, name.w);
    tried.add(n - 1);
    if (!name.out && name.lines.length && clear(l, r, 0)) shown.set(n - 1, { name, l, r, line: 0 });
  }
  for (const c of singled) place(c);
  // Every k-th category from each name placed to the next (and out to the
  // row's ends); where a step's name would meet one placed, the next
  // category that clears it, so that a wide name hanging inwards at an end
  // does not leave twice the step empty beside it.
  const at = [...shown.keys()].sort((a, b) => a - b);
  const stepFrom = (from: number, to: number, dir: 1 | -1) => {
    for (let c = from + dir * k; dir > 0 ? c < to : c > to; ) {
      let took = -1;
      for (let d = 0; d < k && (dir > 0 ? c + d < to : c - d > to); d++) {
        const next = c + dir * d;
        place(next);
        if (shown.has(next)) {
          took = next;
          break;
        }
      }
      c = took === -1 ? c + dir * k : took + dir * k;
    }
  };
  if (at.length) {
    stepFrom(at[0], -1, -1);
    for (let i = 1; i < at.length; i++) stepFrom(at[i - 1], at[i], 1);
    stepFrom(at[at.length - 1], n, 1);
  }
  const out = new Map<number, CategoryName>();
  for (const [c, s] of shown) out.set(c, s.name);
  return out;
}
