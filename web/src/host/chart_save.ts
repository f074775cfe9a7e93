// Saving the chart file: Save and Save As, the save before a window closes,
// and the remote save. The file holds the document at the revision drawn;
// changes keep landing while it is written (an operation while the user
// picks a name in the Save As dialog, an edit during the write), and those
// are on screen but not in the file. So the window reads as saved only when
// its revision is still the one drawn; otherwise it stays unsaved, with the
// new file as its path, and closing or quitting still asks about it.

import type { RasterTurnRequest } from '../chart/page';
import { renderChartFile } from './chart_export';
import type { ChartWindow } from './chart_window';

// The path written, or null when nothing was (the user cancelled). `turn`
// names the Hub request a remote save draws for.
export async function saveChart(chart: ChartWindow, write: (pngBase64: string) => Promise<string | null>,
  turn: RasterTurnRequest = {}): Promise<string | null> {
  await chart.readyToRender();
  const revision = chart.revision;
  const image = await renderChartFile(chart.document, { turn, drawn: (doc) => chart.drawnScene(doc) });
  const path = await write(image.pngBase64);
  if (path) await chart.setFileState(path, chart.revision !== revision);
  return path;
}
