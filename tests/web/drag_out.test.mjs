// The drag-out handle offers the stored file by its address: every path
// component percent-encoded, the separators kept; and only a file drawn
// from the chart as it is now.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { documentInFile } from './stand_ins/chart_export.mjs';

test('file addresses encode each component of the path', async () => {
  const { fileUrl } = await loadPageModule('web/src/host/drag_out.ts');
  const cases = [
    ['/tmp/quillframe-drag-Ab12/chart.png', 'file:///tmp/quillframe-drag-Ab12/chart.png'],
    ['/tmp/quillframe-drag-Ab12/Q3 Sales #2?.png', 'file:///tmp/quillframe-drag-Ab12/Q3%20Sales%20%232%3F.png'],
    ['/tmp/d/Umsätze 100%.png', 'file:///tmp/d/Ums%C3%A4tze%20100%25.png'],
  ];
  for (const [path, want] of cases) assert.equal(fileUrl(path), want, path);
});

// The toolbar with its handle, and the one command the handle sends.
function fakeToolbar() {
  const handle = { listeners: new Map(), addEventListener(type, listener) { this.listeners.set(type, listener); } };
  globalThis.document = {
    getElementById: (id) => (id === 'qf-toolbar' ? { prepend() {} } : null),
    createElement: () => handle,
  };
  globalThis.Image = class { complete = true; };
  const prepared = [];
  globalThis.window = {
    __quillframeIpc: {
      invoke: async (command, args) => {
        if (command !== 'prepare_drag_export_files') return null;
        prepared.push(documentInFile(args.pngBase64.slice('data:image/png;base64,'.length)).texts.title);
        return { filePath: `/tmp/quillframe-drag-${prepared.length}/chart.png`, iconPath: '/tmp/icon.png' };
      },
    },
  };
  const drag = () => {
    const data = new Map();
    let refused = false;
    handle.listeners.get('dragstart')({ preventDefault: () => (refused = true), dataTransfer: { setData: (type, value) => data.set(type, value), setDragImage() {} } });
    handle.listeners.get('dragend')?.();
    return refused ? null : data.get('text/plain');
  };
  return { handle, prepared, drag };
}

test('a drag after a change carries the current revision, never the file prepared before it', async () => {
  const dragOut = await loadPageModule('web/src/host/drag_out.ts', { replace: {
    'web/src/host/chart_export.ts': 'tests/web/stand_ins/chart_export.mjs',
    'web/src/chart/page.ts': 'tests/web/stand_ins/chart_engine.mjs',
  } });
  const { handle, prepared, drag } = fakeToolbar();
  const chart = { revision: 1, document: { canvas: { width: 800 }, texts: { title: 'First' } }, readyToRender: async () => {} };
  dragOut.installDragOut(chart);
  const settle = async () => {
    for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
  };

  handle.listeners.get('pointerenter')();
  await settle();
  assert.equal(drag(), '/tmp/quillframe-drag-1/chart.png');

  // An operation lands while the pointer rests on the handle.
  chart.document = { ...chart.document, texts: { title: 'Second' } };
  chart.revision = 2;
  assert.equal(drag(), null, 'the file of the first revision is not handed over');
  await settle();
  assert.equal(drag(), '/tmp/quillframe-drag-2/chart.png', 'the refused drag prepared the current chart');
  assert.deepEqual(prepared, ['First', 'Second']);
});
