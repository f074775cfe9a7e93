// The series colour picker: the chart page opens it in the popover window
// next to the click, shows a preview while the user hovers a colour, and
// applies the chosen colour as one undoable change. A dismissal drops the
// preview.

import { invoke, listen } from '../desktop/bridge';
import { DEFAULT_PALETTE, seriesColour } from '../chart/model';
import { setSeriesColour } from '../chart/ops/panel_edits';
import type { ChartWindow } from './chart_window';

// Colours offered after the chart's own palette: the style guide's accent
// greys and the colour-blind-safe pair for good and bad.
const EXTRA_COLOURS = ['#949494', '#1A1A1A', '#595959', '#D9D9D9', '#009E73', '#D55E00', '#E69F00', '#56B4E9', '#0072B2', '#CC79A7', '#F0E442', '#FFFFFF'];

interface PickerAction {
  type?: unknown;
  color?: unknown;
}

export interface ColourPickerData {
  title: string;
  current: string;
  colors: string[];
}

export function pickerColours(palette: string[], current: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const colour of [...palette, ...DEFAULT_PALETTE, ...EXTRA_COLOURS, current]) {
    const upper = colour.toUpperCase();
    if (!seen.has(upper)) {
      seen.add(upper);
      out.push(upper);
    }
  }
  return out.slice(0, 24);
}

export class ColourPicker {
  private open: { seriesIndex: number } | null = null;
  private previewing = false;

  constructor(private readonly chart: ChartWindow, private readonly openDataPanel: () => void) {
    listen<PickerAction>('quillframe:popover-action', ({ payload }) => void this.onAction(payload));
    listen('quillframe:popover-dismissed', () => this.onDismissed());
  }

  async openForSeries(seriesIndex: number, x: number, y: number): Promise<void> {
    const doc = this.chart.document;
    const series = doc.data.series[seriesIndex];
    if (!series) return;
    await invoke('close_popover').catch(() => undefined);
    this.dropPreview();
    this.open = { seriesIndex };
    const current = seriesColour(doc, seriesIndex).toUpperCase();
    const data: ColourPickerData = { title: series.name, current, colors: pickerColours(doc.style.palette, current) };
    try {
      await invoke('open_popover', { request: { kind: 'color-picker', x, y, payload: { kind: 'color-picker', data } } });
    } catch (error) {
      this.open = null;
      console.warn('[colour] picker failed to open', error);
    }
  }

  private async onAction(action: PickerAction | null): Promise<void> {
    if (!this.open || !action) return;
    const { seriesIndex } = this.open;
    const colour = typeof action.color === 'string' ? action.color : null;
    switch (action.type) {
      case 'color-preview':
        if (!colour) return;
        try {
          const preview = setSeriesColour(this.chart.document, seriesIndex, colour);
          if (preview) {
            this.previewing = true;
            this.chart.render(preview);
          }
        } catch (error) {
          console.warn('[colour] preview failed', error);
        }
        return;
      case 'color-select':
        this.open = null;
        this.previewing = false;
        if (colour) await this.apply(seriesIndex, colour);
        return;
      case 'eyedropper': {
        this.open = null;
        this.dropPreview();
        await invoke('close_popover').catch(() => undefined);
        try {
          const picked = await invoke<string | null>('pick_native_color', { initialHex: seriesColour(this.chart.document, seriesIndex) });
          if (typeof picked === 'string' && picked) await this.apply(seriesIndex, picked);
        } catch (error) {
          console.warn('[colour] eyedropper failed', error);
        }
        return;
      }
      case 'spreadsheet-colors':
        this.open = null;
        this.dropPreview();
        this.openDataPanel();
        return;
    }
  }

  private onDismissed(): void {
    if (!this.open) return;
    this.open = null;
    this.dropPreview();
  }

  private dropPreview(): void {
    if (!this.previewing) return;
    this.previewing = false;
    this.chart.render();
  }

  private async apply(seriesIndex: number, colour: string): Promise<void> {
    try {
      await this.chart.commitEdit((doc) => setSeriesColour(doc, seriesIndex, colour));
    } catch (error) {
      console.warn('[colour] could not apply', colour, error);
      this.chart.render();
    }
  }
}
