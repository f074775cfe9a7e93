// What a page inside a popover window asks of the native side: its payload,
// its size, the actions it reports to its opener, log lines and closing.

import { invoke, listen } from '../desktop/bridge';

export interface PopoverPayload {
  kind?: unknown;
  data?: unknown;
  [key: string]: unknown;
}

export function log(level: 'info' | 'warn' | 'error', message: string): void {
  invoke('popover_log', { level, message }).catch(() => undefined);
}

export function closePopover(): void {
  invoke('close_popover').catch((error) => console.warn('[popover] close failed', error));
}

export function sendAction(action: Record<string, unknown>, keepOpen: boolean): Promise<unknown> {
  return invoke('popover_action', { action, keepOpen }).catch((error) => log('warn', `action failed: ${String(error)}`));
}

// Every payload this page receives: the one stored before it loaded, then
// each one sent to its window.
export function onPayload(handler: (payload: PopoverPayload) => void, whenEmpty: 'info' | 'warn' = 'info'): void {
  listen<PopoverPayload | null>('quillframe:popover-payload', ({ payload }) => {
    if (payload && typeof payload === 'object') handler(payload);
  });
  invoke<PopoverPayload | null>('get_popover_payload')
    .then((payload) => {
      if (payload && typeof payload === 'object') handler(payload);
      else log(whenEmpty, 'no payload stored yet');
    })
    .catch((error) => log('warn', `get_popover_payload failed: ${String(error)}`));
}

const FONT_WAIT_MS = 150;
const MAX_HEIGHT = 640;
const SCROLLBAR_ROOM = 12;

// A hidden window's page gets no animation frames: wait a task instead and
// let the measurement itself force the layout.
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// Measures the content once it is laid out and asks for a window of its
// size; content taller than 640 scrolls. A failure closes the popover.
export async function fitToContent(content: HTMLElement): Promise<void> {
  await nextTask();
  await Promise.race([document.fonts?.ready ?? Promise.resolve(), new Promise((resolve) => setTimeout(resolve, FONT_WAIT_MS))]);
  content.style.maxHeight = '';
  content.style.overflowY = '';
  const box = content.getBoundingClientRect();
  let width = Math.ceil(Math.max(box.width, content.scrollWidth));
  let height = Math.ceil(Math.max(box.height, content.scrollHeight));
  if (height > MAX_HEIGHT) {
    height = MAX_HEIGHT;
    width += SCROLLBAR_ROOM;
    content.style.maxHeight = `${MAX_HEIGHT}px`;
    content.style.overflowY = 'auto';
  }
  try {
    await invoke('resize_popover', { width, height });
  } catch (error) {
    log('error', `resize_popover failed: ${String(error)}`);
    closePopover();
  }
}
