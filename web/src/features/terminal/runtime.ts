// The terminal's working part, loaded when a terminal command first runs or its panel first shows:
// the service with its sessions, and what keeps it in step with the settings and the theme.
import { featureEvents } from '../../services/contributions/registry';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { FOLDER_WORKSPACE } from '../../services/points/folderworkspace';
import { TERMINAL_PANEL_ID as PANEL_ID } from '../../services/points/terminal';
import { toDisposable, type Disposable } from '../../base/events';
import { TerminalService } from './service';
import { TerminalPanel } from './TerminalPanel';
import './terminal.css';

const RUN_IDLE_QUIET_MS = 300;
const RUN_IDLE_LIMIT_MS = 5000;

/** The selection, else the current line; CRLF and CR become LF and trailing line feeds go. */
export function selectionToRun(app: App): string {
  const doc = app.docs.active();
  if (!doc) return '';
  const { state } = doc;
  const main = state.selection.main;
  const text = main.empty ? state.doc.lineAt(main.head).text : state.sliceDoc(main.from, main.to);
  return text.replace(/\r\n?/g, '\n').replace(/\n+$/, '');
}

export class TerminalRuntime implements Disposable {
  readonly service: TerminalService;
  private readonly disposables: Disposable[];
  private readonly themeWatch: MutationObserver;

  constructor(private readonly app: App) {
    const workspaceRoots = () => app.service(FOLDER_WORKSPACE)?.tree.roots.map((root) => root.path) ?? [];
    const service = (this.service = new TerminalService(app, workspaceRoots));
    this.disposables = [
      featureEvents(app, 'terminal').on('configurationChanged', ({ keys }) => {
        if (keys.some((key) => key.startsWith('terminal.') || key === 'editor.fontFamily' || key === 'editor.fontSize'))
          service.refreshOptions();
      }),
      toDisposable(service.sessions.subscribe(() => app.menus.invalidate())),
      app.onBeforeQuit(() => service.dispose()),
    ];
    // A theme switch changes the root's attributes; the colours are read again on the next frame.
    this.themeWatch = new MutationObserver(() => requestAnimationFrame(() => service.refreshOptions()));
    this.themeWatch.observe(document.documentElement, { attributes: true });
  }

  panel() {
    return createElement(TerminalPanel, { app: this.app, service: this.service });
  }

  toggle(): void {
    const { app, service } = this;
    if (app.panels.isOpen(PANEL_ID) && service.hasFocus()) {
      app.panels.close(PANEL_ID);
      app.docs.activeView()?.focus();
    } else if (service.sessions.get().length === 0) service.open();
    else {
      app.panels.open(PANEL_ID);
      service.focus();
    }
  }

  async runSelection(): Promise<boolean> {
    const { app, service } = this;
    const text = selectionToRun(app);
    if (!text.trim()) return false;
    const usable = (s: ReturnType<TerminalService['active']>) => s && s.kind === 'shell' && s.live;
    let target = usable(service.active())
      ? service.active()
      : [...service.sessions.get()].reverse().find((s) => usable(s));
    if (target) {
      service.activate(target.id, false);
      app.panels.open(PANEL_ID);
    } else {
      target = service.open({ focus: false });
      await target.whenIdle(RUN_IDLE_QUIET_MS, RUN_IDLE_LIMIT_MS);
    }
    service.paste(target, text);
    service.sendText(target, '\r');
    return true;
  }

  async rename(args: unknown): Promise<boolean> {
    const { app, service } = this;
    const id = args && typeof args === 'object' ? (args as { id?: unknown }).id : undefined;
    const session = typeof id === 'string' ? service.get(id) : service.active();
    if (!session) return false;
    const title = await app.dialogs.prompt({
      title: app.t('terminal:rename.title'),
      label: app.t('terminal:rename.label'),
      value: session.title,
      validate: (text) => (text.trim() ? null : app.t('terminal:rename.empty')),
    });
    if (title !== null) service.rename(session.id, title);
    service.activate(session.id, true);
    return title !== null;
  }

  dispose(): void {
    this.themeWatch.disconnect();
    this.disposables.forEach((d) => d.dispose());
    this.service.dispose();
  }
}
