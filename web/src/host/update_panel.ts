// The update panel on the chart page: a small card over the chart that
// shows the check, the offered version and its notes, the download's
// progress and the questions before installing. Notes come from the network
// and are shown as text only.

import { invoke, listen } from '../desktop/bridge';
import { runUpdateCheck, UPDATE_TEXTS, type UpdateOffer, type UpdateView } from './update_flow';

class UpdatePanel implements UpdateView {
  private readonly root: HTMLElement;
  private readonly message: HTMLElement;
  private readonly notes: HTMLElement;
  private readonly bar: HTMLProgressElement;
  private readonly buttons: HTMLElement;

  constructor() {
    this.root = element('aside', 'qf-update');
    this.root.id = 'qf-update';
    this.root.setAttribute('role', 'dialog');
    this.root.setAttribute('aria-label', 'Software update');
    this.message = element('p', 'qf-update-message');
    this.message.id = 'qf-update-message';
    this.notes = element('div', 'qf-update-notes');
    this.notes.id = 'qf-update-notes';
    this.bar = element('progress', 'qf-update-progress') as HTMLProgressElement;
    this.bar.id = 'qf-update-progress';
    this.bar.max = 1;
    this.buttons = element('div', 'qf-update-buttons');
    this.root.append(this.message, this.notes, this.bar, this.buttons);
    this.root.hidden = true;
    document.body.append(this.root);
  }

  checking(): void {
    this.show(UPDATE_TEXTS.checking);
  }

  upToDate(): void {
    this.show(UPDATE_TEXTS.upToDate);
    this.choices([['OK', () => this.close()]]);
  }

  offer(offer: UpdateOffer): Promise<boolean> {
    this.show(UPDATE_TEXTS.available(offer.version, offer.currentVersion));
    this.notes.textContent = offer.body;
    this.notes.hidden = !offer.body;
    return new Promise((resolve) => this.choices([['Install', () => resolve(true)], ['Not now', () => resolve(false)]]));
  }

  confirmUnsaved(count: number): Promise<boolean> {
    this.show(UPDATE_TEXTS.unsaved(count));
    return new Promise((resolve) => this.choices([['Install anyway', () => resolve(true)], ['Cancel', () => resolve(false)]]));
  }

  progress(fraction: number | null): void {
    this.show(UPDATE_TEXTS.downloading);
    this.bar.hidden = false;
    if (fraction === null) this.bar.removeAttribute('value');
    else this.bar.value = fraction;
  }

  installed(version: string): void {
    this.show(UPDATE_TEXTS.installed(version));
    this.choices([['OK', () => this.close()]]);
  }

  failed(message: string): void {
    this.show(UPDATE_TEXTS.failedPrefix + message);
    this.choices([['OK', () => this.close()]]);
  }

  close(): void {
    this.root.hidden = true;
  }

  private show(message: string): void {
    this.root.hidden = false;
    this.message.textContent = message;
    this.notes.hidden = true;
    this.bar.hidden = true;
    this.buttons.replaceChildren();
  }

  private choices(buttons: Array<[string, () => void]>): void {
    this.buttons.replaceChildren(...buttons.map(([label, action]) => {
      const button = element('button', 'qf-update-button') as HTMLButtonElement;
      button.type = 'button';
      button.textContent = label;
      button.addEventListener('click', () => {
        this.buttons.replaceChildren();
        action();
      }, { once: true });
      return button;
    }));
    (this.buttons.firstElementChild as HTMLElement | null)?.focus();
  }
}

function element(tag: string, className: string): HTMLElement {
  const created = document.createElement(tag);
  created.className = className;
  return created;
}

let panel: UpdatePanel | null = null;
let running: Promise<void> | null = null;

// The menu's "Check for Updates"; a second request while one runs joins it.
export function checkForUpdates(): Promise<void> {
  if (running) return running;
  panel ??= new UpdatePanel();
  running = runUpdateCheck({ invoke: (command, args) => invoke(command, args ?? {}), listen }, panel).finally(() => {
    running = null;
  });
  return running;
}
