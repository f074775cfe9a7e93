// The toolbar's drag handle: the chart leaves its window as a PNG file. When
// the pointer comes over the handle the page renders the image and a small
// picture for the drag, once per chart revision, the shell stores both in the
// window's private folder, and a drag then carries the file's address (file
// managers and most applications take text/uri-list drops as the file). The
// files stay after the drag, since the drop target may read them later; the
// shell removes them when the window closes.

import { invoke } from '../desktop/bridge';
import { renderPng } from '../chart/page';
import { toBase64 } from '../chart/codec/index';
import { renderChartFile, SAVE_SCALE } from './chart_export';
import type { ChartWindow } from './chart_window';

const DRAG_FILE_NAME = 'chart.png';
const DRAG_IMAGE_WIDTH = 160;
const PNG_DATA_URL = 'data:image/png;base64,';

let draggingOut = false;

// A drag of ours is under way: a drop back on the window is not a file to open.
export function isDraggingOut(): boolean {
  return draggingOut;
}

interface DragFiles {
  filePath: string;
  iconPath: string;
}

// file:///tmp/quillframe-drag-x/Q3%20Sales.png
export function fileUrl(path: string): string {
  return 'file://' + path.split('/').map((part) => encodeURIComponent(part)).join('/');
}

export function installDragOut(chart: ChartWindow): void {
  const toolbar = document.getElementById('qf-toolbar');
  if (!toolbar) return;
  const handle = document.createElement('span');
  handle.className = 'qf-drag-out';
  handle.draggable = true;
  handle.textContent = 'Drag PNG';
  handle.title = 'Drag the chart out as a PNG file';
  // Right after the title: the toolbar's right end belongs to the sign-in button.
  const title = document.getElementById('qf-title');
  if (title) title.after(handle);
  else toolbar.prepend(handle);

  let files: DragFiles | null = null;
  let picture: HTMLImageElement | null = null;
  let preparedRevision = -1;
  let preparing = false;

  const prepare = async (): Promise<void> => {
    if (preparing || (files && preparedRevision === chart.revision)) return;
    preparing = true;
    files = null;
    try {
      await chart.readyToRender();
      // The file, its picture and the revision they are marked with all
      // come from one document, whatever lands while they are drawn.
      const revision = chart.revision;
      const doc = chart.document;
      const image = await renderChartFile(doc, { scale: SAVE_SCALE });
      const small = await renderPng(doc, { scale: DRAG_IMAGE_WIDTH / Math.max(1, doc.canvas.width) });
      const iconUrl = PNG_DATA_URL + toBase64(small.png);
      const answer = await invoke<DragFiles | null>('prepare_drag_export_files', {
        pngBase64: PNG_DATA_URL + image.pngBase64,
        fileName: DRAG_FILE_NAME,
        iconPngBase64: iconUrl,
      });
      if (answer && typeof answer.filePath === 'string' && typeof answer.iconPath === 'string') {
        files = answer;
        preparedRevision = revision;
        picture = new Image();
        picture.src = iconUrl;
      }
    } catch (error) {
      console.warn('[drag] preparing the files failed', error);
    } finally {
      preparing = false;
    }
  };

  handle.addEventListener('pointerenter', () => void prepare());
  handle.addEventListener('dragstart', (event) => {
    // The data must be there when the drag starts; until then there is
    // nothing to drag. Files prepared before the latest change show an older
    // chart: that drag is refused and the current one prepared, since the
    // drag cannot wait for a render.
    if (!files || preparedRevision !== chart.revision || !event.dataTransfer) {
      event.preventDefault();
      void prepare();
      return;
    }
    event.dataTransfer.setData('text/uri-list', fileUrl(files.filePath));
    event.dataTransfer.setData('text/plain', files.filePath);
    event.dataTransfer.effectAllowed = 'copy';
    if (picture?.complete) event.dataTransfer.setDragImage(picture, 16, 16);
    draggingOut = true;
  });
  handle.addEventListener('dragend', () => {
    draggingOut = false;
  });
}
