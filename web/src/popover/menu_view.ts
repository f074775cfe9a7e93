// The right-click menu drawn in the popover window, for when the native menu
// cannot be shown: the same ids, reported back as "menu-item" actions.

import { sendAction } from './popover_host';

interface MenuNode {
  kind?: unknown;
  id?: unknown;
  label?: unknown;
  enabled?: unknown;
  checked?: unknown;
  accelerator?: unknown;
  items?: unknown;
}

function appendNodes(list: HTMLElement, nodes: unknown[], depth: number): void {
  for (const raw of nodes) {
    if (!raw || typeof raw !== 'object') continue;
    const node = raw as MenuNode;
    if (node.kind === 'separator') {
      const rule = document.createElement('div');
      rule.className = 'qf-menu-separator';
      rule.setAttribute('role', 'separator');
      list.append(rule);
    } else if (node.kind === 'submenu' && Array.isArray(node.items)) {
      const heading = document.createElement('div');
      heading.className = 'qf-menu-heading';
      heading.textContent = String(node.label ?? '');
      heading.style.paddingLeft = `${12 + depth * 12}px`;
      list.append(heading);
      if (node.enabled !== false) appendNodes(list, node.items, depth + 1);
    } else if ((node.kind === 'item' || node.kind === 'check') && typeof node.id === 'string') {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'qf-menu-item';
      button.setAttribute('role', node.kind === 'check' ? 'menuitemcheckbox' : 'menuitem');
      button.disabled = node.enabled === false;
      button.style.paddingLeft = `${28 + depth * 12}px`;
      const mark = document.createElement('span');
      mark.className = 'qf-menu-check';
      mark.textContent = node.kind === 'check' && node.checked === true ? '✓' : '';
      const label = document.createElement('span');
      label.className = 'qf-menu-label';
      label.textContent = String(node.label ?? '');
      button.append(mark, label);
      if (typeof node.accelerator === 'string' && node.accelerator) {
        const keys = document.createElement('span');
        keys.className = 'qf-menu-keys';
        keys.textContent = node.accelerator.replace(/CmdOrCtrl|CommandOrControl/g, 'Ctrl');
        button.append(keys);
      }
      const id = node.id;
      button.addEventListener('click', () => void sendAction({ type: 'menu-item', id }, false));
      list.append(button);
    }
  }
}

export function renderMenu(root: HTMLElement, data: unknown): void {
  const nodes = data && typeof data === 'object' && Array.isArray((data as { nodes?: unknown }).nodes) ? (data as { nodes: unknown[] }).nodes : [];
  const list = document.createElement('div');
  list.className = 'qf-menu';
  list.setAttribute('role', 'menu');
  appendNodes(list, nodes, 0);
  root.replaceChildren(list);
  list.addEventListener('keydown', (event) => {
    const items = Array.from(list.querySelectorAll<HTMLButtonElement>('button:not(:disabled)'));
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      items[(at + step + items.length) % items.length]?.focus();
    }
  });
  list.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
}
