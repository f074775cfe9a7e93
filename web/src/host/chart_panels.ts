// The chart window's popovers: the data panel, the colour picker and the
// right-click menus, and the start-up prewarm that builds the shared menu
// window before the first right-click needs it.

import { invoke, isDesktop } from '../desktop/bridge';
import type { ChartWindow } from './chart_window';
import { installChartMenus } from './chart_menus';
import { ColourPicker } from './colour_picker';
import { DataPanel } from './data_panel';

export function installChartPanels(chart: ChartWindow, canvasHost: HTMLElement): DataPanel | null {
  if (!isDesktop()) return null;
  const panel = new DataPanel(chart);
  const picker = new ColourPicker(chart, () => void panel.open());
  installChartMenus(chart, canvasHost, picker, panel);
  invoke('prewarm_popover', { kind: 'context-menu' }).catch((error) => console.warn('[popover] prewarm failed', error));
  return panel;
}
