// The AI connections panel's page. It rebuilds its content from every
// payload meant for it, and asks once to be shown when its content is
// mounted; Escape closes it.

import { invoke } from './desktop/bridge';
import { ConnectionsPanel } from './connections/panel_view';
import { closePopover, log, onPayload } from './popover/popover_host';

function start(): void {
  const root = document.getElementById('qf-connections');
  if (!root) return;
  const panel = new ConnectionsPanel(root);
  let revealed = false;
  onPayload((payload) => {
    if (payload.kind !== undefined && payload.kind !== null && payload.kind !== 'connections') return;
    void panel.refresh().then(() => {
      if (revealed) return;
      revealed = true;
      invoke('resize_popover', { width: 0, height: 0 }).catch((error) => log('error', `resize_popover failed: ${String(error)}`));
    });
  });
  // The tray shows an open panel again without a new payload; the files may
  // have changed meanwhile (a client rewrites its own), so look again.
  window.addEventListener('focus', () => {
    if (!revealed) return;
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement.dataset.client : undefined;
    void panel.refresh(focused);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closePopover();
  });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
