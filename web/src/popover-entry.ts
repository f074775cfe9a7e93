// The page of the shared popover window: a right-click menu or a colour
// picker, whichever kind of content the chart page sent last.

import { renderColourPicker } from './popover/colour_view';
import { renderMenu } from './popover/menu_view';
import { closePopover, fitToContent, onPayload, type PopoverPayload } from './popover/popover_host';

const RENDERERS: Record<string, (root: HTMLElement, data: unknown) => void> = {
  'context-menu': renderMenu,
  'color-picker': renderColourPicker,
};

function start(): void {
  const root = document.getElementById('qf-popover');
  if (!root) return;
  let generation = 0;
  onPayload((payload: PopoverPayload) => {
    const render = typeof payload.kind === 'string' ? RENDERERS[payload.kind] : undefined;
    if (!render) {
      closePopover();
      return;
    }
    const mine = ++generation;
    render(root, payload.data);
    void (async () => {
      // A newer payload arriving meanwhile measures itself.
      if (mine === generation) await fitToContent(root);
    })();
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      closePopover();
    }
  });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
