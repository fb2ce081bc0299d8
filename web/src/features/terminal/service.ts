// The terminal tabs of one App: opening, activating, closing and sizing sessions, the xterm.js
// options they share, and the keys and clipboard inside them.
import { Observable } from '../../base/events';
import { BackendError } from '../../backend/errors';
import type { App } from '../../services/app';
import { isUri } from '../../services/documents/paths';
import { physicalKeyChar } from '../../services/keybindings/keys';
import type { Keybinding } from '../../services/keybindings/keybindings';
import { splitShellWords, terminalStartFolder } from '../../base/shell-words';
import {
  TERMINAL_PANEL_ID as PANEL_ID,
  type TerminalKind,
  type TerminalLauncher,
  type TerminalOpenOptions,
} from '../../services/points/terminal';
import { TerminalSession, type SessionHost, type XtermModule } from './session';
import { CLIPBOARD, TERMINAL, WINDOW } from '../../services/backend-domains';

const ATTACH_WAIT_MS = 3000;
const AUTO_CLOSE_AFTER_MS = 1500;
const ANSI_NAMES = [
  'black',
  'red',
  'green',
  'yellow',
  'blue',
  'magenta',
  'cyan',
  'white',
  'brightBlack',
  'brightRed',
  'brightGreen',
  'brightYellow',
  'brightBlue',
  'brightMagenta',
  'brightCyan',
  'brightWhite',
];

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export class TerminalService implements TerminalLauncher {
  readonly sessions = new Observable<readonly TerminalSession[]>([]);
  readonly activeId = new Observable<string | null>(null);
  readonly root: HTMLDivElement;
  private seq = 0;
  private titleSeq = 0;
  private readonly prefix = `term-${Date.now().toString(36)}-${Array.from(crypto.getRandomValues(new Uint8Array(6)), (b) => (b % 36).toString(36)).join('')}`;
  private xterm: Promise<XtermModule> | null = null;
  private disposed = false;
  private observer: ResizeObserver | null = null;
  private readonly host: SessionHost;

  constructor(
    private readonly app: App,
    private readonly workspaceRoots: () => string[],
  ) {
    this.root = document.createElement('div');
    this.root.className = 'vl-terminal-stack';
    this.host = {
      terminal: app.service(TERMINAL),
      t: (key, values) => app.t(key, values),
      terminalOptions: () => ({ ...this.fontOptions(), theme: this.theme() }),
      openLink: (uri) =>
        void app
          .service(WINDOW)
          .openExternal(uri)
          .catch((error) => console.error('[vantorel] open link failed', error)),
      keyHandler: (session) => (event) => this.onKey(session, event),
    };
  }

  private load(): Promise<XtermModule> {
    this.xterm ??= import('./xterm');
    return this.xterm;
  }

  get(id: string): TerminalSession | undefined {
    return this.sessions.get().find((s) => s.id === id);
  }

  active(): TerminalSession | undefined {
    const id = this.activeId.get();
    return id === null ? undefined : this.get(id);
  }

  findKind(kind: TerminalKind): TerminalSession | undefined {
    return [...this.sessions.get()].reverse().find((s) => s.kind === kind);
  }

  hasFocus(): boolean {
    return this.root.contains(document.activeElement);
  }

  defaultCwd(mode = String(this.app.settings.get('terminal.cwd') ?? 'workspace')): string {
    const path = this.app.docs.active()?.path ?? null;
    return terminalStartFolder(mode, this.workspaceRoots(), path && !isUri(path) ? path : null, this.app.homeDir);
  }

  open(options: TerminalOpenOptions = {}): TerminalSession {
    const id = `${this.prefix}-${++this.seq}`;
    const title = options.title ?? this.app.t('terminal:session.title', { n: ++this.titleSeq });
    const cwd = options.cwd ?? this.defaultCwd();
    const session = new TerminalSession(id, title, options.kind ?? 'shell', cwd, options.command ?? null, this.host);
    this.root.append(session.element);
    this.sessions.set([...this.sessions.get(), session]);
    this.activate(id, false);
    this.app.panels.open(PANEL_ID);
    session.onDidExit((code) => {
      this.touch();
      if (
        session.kind === 'shell' &&
        code === 0 &&
        session.startedAt > 0 &&
        Date.now() - session.startedAt > AUTO_CLOSE_AFTER_MS
      )
        this.close(id);
    });
    void this.boot(session, options.focus !== false);
    return session;
  }

  private async boot(session: TerminalSession, focus: boolean): Promise<void> {
    try {
      const xterm = await this.load();
      const deadline = Date.now() + ATTACH_WAIT_MS;
      while (!this.root.isConnected && Date.now() < deadline) await nextFrame();
      if (this.disposed || !this.get(session.id)) return;
      session.createView(xterm);
      if ((focus || session.wantsFocus) && this.activeId.get() === session.id) session.term?.focus();
      const shell = String(this.app.settings.get('terminal.shell') ?? '').trim();
      const args = String(this.app.settings.get('terminal.shellArgs') ?? '').trim();
      await session.start({
        ...(shell ? { shell } : {}),
        ...(args ? { args: splitShellWords(args) } : {}),
        env: { TERM_PROGRAM_VERSION: this.app.version },
      });
      this.touch();
    } catch (error) {
      if (this.disposed || !this.get(session.id)) return;
      const message = this.app.t('terminal:errors.start', { message: BackendError.from(error).message });
      session.fail(message);
      this.app.notifications.error(message);
    }
  }

  /** Moves the stack into the panel's host and keeps the active terminal fitted to it. */
  mount(container: HTMLElement): () => void {
    container.append(this.root);
    this.observer?.disconnect();
    this.observer = new ResizeObserver(() => this.active()?.fitToElement());
    this.observer.observe(container);
    requestAnimationFrame(() => this.active()?.fitToElement());
    if (this.sessions.get().length === 0) this.open({ focus: false });
    return () => {
      this.observer?.disconnect();
      this.observer = null;
      if (this.root.parentElement === container) this.root.remove();
    };
  }

  activate(id: string, focus = true): void {
    const session = this.get(id);
    if (!session) return;
    this.activeId.set(id);
    for (const s of this.sessions.get()) s.element.hidden = s !== session;
    if (focus && !session.term) session.wantsFocus = true;
    requestAnimationFrame(() => {
      session.fitToElement();
      if (focus) session.term?.focus();
    });
  }

  focus(): void {
    const session = this.active();
    if (session) this.activate(session.id, true);
  }

  close(id: string): void {
    const list = this.sessions.get();
    const at = list.findIndex((s) => s.id === id);
    if (at < 0) return;
    const session = list[at];
    const hadFocus = session.element.contains(document.activeElement);
    if (session.live)
      this.app
        .service(TERMINAL)
        .ptyKill(id)
        .catch(() => undefined);
    session.dispose();
    const rest = list.filter((s) => s !== session);
    this.sessions.set(rest);
    if (this.activeId.get() === id) {
      const next = rest[at] ?? rest[rest.length - 1];
      if (next) this.activate(next.id, hadFocus);
      else this.activeId.set(null);
    }
    if (rest.length === 0) {
      this.app.panels.close(PANEL_ID);
      this.app.docs.activeView()?.focus();
    }
  }

  rename(id: string, title: string): void {
    const session = this.get(id);
    if (!session || !title.trim()) return;
    session.title = title.trim();
    this.touch();
  }

  /** Tells the tab bar that a session's state or title changed. */
  private touch(): void {
    this.sessions.set([...this.sessions.get()]);
  }

  sendText(session: TerminalSession, text: string): void {
    session.input(text);
  }

  paste(session: TerminalSession, text: string): void {
    session.paste(text);
  }

  clear(session = this.active()): void {
    session?.term?.clear();
  }

  async copySelection(session = this.active()): Promise<void> {
    const term = session?.term;
    if (!term || !term.hasSelection()) return;
    const text = term.getSelection();
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      try {
        await this.app.service(CLIPBOARD).writeClipboardFormats({ text });
      } catch (error) {
        console.error('[vantorel] terminal copy failed', error);
        return;
      }
    }
    term.clearSelection();
  }

  async pasteClipboard(session = this.active()): Promise<void> {
    if (!session) return;
    let text: string | null = null;
    try {
      text = await this.app.service(CLIPBOARD).readClipboardText();
    } catch {
      try {
        text = await navigator.clipboard.readText();
      } catch (error) {
        console.error('[vantorel] terminal paste failed', error);
      }
    }
    if (text) session.paste(text);
  }

  private onKey(session: TerminalSession, event: KeyboardEvent): boolean {
    if (event.type !== 'keydown') return true;
    const mac = this.app.os === 'macos';
    if (mac && event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'k') {
      this.clear(session);
      return false;
    }
    const letter = (physicalKeyChar(event) ?? event.key).toLowerCase();
    if ((letter === 'c' || letter === 'v') && !event.altKey) {
      let action: 'copy' | 'paste' | null = null;
      if (mac) {
        if (event.metaKey && !event.ctrlKey && !event.shiftKey)
          action = letter === 'v' ? 'paste' : session.term?.hasSelection() ? 'copy' : null;
      } else if (event.ctrlKey && !event.metaKey) {
        if (event.shiftKey) action = letter === 'c' ? 'copy' : 'paste';
        else if (this.app.os === 'windows')
          action = letter === 'v' ? 'paste' : session.term?.hasSelection() ? 'copy' : null;
      }
      if (action) {
        event.preventDefault();
        void (action === 'copy' ? this.copySelection(session) : this.pasteClipboard(session));
        return false;
      }
    }
    // The key is the shell's unless a binding the terminal lets through takes it.
    return this.app.keybindings.bindingFor(event, (binding) => this.allowsBinding(binding)) === undefined;
  }

  /** The application bindings that work while the focus is inside a terminal; every other key is the shell's. */
  allowsBinding(binding: Keybinding): boolean {
    if (binding.command.startsWith('terminal.') || binding.command.startsWith('claudeCode.')) return true;
    if (['palette.commands', 'palette.quickOpen', 'view.toggleFullScreen'].includes(binding.command)) return true;
    if (this.app.os !== 'macos') return false;
    const strokes = binding.key.split(' ');
    const stroke = strokes[0];
    return (
      strokes.length === 1 && stroke.includes('Meta-') && !stroke.includes('Ctrl-') && !/-[acvxzfk]$/i.test(stroke)
    );
  }

  private fontOptions(): { fontFamily: string; fontSize: number; scrollback: number } {
    const s = this.app.settings;
    const family = String(s.get('editor.fontFamily') ?? '').trim() || 'monospace';
    const own = Number(s.get('terminal.fontSize'));
    const editor = Number(s.get('editor.fontSize'));
    const size = own ? own : editor || 13;
    const scrollback = Number(s.get('terminal.scrollback'));
    return {
      fontFamily: family,
      fontSize: clamp(Number.isFinite(size) ? size : 13, 6, 72),
      scrollback: Number.isFinite(scrollback) ? clamp(Math.round(scrollback), 0, 100_000) : 5000,
    };
  }

  /** The xterm.js theme from the panel's custom properties; empty values left out. */
  theme(): Record<string, string> {
    const style = getComputedStyle(this.root);
    const read = (name: string) => style.getPropertyValue(name).trim();
    const entries: Array<[string, string]> = [
      ['background', read('--term-bg')],
      ['foreground', read('--term-fg')],
      ['cursor', read('--term-cursor')],
      ['cursorAccent', read('--term-bg')],
      ['selectionBackground', read('--term-selection')],
      ...ANSI_NAMES.map((name, i): [string, string] => [name, read(`--ansi-${i}`)]),
    ];
    return Object.fromEntries(entries.filter(([, value]) => value !== ''));
  }

  /** Applies fonts, scrollback and theme to every terminal and refits them. */
  refreshOptions(): void {
    const options = { ...this.fontOptions(), theme: this.theme() };
    for (const session of this.sessions.get()) {
      if (!session.term) continue;
      Object.assign(session.term.options, options);
      session.fitToElement();
    }
  }

  dispose(): void {
    this.disposed = true;
    for (const session of this.sessions.get()) {
      if (session.live)
        this.app
          .service(TERMINAL)
          .ptyKill(session.id)
          .catch(() => undefined);
      session.dispose();
    }
    this.sessions.set([]);
    this.activeId.set(null);
    this.observer?.disconnect();
    this.root.remove();
  }
}
