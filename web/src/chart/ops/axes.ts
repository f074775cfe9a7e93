// configure_axes: per-axis updates named by role (domain, primaryRange,
// secondaryRange) or by the side an axis is drawn on, plus the older
// xAxis*/yAxis* shortcuts, which resolve by role.

import { AXIS_ROLES, type AxisConfig, type AxisRole, type ChartDocument, type Side } from '../model';
import { argsObject, fail, isObject, NoChangeError, optBool, optColour, optEnum, optNumber, optString, type Args } from './args';
import type { ChartOp } from './op_types';
import { badDateRun, DATE_TOKENS } from '../format';

const SIDES = ['left', 'right', 'top', 'bottom'] as const;
const SELECTORS = [...AXIS_ROLES, ...SIDES] as const;
const AXIS_FIELDS = [
  'target', 'axis', 'title', 'titleVisible', 'visible', 'labelsVisible', 'labelFontFamily', 'labelFontSize', 'labelFontColor',
  'labelPosition', 'overflowStrategy', 'min', 'max', 'tickInterval', 'gridlines', 'tickMarks', 'axisLineColor', 'axisLineWidth',
  'moveTo', 'dateFormat', 'numberFormat',
];
const LEGACY = ['xAxisTitle', 'yAxisTitle', 'yAxisMin', 'yAxisMax', 'yAxisTickInterval', 'yAxisGridlines'];

// The side an axis is drawn on when it names none.
function usualSide(doc: ChartDocument, role: AxisRole): Side {
  const horizontal = doc.layout.orientation === 'horizontal';
  if (role === 'domain') return horizontal ? 'left' : 'bottom';
  if (role === 'primaryRange') return horizontal ? 'bottom' : 'left';
  return horizontal ? 'top' : 'right';
}

// The two sides an axis may be drawn on: the category axis runs along the
// bottom or top of a vertical chart, the left or right of a horizontal one;
// the value axes the other way.
export function movePair(doc: ChartDocument, role: AxisRole): readonly Side[] {
  const horizontal = doc.layout.orientation === 'horizontal';
  const across = role === 'domain' ? !horizontal : horizontal;
  return across ? ['bottom', 'top'] : ['left', 'right'];
}

function roleFor(doc: ChartDocument, selector: string, path: string): AxisRole {
  if ((AXIS_ROLES as readonly string[]).includes(selector)) return selector as AxisRole;
  const role = AXIS_ROLES.find((r) => (doc.axes[r].side ?? usualSide(doc, r)) === selector);
  if (!role) fail(`${path} ${JSON.stringify(selector)}: no axis is drawn on that side`);
  return role;
}

// Applies one axis update; the axis it changed, or null when it names an
// axis and sets nothing on it.
function applyUpdate(doc: ChartDocument, u: Args, path: string, fallback: AxisRole | null): AxisRole | null {
  for (const key of Object.keys(u)) if (!AXIS_FIELDS.includes(key) && key !== 'chart_ref') fail(`${path}${key} is not a known field`);
  const selector = optEnum(u, 'target', SELECTORS, `${path}target`) ?? optEnum(u, 'axis', SELECTORS, `${path}axis`);
  const role = selector ? roleFor(doc, selector, `${path}${u.target !== undefined ? 'target' : 'axis'}`) : fallback;
  if (!role) fail(`${path}target is required: one of ${SELECTORS.join(', ')}`);
  if (!Object.keys(u).some((key) => !['target', 'axis', 'chart_ref'].includes(key) && u[key] !== undefined)) return null;
  const a: AxisConfig = doc.axes[role];
  // Label placement, overflow and dates belong to the category axis: on a
  // value axis they would be stored and never drawn.
  if (role !== 'domain') for (const key of ['labelPosition', 'overflowStrategy', 'dateFormat'])
    if (u[key] !== undefined) fail(`${path}${key} applies to the category (domain) axis only`);
  const set = <K extends keyof AxisConfig>(key: K, value: AxisConfig[K] | undefined) => {
    if (value !== undefined) a[key] = value;
  };
  set('title', optString(u, 'title', `${path}title`));
  set('titleVisible', optBool(u, 'titleVisible', `${path}titleVisible`));
  const visible = optBool(u, 'visible', `${path}visible`);
  const labelsVisible = optBool(u, 'labelsVisible', `${path}labelsVisible`);
  set('visible', visible);
  set('labelsVisible', labelsVisible);
  const family = optString(u, 'labelFontFamily', `${path}labelFontFamily`);
  const size = optNumber(u, 'labelFontSize', { min: 4, max: 200 }, `${path}labelFontSize`);
  const colour = optColour(u, 'labelFontColor', `${path}labelFontColor`);
  if (family !== undefined || size != null || colour) {
    a.labelFont = { ...a.labelFont, ...(family !== undefined ? { fontFamily: family } : {}), ...(size != null ? { fontSize: size } : {}), ...(colour ? { fontColor: colour } : {}) };
  }
  set('labelPosition', optEnum(u, 'labelPosition', ['auto', 'bottom', 'top', 'chart-top'] as const, `${path}labelPosition`));
  set('overflowStrategy', optEnum(u, 'overflowStrategy', ['rotation', 'alternating', 'wrap', 'none'] as const, `${path}overflowStrategy`));
  const min = optNumber(u, 'min', { nullable: true }, `${path}min`);
  const max = optNumber(u, 'max', { nullable: true }, `${path}max`);
  const tick = optNumber(u, 'tickInterval', { nullable: true }, `${path}tickInterval`);
  if (tick !== undefined && tick !== null && tick <= 0) fail(`${path}tickInterval must be a positive number or null`);
  const newMin = min === undefined ? a.min : min;
  const newMax = max === undefined ? a.max : max;
  if (newMin !== null && newMax !== null && !(newMax > newMin)) fail(`${path}max must be greater than min (${newMin})`);
  // A range wider than the largest double has no finite ticks: the plot would be blank.
  if (newMin !== null && newMax !== null && !Number.isFinite(newMax - newMin))
    fail(`${path}max ${newMax} and min ${newMin} are too far apart for an axis: their distance is past the largest number`);
  set('min', min);
  set('max', max);
  set('tickInterval', tick);
  const gridlines = optBool(u, 'gridlines', `${path}gridlines`);
  set('gridlines', gridlines);
  set('tickMarks', optBool(u, 'tickMarks', `${path}tickMarks`));
  set('axisLineColor', optColour(u, 'axisLineColor', `${path}axisLineColor`));
  const lineWidth = optNumber(u, 'axisLineWidth', { min: 0, max: 20 }, `${path}axisLineWidth`);
  if (lineWidth != null) a.axisLineWidth = lineWidth;
  const side = optEnum(u, 'moveTo', SIDES, `${path}moveTo`);
  // The value axis asked for by name, or something drawn only with it (its
  // gridlines, ticks, line, title, label font, tick step or side): labels
  // that say every value no longer replace it. The document holds the
  // axis and its gridlines as shown by default, so the request itself is
  // what is recorded. Range and number format are not asked of the axis
  // alone: bars and labels follow them.
  const axisAsked = gridlines === true || visible === true || labelsVisible === true || u.titleVisible === true
    || (typeof u.title === 'string' && u.title !== '') || u.tickMarks === true || u.axisLineColor != null || (lineWidth != null && lineWidth > 0)
    || family !== undefined || size != null || colour !== undefined || (tick !== undefined && tick !== null) || side !== undefined;
  if (role === 'primaryRange' && axisAsked && visible !== false) doc.dataLabels.replaceValueAxis = false;
  if (side !== undefined) {
    // The usual side is no move at all; a value axis moved back to its own
    // side swaps the other one back too.
    if (side === usualSide(doc, role)) {
      a.side = null;
      if (role !== 'domain') doc.axes[role === 'primaryRange' ? 'secondaryRange' : 'primaryRange'].side = null;
    } else {
      // Each axis moves along its own edge pair; a side across the chart
      // would be stored and never drawn.
      const pair = movePair(doc, role);
      if (!pair.includes(side)) fail(`${path}moveTo ${JSON.stringify(side)}: the ${role} axis moves between ${pair.join(' and ')}`);
      a.side = side;
    }
  }
  if (u.dateFormat !== undefined) {
    if (u.dateFormat !== null && typeof u.dateFormat !== 'string') fail(`${path}dateFormat must be a string or null`);
    // A run of the token letters that is no token would be drawn as its
    // letters ("ddd" read as nothing once): refused here, where the caller
    // can mend it. Documents are not checked for it, so saved charts open.
    // The format is stored as written; spreadsheet spellings are read when
    // it is drawn, so saved charts holding them draw alike.
    const bad = typeof u.dateFormat === 'string' ? badDateRun(u.dateFormat) : null;
    if (bad !== null)
      fail(`${path}dateFormat ${JSON.stringify(bad)} is not a date token: use ${DATE_TOKENS.join(', ')} (or the spreadsheet spellings yyyy, yy, mmmm, mmm, mm, m, dd, d), and put other text in square brackets`);
    a.dateFormat = u.dateFormat as string | null;
  }
  if (u.numberFormat !== undefined) {
    const nf = u.numberFormat;
    if (!isObject(nf)) fail(`${path}numberFormat must be an object`);
    const p = `${path}numberFormat.`;
    for (const key of Object.keys(nf))
      if (!['prefix', 'postfix', 'decimals', 'thousandSeparator', 'decimalSeparator', 'scale'].includes(key)) fail(`${p}${key} is not a known field`);
    const f = a.numberFormat;
    f.prefix = optString(nf, 'prefix', `${p}prefix`) ?? f.prefix;
    f.postfix = optString(nf, 'postfix', `${p}postfix`) ?? f.postfix;
    const decimals = optNumber(nf, 'decimals', { min: 0, max: 10, integer: true }, `${p}decimals`);
    if (decimals != null) f.decimals = decimals;
    f.thousandSeparator = optString(nf, 'thousandSeparator', `${p}thousandSeparator`) ?? f.thousandSeparator;
    f.decimalSeparator = optString(nf, 'decimalSeparator', `${p}decimalSeparator`) ?? f.decimalSeparator;
    f.scale = optEnum(nf, 'scale', ['none', 'K', 'M', 'B'] as const, `${p}scale`) ?? f.scale;
  }
  return role;
}

function configureAxes(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('configure_axes', raw, ['axes', ...LEGACY, ...AXIS_FIELDS]);
  const topLevel = AXIS_FIELDS.filter((f) => args[f] !== undefined);
  const legacy = LEGACY.filter((f) => args[f] !== undefined);
  if (args.axes === undefined && topLevel.length === 0 && legacy.length === 0)
    throw new NoChangeError('configure_axes requires at least one axis update');
  // An update that names its axis and sets nothing on it would be answered
  // as applied with nothing drawn: refused, or the call skipped when it is
  // all there is.
  const empty: string[] = [];
  let changed = false;
  const update = (u: Args, path: string, fallback: AxisRole | null, where: string) => {
    const role = applyUpdate(doc, u, path, fallback);
    if (role) changed = true;
    else empty.push(where);
  };
  if (args.axes !== undefined) {
    if (!Array.isArray(args.axes)) fail('axes must be an array');
    if (args.axes.length === 0) fail('axes must hold at least one update');
    args.axes.forEach((u, i) => {
      if (!isObject(u)) fail(`axes[${i}] must be an object`);
      update(u, `axes[${i}].`, null, `axes[${i}]`);
    });
  }
  if (topLevel.length) {
    const u: Args = {};
    for (const f of topLevel) u[f] = args[f];
    update(u, '', null, u.target !== undefined ? 'target' : 'axis');
  }
  if (legacy.length) {
    // Checked under their own names before they are handed on by role.
    optString(args, 'yAxisTitle');
    for (const f of ['yAxisMin', 'yAxisMax', 'yAxisTickInterval']) optNumber(args, f, { nullable: true });
    optBool(args, 'yAxisGridlines');
    const x = optString(args, 'xAxisTitle');
    if (x !== undefined) {
      doc.axes.domain.title = x;
      changed = true;
    }
    const y = {
      ...(args.yAxisTitle !== undefined ? { title: args.yAxisTitle } : {}),
      ...(args.yAxisMin !== undefined ? { min: args.yAxisMin } : {}),
      ...(args.yAxisMax !== undefined ? { max: args.yAxisMax } : {}),
      ...(args.yAxisTickInterval !== undefined ? { tickInterval: args.yAxisTickInterval } : {}),
      ...(args.yAxisGridlines !== undefined ? { gridlines: args.yAxisGridlines } : {}),
    };
    if (Object.keys(y).length) update(y, '', 'primaryRange', 'yAxis');
  }
  if (empty.length && !changed) throw new NoChangeError(`configure_axes requires at least one axis update: ${empty[0]} names an axis and sets nothing on it`);
  if (empty.length) fail(`${empty[0]} names an axis and sets nothing on it`);
  return {};
}

export const axisOps: Record<string, ChartOp> = {
  configure_axes: { kind: 'mutation', run: configureAxes },
};
