// The edits the chart window's own panels make: the data panel's grid
// ("spreadsheet-data") and its transpose ("spreadsheet-transpose"), and the
// right-click menu's series colour, data labels and delete. Each returns a
// new document (or null when nothing changed) through the same operations
// the remote requests run, so the same checks hold.

import { validateChartDocument, type ChartDocument } from '../model';
import { NoChangeError } from './args';
import { runChartOp } from './registry';

// One grid: the first row holds a corner cell and the category names, every
// further row a series name and its values. Cells are what the panel holds:
// numbers, texts typed by the user, or empty.
export type GridCell = string | number | null;
export type Grid = GridCell[][];

export function chartToGrid(doc: ChartDocument): Grid {
  const header: GridCell[] = ['', ...doc.data.categories];
  const rows: Grid = doc.data.series.map((s) => [s.name, ...doc.data.categories.map((_, i) => s.values[i] ?? null)]);
  return [header, ...rows];
}

// A cell as a value: numbers pass, texts are read as plain decimal numbers
// (a comma as the decimal mark, spaces and thousands apostrophes ignored),
// anything else is no value.
export function cellNumber(cell: GridCell): number | null {
  if (typeof cell === 'number') return Number.isFinite(cell) ? cell : null;
  if (typeof cell !== 'string') return null;
  let text = cell.trim().replace(/[\s\u00a0']/g, '').replace(/\u2212/g, '-');
  if (!text) return null;
  if (/^-?\d{1,3}(,\d{3})+(\.\d+)?$/.test(text)) text = text.replace(/,/g, '');
  else if (/^-?\d+,\d+$/.test(text)) text = text.replace(',', '.');
  if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text)) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

const cellText = (cell: GridCell): string => (cell === null || cell === undefined ? '' : String(cell).trim());
const blank = (cell: GridCell): boolean => cellText(cell) === '';

// The grid's categories and series, with blank rows and columns dropped.
export function gridToData(grid: Grid): { categories: string[]; series: { name: string; values: (number | null)[] }[] } {
  const rows = grid.filter((row) => Array.isArray(row));
  const width = Math.max(0, ...rows.map((row) => row.length));
  const header = rows[0] ?? [];
  const body = rows.slice(1).filter((row) => !row.every(blank));
  const columns: number[] = [];
  for (let c = 1; c < width; c++) {
    if (!blank(header[c] ?? null) || body.some((row) => !blank(row[c] ?? null))) columns.push(c);
  }
  return {
    categories: columns.map((c) => cellText(header[c] ?? null)),
    series: body.map((row, i) => ({
      name: cellText(row[0] ?? null) || `Series ${i + 1}`,
      values: columns.map((c) => cellNumber(row[c] ?? null)),
    })),
  };
}

function attempt(op: string, doc: ChartDocument, args: unknown): ChartDocument | null {
  try {
    return runChartOp(op, doc, args).doc;
  } catch (error) {
    if (error instanceof NoChangeError) return null;
    throw error;
  }
}

// The grid's data into the chart. A series keeps the colour of the series it
// replaces by position, so renaming a row does not recolour it.
export function applyGrid(doc: ChartDocument, grid: Grid): ChartDocument | null {
  const data = gridToData(grid);
  if (data.series.length === 0) throw new Error('the data needs at least one series');
  const series = data.series.map((row, i) => {
    const old = doc.data.series[i];
    return old?.color && old.name !== row.name ? { ...row, color: old.color } : row;
  });
  return attempt('edit', doc, { categories: data.categories, series });
}

// Series become categories and categories series.
export function transposeChart(doc: ChartDocument): ChartDocument | null {
  const categories = doc.data.series.map((s) => s.name);
  const series = doc.data.categories.map((name, c) => ({
    name: name || `Series ${c + 1}`,
    values: doc.data.series.map((s) => s.values[c] ?? null),
  }));
  if (series.length === 0) throw new Error('a chart without categories cannot be transposed');
  return attempt('edit', doc, { categories, series });
}

export function setSeriesColour(doc: ChartDocument, index: number, colour: string): ChartDocument | null {
  return attempt('style_series', doc, { series: [{ index, color: colour }] });
}

export function setDataLabels(doc: ChartDocument, visible: boolean): ChartDocument | null {
  return attempt('set_chart_furniture', doc, { dataLabels: visible });
}

// Settings that point at later series move down with them; those of the
// deleted series go.
export function deleteSeries(doc: ChartDocument, index: number): ChartDocument | null {
  if (!Number.isInteger(index) || index < 0 || index >= doc.data.series.length) return null;
  if (doc.data.series.length === 1) throw new Error('the last series cannot be deleted');
  const next = JSON.parse(JSON.stringify(doc)) as ChartDocument;
  next.data.series.splice(index, 1);
  const shift = (i: number | undefined): number | undefined | null =>
    i === undefined ? undefined : i === index ? null : i > index ? i - 1 : i;
  next.annotations = next.annotations.filter((a) => {
    for (const key of ['seriesIndex', 'startSeriesIndex', 'endSeriesIndex'] as const) {
      const moved = shift(a[key]);
      if (moved === null) return false;
      if (moved !== undefined) a[key] = moved;
    }
    return true;
  });
  next.dataLabels.texts = next.dataLabels.texts
    .filter((t) => t.seriesIndex !== index)
    .map((t) => (t.seriesIndex > index ? { ...t, seriesIndex: t.seriesIndex - 1 } : t));
  const name = doc.data.series[index].name;
  next.setup.combo.seriesTypes = next.setup.combo.seriesTypes
    .filter((t) => t.index !== index && t.name !== name)
    .map((t) => (t.index !== undefined && t.index > index ? { ...t, index: t.index - 1 } : t));
  next.setup.combo.rightAxisSeries = next.setup.combo.rightAxisSeries
    .filter((r) => r !== index && r !== name)
    .map((r) => (typeof r === 'number' && r > index ? r - 1 : r));
  const validation = validateChartDocument(next);
  if (!validation.ok) throw new Error(`deleting the series would make an invalid chart: ${validation.error}`);
  return next;
}
