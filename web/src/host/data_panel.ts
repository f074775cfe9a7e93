// The data panel: the chart's categories and series as a grid in a framed
// window beside the chart. The chart page opens and hides it (the right-click
// menu, the menu channel) and applies what the panel sends back: the edited
// grid and the transpose.

import { invoke, listen } from '../desktop/bridge';
import { applyGrid, chartToGrid, transposeChart, type Grid } from '../chart/ops/panel_edits';
import type { ChartWindow } from './chart_window';

export const DATA_PANEL_TITLE = 'Data — Quillframe';
const PANEL_WIDTH = 760;
const PANEL_HEIGHT = 440;

interface PanelAction {
  type?: unknown;
  calculated?: unknown;
  source?: unknown;
  isTransposed?: unknown;
  cell?: unknown; // the edit that produced `calculated`: { row, column, text }
}

interface CellEdit {
  row: number;
  column: number;
  text: string;
}

function cellEdit(value: unknown): CellEdit | null {
  if (!value || typeof value !== 'object') return null;
  const { row, column, text } = value as Record<string, unknown>;
  if (!Number.isInteger(row) || !Number.isInteger(column) || typeof text !== 'string') return null;
  return { row: row as number, column: column as number, text };
}

// The chart's grid with one cell typed into it (growing the grid for the
// spare row or column), for an edit made on a grid that is out of date.
export function gridWithCell(grid: Grid, edit: CellEdit): Grid {
  const next = grid.map((row) => [...row]);
  if (edit.row < 0 || edit.column < 0 || edit.row > next.length || edit.column > (next[0]?.length ?? 0)) return next;
  while (next.length <= edit.row) next.push([]);
  const line = next[edit.row];
  while (line.length <= edit.column) line.push(null);
  line[edit.column] = edit.text.trim() === '' ? null : edit.text;
  return next;
}

function isGrid(value: unknown): value is Grid {
  return Array.isArray(value) && value.every((row) => Array.isArray(row));
}

export class DataPanel {
  private shown = false;
  private transposed = false;
  // The chart revision the panel's grid shows.
  private syncedRevision = -1;

  constructor(private readonly chart: ChartWindow) {
    // The panel's edits take their turn with every other change to the
    // chart, each on the document the previous one left.
    listen<PanelAction>('quillframe:popover-action', ({ payload }) => {
      void this.chart.change(() => this.onAction(payload));
    });
    // Any dismissal resets the toggle, so the next toggle always reopens.
    listen('quillframe:popover-dismissed', () => (this.shown = false));
  }

  toggle(): Promise<void> {
    return this.shown ? this.hide() : this.open();
  }

  async open(): Promise<void> {
    const x = Math.max(20, Math.round((window.innerWidth - PANEL_WIDTH) / 2));
    const accent = getComputedStyle(document.documentElement).getPropertyValue('--qf-accent').trim() || '#2f63eb';
    const doc = this.chart.document;
    const payload = {
      kind: 'spreadsheet',
      accent,
      data: chartToGrid(doc),
      chartType: doc.chartType,
      settings: { isTransposed: this.transposed },
    };
    this.shown = true;
    this.syncedRevision = this.chart.revision;
    try {
      await invoke('open_popover', {
        request: { kind: 'spreadsheet', x, y: 72, payload, persistent: true, width: PANEL_WIDTH, height: PANEL_HEIGHT, title: DATA_PANEL_TITLE },
      });
    } catch (error) {
      this.shown = false;
      console.warn('[data] panel failed to open', error);
    }
  }

  async hide(): Promise<void> {
    this.shown = false;
    await invoke('close_popover').catch((error) => console.warn('[data] panel failed to hide', error));
  }

  private async onAction(action: PanelAction | null): Promise<void> {
    if (!action) return;
    try {
      if (action.type === 'spreadsheet-data' && isGrid(action.calculated)) {
        if (this.chart.revision === this.syncedRevision) {
          await this.chart.applyEdit(applyGrid(this.chart.document, action.calculated));
          this.syncedRevision = this.chart.revision;
          return;
        }
        // The chart changed since the panel got its grid (an undo, a remote
        // operation): the typed cell goes into the chart's data as it is now,
        // and the panel is shown that data, rather than its old grid
        // overwriting the change.
        const edit = cellEdit(action.cell);
        if (edit) await this.chart.applyEdit(applyGrid(this.chart.document, gridWithCell(chartToGrid(this.chart.document), edit)));
        if (this.shown) await this.open();
      } else if (action.type === 'spreadsheet-transpose') {
        await this.chart.applyEdit(transposeChart(this.chart.document));
        this.transposed = action.isTransposed === true;
        // The panel shows the chart's data as it is now.
        if (this.shown) await this.open();
      }
    } catch (error) {
      console.warn('[data] edit refused', error);
    }
  }
}
