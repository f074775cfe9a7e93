// format_numbers: prefix, postfix, decimals, separators and scale of the
// numbers a chart prints, for the target named. The value axis's format is
// the primary range axis's own; the data labels and the totals hold only the
// members set for them and follow the value axis in the rest, so `all` sets
// the axis and takes those members from the labels' and the totals' own.

import type { ChartDocument, NumberFormat } from '../model';
import { argsObject, optEnum, optNumber, optString, requireAny } from './args';
import type { ChartOp } from './op_types';

const FIELDS = ['prefix', 'postfix', 'decimals', 'thousandSeparator', 'decimalSeparator', 'scale'] as const;
const TARGETS = ['yAxis', 'dataLabels', 'totals', 'all'] as const;

function formatNumbers(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('format_numbers', raw, ['target', ...FIELDS]);
  const target = optEnum(args, 'target', TARGETS) ?? 'all';
  const set: Partial<NumberFormat> = {};
  const prefix = optString(args, 'prefix');
  if (prefix !== undefined) set.prefix = prefix;
  const postfix = optString(args, 'postfix');
  if (postfix !== undefined) set.postfix = postfix;
  const decimals = optNumber(args, 'decimals', { min: 0, max: 10, integer: true });
  if (decimals !== undefined && decimals !== null) set.decimals = decimals;
  const thousandSeparator = optString(args, 'thousandSeparator');
  if (thousandSeparator !== undefined) set.thousandSeparator = thousandSeparator;
  const decimalSeparator = optString(args, 'decimalSeparator');
  if (decimalSeparator !== undefined) set.decimalSeparator = decimalSeparator;
  const scale = optEnum(args, 'scale', ['none', 'K', 'M', 'B'] as const);
  if (scale !== undefined) set.scale = scale;
  requireAny('format_numbers', args, FIELDS);
  if (target === 'yAxis' || target === 'all') Object.assign(doc.axes.primaryRange.numberFormat, set);
  for (const section of ['dataLabels', 'totals'] as const) {
    const holder = doc[section];
    if (target === section) holder.numberFormat = { ...holder.numberFormat, ...set };
    else if (target === 'all' && holder.numberFormat) {
      // The three print alike in what was set: the members follow the axis.
      const own = { ...holder.numberFormat };
      for (const key of Object.keys(set) as (keyof NumberFormat)[]) delete own[key];
      if (Object.keys(own).length) holder.numberFormat = own;
      else delete holder.numberFormat;
    }
  }
  return { target };
}

export const numberOps: Record<string, ChartOp> = {
  format_numbers: { kind: 'mutation', run: formatNumbers },
};
