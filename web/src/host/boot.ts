// Boots the chart editor page: the chart window, then the features that
// work on it, installed once it knows its document and before the first frame.

import { ChartWindow } from './chart_window';
import { installChartFileActions } from './chart_file_actions';
import { installChartPanels } from './chart_panels';
import { installDragOut } from './drag_out';
import { installRasterTurns } from './raster_turns';
import { installRemoteControl } from './remote_control';
import { installSendToSlides } from './send_to_slides';

export function bootChartWindow(canvasHost: HTMLElement): Promise<void> {
  const chartWindow = new ChartWindow(canvasHost);
  installRasterTurns();
  return chartWindow.boot((window) => {
    installRemoteControl(window);
    installChartFileActions(window);
    installDragOut(window);
    installSendToSlides(window);
    window.dataPanel = installChartPanels(window, window.canvasHost);
  });
}
