// The right-click menus on the chart: on a series (its bars, points, lines,
// slices, labels or legend entry) its colour, the data labels, deleting it
// and the data panel; elsewhere on the chart the data labels and the panel.

import { isDesktop } from '../desktop/bridge';
import { seriesColour } from '../chart/model';
import { deleteSeries, setDataLabels } from '../chart/ops/panel_edits';
import type { Scene } from '../chart/scene';
import type { ChartWindow } from './chart_window';
import type { ColourPicker } from './colour_picker';
import { ContextMenuService, type MenuEntry } from './context_menu';
import type { DataPanel } from './data_panel';

// The series drawn topmost at a point of the canvas, if any.
export function seriesAt(scene: Scene, x: number, y: number): number | null {
  for (let i = scene.nodes.length - 1; i >= 0; i--) {
    const node = scene.nodes[i];
    const series = node.data?.series;
    if (series === undefined) continue;
    const { box } = node;
    if (x >= box.x && x <= box.x + box.w && y >= box.y && y <= box.y + box.h) return series;
  }
  return null;
}

export function installChartMenus(chart: ChartWindow, canvasHost: HTMLElement, picker: ColourPicker, panel: DataPanel): void {
  if (!isDesktop()) return;
  const menus = new ContextMenuService();
  canvasHost.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    const doc = chart.document;
    let series: number | null = null;
    const svg = canvasHost.querySelector('svg');
    if (svg && chart.scene) {
      const rect = svg.getBoundingClientRect();
      const scale = rect.width > 0 ? chart.scene.width / rect.width : 1;
      series = seriesAt(chart.scene, (event.clientX - rect.left) * scale, (event.clientY - rect.top) * scale);
    }
    const labels: MenuEntry = {
      kind: 'check',
      label: 'Data labels',
      checked: doc.dataLabels.visible,
      run: () => chart.commitEdit((current) => setDataLabels(current, !current.dataLabels.visible)),
    };
    const data: MenuEntry = { kind: 'item', label: 'Data…', run: () => panel.toggle() };
    const entries: MenuEntry[] = [];
    if (series !== null && doc.data.series[series]) {
      const index = series;
      const { clientX, clientY } = event;
      entries.push(
        { kind: 'item', label: 'Series colour…', icon: { name: 'swatch', color: seriesColour(doc, index) }, run: () => picker.openForSeries(index, clientX, clientY) },
        labels,
        { kind: 'item', label: 'Delete series', enabled: doc.data.series.length > 1, run: () => chart.commitEdit((current) => deleteSeries(current, index)) },
      );
    } else {
      entries.push(labels);
    }
    entries.push({ kind: 'separator' }, data);
    void menus.show(entries, event.clientX, event.clientY);
  });
}
