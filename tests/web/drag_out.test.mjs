// The drag-out handle offers the stored file by its address: every path
// component percent-encoded, the separators kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

test('file addresses encode each component of the path', async () => {
  const { fileUrl } = await loadPageModule('web/src/host/drag_out.ts');
  const cases = [
    ['/tmp/quillframe-drag-Ab12/chart.png', 'file:///tmp/quillframe-drag-Ab12/chart.png'],
    ['/tmp/quillframe-drag-Ab12/Q3 Sales #2?.png', 'file:///tmp/quillframe-drag-Ab12/Q3%20Sales%20%232%3F.png'],
    ['/tmp/d/Umsätze 100%.png', 'file:///tmp/d/Ums%C3%A4tze%20100%25.png'],
  ];
  for (const [path, want] of cases) assert.equal(fileUrl(path), want, path);
});
