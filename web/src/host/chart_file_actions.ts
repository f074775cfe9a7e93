// The chart window's own file actions: Save and Save As (menu channels,
// Ctrl+S, Ctrl+Shift+S, and the shell's save-before-close request), opening
// and new windows (Ctrl+O, Ctrl+N), undo and redo (menu channels, Ctrl+Z,
// Ctrl+Shift+Z, Ctrl+Y), and chart files dropped on the window.

import { defineWindowFunctions, invoke, listen } from '../desktop/bridge';
import { saveChart } from './chart_save';
import { report, type ChartWindow } from './chart_window';
import { isDraggingOut } from './drag_out';
import { checkForUpdates } from './update_panel';

const NO_CHART_DATA = "This PNG doesn't contain Quillframe data.";
const NOT_A_PNG = 'Only PNG files exported from Quillframe can be opened here.';
const MENU_ACTION_FAILED = 'Menu action failed.';
const TOAST_MS = 6000;

export class ChartFileActions {
  constructor(private readonly chart: ChartWindow) {}

  // The path written, or null when the user cancelled the dialog.
  async save(always_ask = false): Promise<string | null> {
    return saveChart(this.chart, (pngBase64) => always_ask
      ? invoke<string | null>('save_chart_as', { pngBase64 })
      : invoke<string | null>('save_chart', { pngBase64, filePath: this.chart.filePath?.trim() || null }));
  }

  async menuAction(channel: string): Promise<void> {
    try {
      switch (channel) {
        case 'menu:save':
          await this.save(false);
          break;
        case 'menu:save-as':
          await this.save(true);
          break;
        case 'menu:open':
          await invoke('open_chart_in_new_window');
          break;
        case 'menu:undo':
          await this.chart.undo();
          break;
        case 'menu:redo':
          await this.chart.redo();
          break;
        case 'menu:toggle-spreadsheet':
          await this.chart.dataPanel?.toggle();
          break;
        case 'menu:check-for-updates':
          await checkForUpdates();
          break;
        case 'menu:zoom-in':
        case 'menu:zoom-out':
        case 'menu:zoom-reset':
          // The chart is drawn to fit its window; there is nothing to zoom.
          break;
        default:
          console.info('[menu] no action for', channel);
      }
    } catch (error) {
      console.warn('[menu] action failed', channel, error);
      showToast(MENU_ACTION_FAILED);
    }
  }

  async saveBeforeClose(): Promise<void> {
    let saved = false;
    try {
      // A change that landed during the save is not in the file: the window
      // must stay open rather than close with it.
      saved = (await this.save(false)) !== null && !this.chart.dirty;
    } catch (error) {
      console.warn('[close] save failed', error);
    }
    await report('report_close_save_result', { saved });
  }

  async openDropped(transfer: DataTransfer): Promise<void> {
    const files = Array.from(transfer.files);
    const pngs = files.filter((file) => file.type === 'image/png' || /\.png$/i.test(file.name));
    if (pngs.length > 0) {
      for (const file of pngs) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (!(await this.openBytes(bytes))) showToast(NO_CHART_DATA);
      }
      return;
    }
    const uri = (transfer.getData('text/uri-list') || transfer.getData('text/plain')).split(/\r?\n/).find((line) => line && !line.startsWith('#'))?.trim();
    if (uri?.startsWith('file://')) {
      let opened = false;
      try {
        opened = await invoke<boolean>('open_chart_dropped_path', { path: decodeURIComponent(new URL(uri).pathname) });
      } catch (error) {
        console.warn('[drop] open failed', error);
      }
      if (!opened) showToast(NO_CHART_DATA);
      return;
    }
    if (uri && /^https?:\/\//i.test(uri)) {
      try {
        const response = await fetch(uri);
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (!(await this.openBytes(bytes))) showToast(NO_CHART_DATA);
      } catch (error) {
        console.warn('[drop] fetch failed', error);
        showToast(NO_CHART_DATA);
      }
      return;
    }
    showToast(NOT_A_PNG);
  }

  private async openBytes(bytes: Uint8Array): Promise<boolean> {
    try {
      return (await invoke<boolean>('open_chart_from_bytes', { bytes: Array.from(bytes) })) === true;
    } catch (error) {
      console.warn('[drop] open failed', error);
      return false;
    }
  }
}

let toastTimer: ReturnType<typeof setTimeout> | null = null;

export function showToast(message: string): void {
  const toast = document.getElementById('qf-toast');
  if (!toast) return;
  toast.textContent = message;
  toast.hidden = false;
  if (toastTimer) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => (toast.hidden = true), TOAST_MS);
}

export function installChartFileActions(chart: ChartWindow): ChartFileActions {
  const actions = new ChartFileActions(chart);
  defineWindowFunctions({ __quillframeMenuAction: (channel: string) => void actions.menuAction(channel) });
  listen('quillframe:request-save-before-close', () => void actions.saveBeforeClose());
  window.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    const run = (action: () => Promise<unknown>) => {
      event.preventDefault();
      action().catch((error) => console.warn('[keys] action failed', error));
    };
    if (key === 's') run(() => actions.save(event.shiftKey));
    else if (key === 'o' && !event.shiftKey) run(() => invoke('open_chart_in_new_window'));
    else if (key === 'n' && !event.shiftKey) run(() => invoke('create_new_chart_window'));
    else if ((key === 'z' && event.shiftKey) || (key === 'y' && !event.shiftKey)) run(() => chart.redo());
    else if (key === 'z') run(() => chart.undo());
  });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    if (event.dataTransfer && !isDraggingOut()) void actions.openDropped(event.dataTransfer);
  });
  return actions;
}
