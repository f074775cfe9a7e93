// The colour picker drawn in the popover window: the chart's palette and a
// few more swatches, and a hex field. Hovering or focusing a swatch
// previews it on the chart; a click, Enter or Space chooses it.

import { sendAction } from './popover_host';

const COLUMNS = 6;

interface PickerData {
  title?: unknown;
  current?: unknown;
  colors?: unknown;
}

const HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

export function normaliseHex(text: string): string | null {
  const match = HEX.exec(text.trim());
  if (!match) return null;
  let digits = match[1];
  if (digits.length === 3) digits = digits.split('').map((d) => d + d).join('');
  return `#${digits.toUpperCase()}`;
}

export function renderColourPicker(root: HTMLElement, raw: unknown): void {
  const data = (raw && typeof raw === 'object' ? raw : {}) as PickerData;
  const colours = (Array.isArray(data.colors) ? data.colors : []).map((c) => normaliseHex(String(c))).filter((c): c is string => c !== null);
  const current = typeof data.current === 'string' ? normaliseHex(data.current) : null;

  const panel = document.createElement('div');
  panel.className = 'qf-picker';
  if (typeof data.title === 'string' && data.title) {
    const title = document.createElement('div');
    title.className = 'qf-picker-title';
    title.textContent = data.title;
    panel.append(title);
  }
  const grid = document.createElement('div');
  grid.className = 'qf-swatches';
  grid.setAttribute('role', 'listbox');
  const swatches: HTMLButtonElement[] = colours.map((colour) => {
    const swatch = document.createElement('button');
    swatch.type = 'button';
    swatch.className = 'qf-swatch';
    swatch.style.background = colour;
    swatch.title = colour;
    swatch.setAttribute('aria-label', colour);
    if (colour === current) swatch.classList.add('qf-current');
    swatch.addEventListener('mouseenter', () => void sendAction({ type: 'color-preview', color: colour }, true));
    swatch.addEventListener('focus', () => void sendAction({ type: 'color-preview', color: colour }, true));
    swatch.addEventListener('click', () => void sendAction({ type: 'color-select', color: colour }, false));
    return swatch;
  });
  grid.append(...swatches);
  grid.addEventListener('keydown', (event) => {
    const at = swatches.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    const steps: Record<string, number> = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: COLUMNS, ArrowUp: -COLUMNS };
    const step = steps[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const next = at + step;
    if (next >= 0 && next < swatches.length) swatches[next].focus();
  });

  const custom = document.createElement('form');
  custom.className = 'qf-hex';
  const field = document.createElement('input');
  field.type = 'text';
  field.spellcheck = false;
  field.maxLength = 7;
  field.placeholder = current ?? '#RRGGBB';
  field.setAttribute('aria-label', 'Hex colour');
  const dropper = document.createElement('button');
  dropper.type = 'button';
  dropper.className = 'qf-dropper';
  dropper.textContent = 'Pick…';
  dropper.title = 'Pick a colour from the screen';
  dropper.addEventListener('click', () => void sendAction({ type: 'eyedropper' }, false));
  custom.append(field, dropper);
  custom.addEventListener('submit', (event) => {
    event.preventDefault();
    const colour = normaliseHex(field.value);
    if (colour) void sendAction({ type: 'color-select', color: colour }, false);
    else field.classList.add('qf-invalid');
  });
  field.addEventListener('input', () => {
    field.classList.remove('qf-invalid');
    const colour = normaliseHex(field.value);
    if (colour) void sendAction({ type: 'color-preview', color: colour }, true);
  });

  panel.append(grid, custom);
  root.replaceChildren(panel);
  (swatches.find((s) => s.classList.contains('qf-current')) ?? swatches[0])?.focus({ preventScroll: true });
}
