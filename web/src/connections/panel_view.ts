// The AI connections panel: one row per client with its state, the path of
// its configuration file and one button (Connect, Disconnect or Repair).
// After a change the rows are listed anew and the notice says what to do
// next. Every text from the native side goes in as text, never as markup.

import { invoke } from '../desktop/bridge';
import { ConnectionRow, commandFor, describeRow, outcomeNotice, readRows } from './rows';

export class ConnectionsPanel {
  private rows: ConnectionRow[] = [];
  private busy = false;
  private readonly list = document.createElement('ul');
  private readonly notice = document.createElement('div');

  constructor(private readonly root: HTMLElement) {
    this.notice.className = 'qf-notice';
    this.notice.setAttribute('role', 'status');
    this.notice.hidden = true;
    this.list.className = 'qf-clients';
    const header = document.createElement('header');
    header.className = 'qf-header';
    const title = document.createElement('h1');
    title.textContent = 'AI connections';
    const lead = document.createElement('p');
    lead.textContent = 'Connect Quillframe Hub to the AI apps you use. Each app then starts the Hub\u2019s chart tools on its own.';
    header.append(title, lead);
    this.root.replaceChildren(header, this.notice, this.list);
  }

  // Lists the clients anew; the focus stays on the client it was on.
  async refresh(focusId?: string): Promise<void> {
    try {
      this.rows = readRows(await invoke('mcp_list_connections'));
      this.render(focusId);
    } catch (error) {
      this.showNotice(String(error), '', true);
    }
  }

  private render(focusId?: string): void {
    const items = this.rows.map((row) => this.renderRow(row));
    this.list.replaceChildren(...items);
    const target = focusId ?? this.rows[0]?.id;
    const button = this.list.querySelector<HTMLButtonElement>(`button[data-client="${CSS.escape(target ?? '')}"]`);
    button?.focus();
  }

  private renderRow(row: ConnectionRow): HTMLLIElement {
    const view = describeRow(row);
    const item = document.createElement('li');
    item.className = `qf-client qf-${view.state}`;
    item.dataset.client = row.id;
    const text = document.createElement('div');
    text.className = 'qf-client-text';
    const name = document.createElement('span');
    name.className = 'qf-client-name';
    name.textContent = row.displayName;
    const state = document.createElement('span');
    state.className = 'qf-client-state';
    state.textContent = view.stateText;
    const detail = document.createElement('span');
    detail.className = 'qf-client-detail';
    detail.textContent = view.detail;
    detail.title = row.configPath;
    text.append(name, state, detail);
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = view.actionText;
    button.dataset.client = row.id;
    button.disabled = this.busy;
    button.addEventListener('click', () => void this.run(row, commandFor(view.action)));
    item.append(text, button);
    return item;
  }

  private async run(row: ConnectionRow, command: 'mcp_connect' | 'mcp_disconnect'): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.list.querySelectorAll('button').forEach((button) => { button.disabled = true; });
    try {
      const outcome = await invoke(command, { providerId: row.id });
      const { message, hint } = outcomeNotice(outcome, row);
      this.showNotice(message, hint, false);
    } catch (error) {
      this.showNotice(String(error), '', true);
    } finally {
      this.busy = false;
    }
    await this.refresh(row.id);
  }

  private showNotice(message: string, hint: string, failed: boolean): void {
    const line = document.createElement('p');
    line.textContent = message;
    const parts: HTMLElement[] = [line];
    if (hint) {
      const next = document.createElement('p');
      next.className = 'qf-restart-hint';
      next.textContent = hint;
      parts.push(next);
    }
    this.notice.replaceChildren(...parts);
    this.notice.classList.toggle('qf-failed', failed);
    this.notice.hidden = false;
  }
}
