// format_numbers: prefix, postfix, decimals, separators and scale of the
// numbers a chart prints. The engine formats data labels and totals with the
// primary range axis's format, so every target lands there; the target is
// still checked and reported.

import type { ChartDocument } from '../model';
import { argsObject, optEnum, optNumber, optString, requireAny } from './args';
import type { ChartOp } from './op_types';

const FIELDS = ['prefix', 'postfix', 'decimals', 'thousandSeparator', 'decimalSeparator', 'scale'] as const;
const TARGETS = ['yAxis', 'dataLabels', 'totals', 'all'] as const;

function formatNumbers(doc: ChartDocument, raw: unknown): Record<string, unknown> {
  const args = argsObject('format_numbers', raw, ['target', ...FIELDS]);
  const target = optEnum(args, 'target', TARGETS) ?? 'all';
  const prefix = optString(args, 'prefix');
  const postfix = optString(args, 'postfix');
  const decimals = optNumber(args, 'decimals', { min: 0, max: 10, integer: true });
  const thousandSeparator = optString(args, 'thousandSeparator');
  const decimalSeparator = optString(args, 'decimalSeparator');
  const scale = optEnum(args, 'scale', ['none', 'K', 'M', 'B'] as const);
  requireAny('format_numbers', args, FIELDS);
  const fmt = doc.axes.primaryRange.numberFormat;
  if (prefix !== undefined) fmt.prefix = prefix;
  if (postfix !== undefined) fmt.postfix = postfix;
  if (decimals !== undefined && decimals !== null) fmt.decimals = decimals;
  if (thousandSeparator !== undefined) fmt.thousandSeparator = thousandSeparator;
  if (decimalSeparator !== undefined) fmt.decimalSeparator = decimalSeparator;
  if (scale !== undefined) fmt.scale = scale;
  return { target };
}

export const numberOps: Record<string, ChartOp> = {
  format_numbers: { kind: 'mutation', run: formatNumbers },
};
