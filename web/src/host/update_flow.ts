// The manual update check of the chart page, apart from how it is drawn:
// check the feed, show the offer, ask before installing (and again when
// charts have unsaved changes), show the download's progress, report the end.

export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

export interface UpdateProgress {
  rid: number;
  event: 'Started' | 'Progress' | 'Finished';
  downloaded: number;
  contentLength: number | null;
}

export interface UpdateView {
  checking(): void;
  upToDate(): void;
  // Resolves true when the user chooses to install now.
  offer(offer: UpdateOffer): Promise<boolean>;
  // Resolves true when the user installs despite unsaved charts.
  confirmUnsaved(count: number): Promise<boolean>;
  // A fraction from 0 to 1, or null while the size is unknown.
  progress(fraction: number | null): void;
  installed(version: string): void;
  failed(message: string): void;
  close(): void;
}

export interface UpdateBridge {
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (event: { payload: T }) => void): () => void;
}

export const UPDATE_PROGRESS_EVENT = 'quillframe:updater-progress';

export const UPDATE_TEXTS = {
  checking: 'Checking for updates…',
  upToDate: 'Quillframe is up to date.',
  available: (version: string, current: string) => `Quillframe ${version} is available. You have ${current}.`,
  unsaved: (count: number) =>
    count === 1
      ? '1 chart has unsaved changes. Install the update anyway?'
      : `${count} charts have unsaved changes. Install the update anyway?`,
  downloading: 'Downloading the update…',
  installed: (version: string) => `Quillframe ${version} is installed. Restart Quillframe to use it.`,
  failedPrefix: 'The update did not go through: ',
};

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// One run of the manual check; resolves when the run is over (whatever its
// outcome), never rejects.
export async function runUpdateCheck(bridge: UpdateBridge, view: UpdateView): Promise<void> {
  view.checking();
  let offer: UpdateOffer | null;
  try {
    offer = await bridge.invoke<UpdateOffer | null>('plugin:updater|check', {});
  } catch (error) {
    view.failed(errorText(error));
    return;
  }
  if (!offer) {
    view.upToDate();
    return;
  }
  if (!(await view.offer(offer))) {
    view.close();
    return;
  }
  // A failed count counts as none: the shell answers it from its own state.
  const unsaved = await bridge.invoke<number>('hub_unsaved_chart_count').catch(() => 0);
  if (typeof unsaved === 'number' && unsaved > 0 && !(await view.confirmUnsaved(unsaved))) {
    view.close();
    return;
  }
  const rid = offer.rid;
  view.progress(0);
  const stop = bridge.listen<UpdateProgress>(UPDATE_PROGRESS_EVENT, ({ payload }) => {
    if (!payload || payload.rid !== rid) return;
    if (payload.event === 'Finished') view.progress(1);
    else view.progress(payload.contentLength ? Math.min(1, payload.downloaded / payload.contentLength) : null);
  });
  try {
    await bridge.invoke('plugin:updater|download_and_install', { rid });
    view.installed(offer.version);
  } catch (error) {
    view.failed(errorText(error));
  } finally {
    stop();
  }
}
