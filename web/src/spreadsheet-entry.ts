// The data panel's page: the chart's data as an editable grid. It is shown
// (through resize_popover) once its content is mounted.

import { GridView } from './popover/grid_view';
import { invoke } from './desktop/bridge';
import { log, onPayload } from './popover/popover_host';

function start(): void {
  const root = document.getElementById('qf-panel');
  if (!root) return;
  const view = new GridView(root);
  let revealed = false;
  onPayload((payload) => {
    if (payload.kind !== undefined && payload.kind !== null && payload.kind !== 'spreadsheet') return;
    if (!view.show(payload)) return;
    if (revealed) return;
    revealed = true;
    invoke('resize_popover', { width: 0, height: 0 }).catch((error) => log('error', `resize_popover failed: ${String(error)}`));
  }, 'warn');
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
