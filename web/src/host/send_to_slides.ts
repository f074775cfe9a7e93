// The toolbar's Send to Slides control: asks the browser extension, through
// the Hub's bridge, to place this window's chart on the Google Slides tab it
// reports as active. The command reaches the extension only, so the control
// shows while the extension is connected; the Hub's refusals (no extension,
// no active tab, no answer in time) and the extension's own error are shown
// to the user as they come.

import { invoke } from '../desktop/bridge';
import { showToast } from './chart_file_actions';
import type { ChartWindow } from './chart_window';

// The extension may connect or leave at any time; the Hub sends no event
// for it, so the page asks again at this interval and when it gets focus.
export const BRIDGE_STATUS_POLL_MS = 3000;

export const SEND_LABEL = 'Send to Slides';
export const SENDING_LABEL = 'Sending…';
export const SENT_TEXT = 'Chart sent to Google Slides.';
export const NOT_PLACED_TEXT = 'Google Slides did not place the chart.';
export const NO_WINDOW_TEXT = 'This window cannot be sent: its chart has no window to name.';

interface BridgeStatus {
  extensionConnected?: unknown;
}

interface SendReply {
  ok?: unknown;
  error?: unknown;
  objectId?: unknown;
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// What the user is told after a send: the reply's own error when the
// extension refused, else whether it placed the chart.
export function sendOutcomeText(reply: SendReply | null): string {
  if (reply && reply.ok === true) return SENT_TEXT;
  if (reply && typeof reply.error === 'string' && reply.error.trim()) return reply.error;
  return NOT_PLACED_TEXT;
}

export function installSendToSlides(chart: ChartWindow): void {
  const toolbar = document.getElementById('qf-toolbar');
  if (!toolbar) return;
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'qf-send-slides';
  button.className = 'qf-send-slides';
  button.textContent = SEND_LABEL;
  button.title = 'Place this chart on the active Google Slides tab';
  button.hidden = true;
  // Before the sign-in button, which keeps the toolbar's right end.
  const signIn = document.getElementById('qf-signin-button');
  if (signIn) signIn.before(button);
  else toolbar.append(button);

  const refresh = async (): Promise<void> => {
    try {
      const status = await invoke<BridgeStatus | null>('hub_bridge_status');
      button.hidden = status?.extensionConnected !== true;
    } catch (error) {
      console.warn('[slides] bridge status failed', error);
      button.hidden = true;
    }
  };

  let sending = false;
  const send = async (): Promise<void> => {
    if (sending) return;
    if (!chart.windowLabel) {
      showToast(NO_WINDOW_TEXT);
      return;
    }
    sending = true;
    button.disabled = true;
    button.textContent = SENDING_LABEL;
    try {
      const reply = await invoke<SendReply | null>('hub_send_chart_to_slides', { windowLabel: chart.windowLabel });
      showToast(sendOutcomeText(reply));
    } catch (error) {
      showToast(errorText(error));
    } finally {
      sending = false;
      button.disabled = false;
      button.textContent = SEND_LABEL;
      void refresh();
    }
  };

  button.addEventListener('click', () => void send());
  window.addEventListener('focus', () => void refresh());
  setInterval(() => void refresh(), BRIDGE_STATUS_POLL_MS);
  void refresh();
}
