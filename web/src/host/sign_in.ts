// The sign-in panel of the chart page: starts a browser sign-in with the
// service address the Hub is configured with, shows the sign-in address
// while the browser is out (with "open again" and "cancel"), and shows who
// is signed in with a way to sign out. Only the AI clients' chart requests
// need a session; editing charts by hand never does.

import { invoke as bridgeInvoke, listen as bridgeListen, type DesktopEvent } from '../desktop/bridge';

export type SignInMethod = 'google' | 'password' | 'sso';

export interface SessionStatus {
  degraded: boolean;
  email: string | null;
  name: string | null;
  signedIn: boolean;
}

interface SignInReply {
  token: string;
  name: string | null;
  email: string | null;
}

export type SignInView =
  | { kind: 'signedOut'; error: string | null }
  | { kind: 'pending'; authUrl: string | null; method: SignInMethod; error: string | null }
  | { kind: 'signedIn'; name: string | null; email: string | null; degraded: boolean };

export interface SignInBridge {
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (event: DesktopEvent<T>) => void): () => void;
}

export const AUTH_URL_EVENT = 'hub-auth-url';
const PRODUCTION_BASE_URL = 'https://app.quillframe.com';
// The Hub answers a sign-in that a newer one replaced, or one the user
// cancelled, with this text: not an error to show.
const CANCELLED = 'login cancelled';

// The service address the Hub was started with (QUILLFRAME_URL and the
// like), served beside the page's assets.
export async function configuredBaseUrl(fetchJson: (path: string) => Promise<unknown> = defaultFetchJson): Promise<string> {
  try {
    const config = await fetchJson('hub-service.json');
    const baseUrl = (config as { baseUrl?: unknown } | null)?.baseUrl;
    if (typeof baseUrl === 'string' && baseUrl.trim()) return baseUrl;
  } catch (error) {
    console.warn('[sign-in] service address unavailable', error);
  }
  return PRODUCTION_BASE_URL;
}

async function defaultFetchJson(path: string): Promise<unknown> {
  const response = await fetch(path);
  return response.json();
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// The panel's state and the commands behind its buttons, without the DOM.
export class SignInController {
  view: SignInView = { kind: 'signedOut', error: null };
  private attempt = 0;
  private readonly listeners = new Set<(view: SignInView) => void>();

  constructor(
    private readonly bridge: SignInBridge,
    private readonly baseUrl: () => Promise<string>,
  ) {
    bridge.listen<string>(AUTH_URL_EVENT, (event) => {
      // Shown only while this page's own sign-in waits for the browser.
      if (this.view.kind === 'pending' && typeof event.payload === 'string') this.set({ ...this.view, authUrl: event.payload });
    });
  }

  onChange(listener: (view: SignInView) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async refresh(): Promise<void> {
    if (this.view.kind === 'pending') return;
    try {
      const status = await this.bridge.invoke<SessionStatus>('hub_session_status');
      // A sign-in may have started while the status was on its way.
      if (this.currentKind() === 'pending') return;
      if (status.signedIn) this.set({ kind: 'signedIn', name: status.name, email: status.email, degraded: status.degraded });
      else this.set({ kind: 'signedOut', error: this.view.kind === 'signedOut' ? this.view.error : null });
    } catch (error) {
      console.warn('[sign-in] hub_session_status failed', error);
    }
  }

  // A new sign-in; one still waiting (here or in another window) is
  // cancelled by the Hub.
  async start(method: SignInMethod): Promise<void> {
    const mine = ++this.attempt;
    this.set({ kind: 'pending', authUrl: null, method, error: null });
    try {
      const baseUrl = await this.baseUrl();
      if (mine !== this.attempt) return;
      const session = await this.bridge.invoke<SignInReply>('hub_login', { baseUrl, method });
      if (mine !== this.attempt) return;
      this.set({ kind: 'signedIn', name: session.name, email: session.email, degraded: false });
      // The status says whether the session could be kept in the keyring.
      await this.refresh();
    } catch (error) {
      if (mine !== this.attempt) return;
      const text = errorText(error);
      this.set({ kind: 'signedOut', error: text === CANCELLED ? null : text });
    }
  }

  async openAgain(): Promise<void> {
    if (this.view.kind !== 'pending') return;
    try {
      await this.bridge.invoke('hub_reopen_login');
      if (this.view.kind === 'pending' && this.view.error) this.set({ ...this.view, error: null });
    } catch (error) {
      if (this.view.kind === 'pending') this.set({ ...this.view, error: errorText(error) });
    }
  }

  async cancel(): Promise<void> {
    ++this.attempt;
    this.set({ kind: 'signedOut', error: null });
    try {
      await this.bridge.invoke('hub_cancel_login');
    } catch (error) {
      console.warn('[sign-in] hub_cancel_login failed', error);
    }
  }

  async signOut(): Promise<void> {
    try {
      await this.bridge.invoke('hub_clear_session');
    } catch (error) {
      console.warn('[sign-in] hub_clear_session failed', error);
    }
    this.set({ kind: 'signedOut', error: null });
    await this.refresh();
  }

  private currentKind(): SignInView['kind'] {
    return this.view.kind;
  }

  private set(view: SignInView): void {
    this.view = view;
    for (const listener of this.listeners) listener(view);
  }
}

// What the panel says: a pure function so it can be checked without a DOM.
export interface ViewText {
  heading: string;
  lines: string[];
  // The sign-in address while the browser is out.
  address: string | null;
  error: string | null;
}

export function describeView(view: SignInView): ViewText {
  switch (view.kind) {
    case 'signedOut':
      return { heading: 'Sign in to Quillframe', lines: ['AI assistants need you signed in to work on your charts.'],
        address: null, error: view.error };
    case 'pending':
      return { heading: 'Finish signing in in your browser',
        lines: view.authUrl ? ['If your browser did not open, open this address:'] : ['Opening your browser…'],
        address: view.authUrl, error: view.error };
    case 'signedIn': {
      const lines = [`Signed in as ${view.name ?? view.email ?? 'your account'}`];
      if (view.email && view.name) lines.push(view.email);
      if (view.degraded) lines.push('Your session is kept in a file in your home folder, not in the system keyring.');
      return { heading: 'Quillframe account', lines, address: null, error: null };
    }
  }
}

export function toolbarLabel(view: SignInView): string {
  if (view.kind === 'signedIn') return view.name ?? view.email ?? 'Signed in';
  if (view.kind === 'pending') return 'Signing in…';
  return 'Sign in';
}

interface Action {
  label: string;
  run: () => void;
  primary?: boolean;
}

// The toolbar button and its panel.
export class SignInPanel {
  private open = false;
  private lastKind: SignInView['kind'] | null = null;

  constructor(
    private readonly controller: SignInController,
    private readonly button: HTMLButtonElement,
    private readonly panel: HTMLElement,
  ) {
    controller.onChange((view) => this.render(view, false));
    button.addEventListener('click', () => this.toggle());
    panel.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        this.close();
      }
    });
    this.render(controller.view, false);
  }

  toggle(): void {
    if (this.open) this.close();
    else void this.show();
  }

  async show(): Promise<void> {
    this.open = true;
    this.panel.hidden = false;
    this.button.setAttribute('aria-expanded', 'true');
    this.render(this.controller.view, true);
    await this.controller.refresh();
  }

  close(): void {
    this.open = false;
    this.panel.hidden = true;
    this.button.setAttribute('aria-expanded', 'false');
    this.button.focus();
  }

  private actions(view: SignInView): Action[] {
    const c = this.controller;
    const startWith = (method: SignInMethod) => () => {
      void c.start(method);
      // A new sign-in: its "open again" takes the focus.
      this.lastKind = null;
    };
    switch (view.kind) {
      case 'signedOut':
        return [
          { label: 'Continue with Google', run: startWith('google'), primary: true },
          { label: 'Sign in with password', run: startWith('password') },
          { label: 'Single sign-on', run: startWith('sso') },
        ];
      case 'pending':
        return [
          { label: 'Open again', run: () => void c.openAgain(), primary: true },
          { label: 'Cancel', run: () => void c.cancel() },
          { label: 'Start over with Google', run: startWith('google') },
          { label: 'Start over with password', run: startWith('password') },
          { label: 'Start over with single sign-on', run: startWith('sso') },
        ];
      case 'signedIn':
        return [{ label: 'Sign out', run: () => void c.signOut(), primary: true }];
    }
  }

  private render(view: SignInView, focus: boolean): void {
    this.button.textContent = toolbarLabel(view);
    const text = describeView(view);
    const paragraph = (className: string, content: string) => {
      const element = document.createElement('p');
      element.className = className;
      element.textContent = content;
      return element;
    };
    const heading = document.createElement('h2');
    heading.className = 'qf-signin-heading';
    heading.textContent = text.heading;
    const lines = text.lines.map((line) => paragraph('qf-signin-line', line));
    if (text.address) lines.push(paragraph('qf-signin-address', text.address));
    if (text.error) lines.push(paragraph('qf-signin-line qf-signin-error', text.error));
    const row = document.createElement('div');
    row.className = 'qf-signin-actions';
    let primary: HTMLButtonElement | null = null;
    for (const action of this.actions(view)) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = action.primary ? 'qf-signin-action qf-signin-primary' : 'qf-signin-action';
      button.textContent = action.label;
      button.addEventListener('click', action.run);
      if (action.primary) primary = button;
      row.append(button);
    }
    // Keep the focus where the user put it unless what the panel is about
    // changed (a sign-in started, finished or was cancelled).
    const active = document.activeElement;
    const focusIndex = active instanceof HTMLButtonElement && this.panel.contains(active)
      ? [...this.panel.querySelectorAll('button')].indexOf(active) : -1;
    this.panel.replaceChildren(heading, ...lines, row);
    if (!this.open) {
      this.lastKind = view.kind;
      return;
    }
    if (focus || this.lastKind !== view.kind) primary?.focus();
    else if (focusIndex >= 0) (row.querySelectorAll('button')[focusIndex] as HTMLButtonElement | undefined)?.focus();
    this.lastKind = view.kind;
  }
}

export function installSignIn(): SignInController | null {
  const button = document.getElementById('qf-signin-button');
  const panel = document.getElementById('qf-signin-panel');
  if (!(button instanceof HTMLButtonElement) || !panel) return null;
  const bridge: SignInBridge = { invoke: (command, args) => bridgeInvoke(command, args ?? {}), listen: bridgeListen };
  const controller = new SignInController(bridge, () => configuredBaseUrl());
  new SignInPanel(controller, button, panel);
  void controller.refresh();
  return controller;
}
