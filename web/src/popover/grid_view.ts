// The data panel's grid: categories across the top, one row per series, a
// spare row and column for adding. An edited cell is sent to the chart when
// it is committed (Enter, Tab or leaving the cell); Transpose swaps series
// and categories.

import { sendAction } from './popover_host';

export type Cell = string | number | null;

interface PanelPayload {
  data?: unknown;
  accent?: unknown;
  settings?: unknown;
}

function cellText(cell: unknown): string {
  if (cell === null || cell === undefined) return '';
  return String(cell);
}

export class GridView {
  private grid: Cell[][] = [];
  private transposed = false;
  private readonly table = document.createElement('table');

  constructor(private readonly root: HTMLElement) {}

  // Rebuilds from a payload carrying a data array; true when it did.
  show(payload: PanelPayload): boolean {
    if (!Array.isArray(payload.data)) return false;
    this.grid = payload.data.filter((row): row is unknown[] => Array.isArray(row)).map((row) => row.map((cell) => (typeof cell === 'number' ? cell : cell === null ? null : String(cell))));
    if (this.grid.length === 0) this.grid = [['']];
    const settings = payload.settings as { isTransposed?: unknown } | undefined;
    this.transposed = settings?.isTransposed === true;
    if (typeof payload.accent === 'string' && /^#[0-9a-f]{3,8}$/i.test(payload.accent.trim()))
      document.documentElement.style.setProperty('--qf-accent', payload.accent.trim());
    this.build();
    return true;
  }

  private build(): void {
    const columns = Math.max(...this.grid.map((row) => row.length)) + 1;
    const rows = this.grid.length + 1;
    const body = document.createElement('tbody');
    for (let r = 0; r < rows; r++) {
      const tr = document.createElement('tr');
      for (let c = 0; c < columns; c++) {
        const td = document.createElement(r === 0 || c === 0 ? 'th' : 'td');
        if (r === 0 && c === 0) {
          td.className = 'qf-corner';
          tr.append(td);
          continue;
        }
        const input = document.createElement('input');
        input.type = 'text';
        input.spellcheck = false;
        input.value = cellText(this.grid[r]?.[c]);
        input.dataset.row = String(r);
        input.dataset.column = String(c);
        if (r > 0 && c > 0) input.inputMode = 'decimal';
        input.addEventListener('change', () => this.commit(r, c, input.value));
        input.addEventListener('keydown', (event) => this.navigate(event, r, c));
        td.append(input);
        tr.append(td);
      }
      body.append(tr);
    }
    this.table.className = 'qf-grid';
    this.table.replaceChildren(body);

    const bar = document.createElement('div');
    bar.className = 'qf-panel-bar';
    const note = document.createElement('span');
    note.className = 'qf-panel-note';
    note.textContent = this.transposed ? 'Rows are categories' : 'Rows are series';
    const transpose = document.createElement('button');
    transpose.type = 'button';
    transpose.textContent = 'Transpose';
    transpose.addEventListener('click', () => void sendAction({ type: 'spreadsheet-transpose', isTransposed: !this.transposed }, true));
    bar.append(note, transpose);

    const scroller = document.createElement('div');
    scroller.className = 'qf-grid-scroller';
    scroller.append(this.table);
    this.root.replaceChildren(bar, scroller);
    const first = this.table.querySelector<HTMLInputElement>('input[data-row="1"][data-column="1"]');
    first?.focus();
    first?.select();
  }

  private commit(row: number, column: number, text: string): void {
    // Enter and leaving the cell both commit; the second finds nothing new.
    if (text === cellText(this.grid[row]?.[column])) return;
    while (this.grid.length <= row) this.grid.push([]);
    const line = this.grid[row];
    while (line.length <= column) line.push(null);
    line[column] = text.trim() === '' ? null : text;
    const width = Math.max(...this.grid.map((r) => r.length));
    const calculated = this.grid.map((r) => Array.from({ length: width }, (_, i) => r[i] ?? null));
    void sendAction({ type: 'spreadsheet-data', calculated, source: null, cell: { row, column, text } }, true);
    // A cell typed into the spare row or column makes room for the next.
    if (row === this.grid.length - 1 || column === width - 1) {
      const active = document.activeElement as HTMLInputElement | null;
      const at = active?.dataset.row ? { r: Number(active.dataset.row), c: Number(active.dataset.column) } : null;
      this.build();
      if (at) this.focusCell(at.r, at.c);
    }
  }

  private navigate(event: KeyboardEvent, row: number, column: number): void {
    const moves: Record<string, [number, number]> = { Enter: [1, 0], ArrowDown: [1, 0], ArrowUp: [-1, 0] };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    const input = event.target as HTMLInputElement;
    // Enter commits before moving, as leaving the cell would.
    input.dispatchEvent(new Event('change'));
    this.focusCell(row + (event.shiftKey && event.key === 'Enter' ? -1 : move[0]), column);
  }

  private focusCell(row: number, column: number): void {
    const target = this.table.querySelector<HTMLInputElement>(`input[data-row="${row}"][data-column="${column}"]`);
    target?.focus();
    target?.select();
  }
}
