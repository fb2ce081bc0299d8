// The frame's per-App state: the document switcher, the menu bar, tooltips and the window state.
import type { ReactNode } from 'react';
import { Emitter, Observable } from '../base/events';
import { isFailureShown, type CommandSource } from '../services/commands/commands';
import type { FrameApp, PaneId } from './deps';
import { MenuBarState } from './menubar/menubar-state';
import { DocSwitcher } from './switcher/mru';
import { DESKTOP_KIND } from '../backend/domains/window';
import { WINDOW } from '../services/backend-domains';

export const SWITCHER_OVERLAY = 'workbench.docSwitcher';
export const DROP_OVERLAY = 'workbench.dropHint';

export interface FrameServices {
  switcher: DocSwitcher;
  menuBar: MenuBarState;
  fullscreen: Observable<boolean>;
  alwaysOnTop: Observable<boolean>;
  /** Fires when a pane's editor view scrolls. */
  paneScroll: Emitter<PaneId>;
  /** Draws the switcher overlay; the workbench registration installs it. */
  renderSwitcher: () => ReactNode;
}

const perApp = new WeakMap<object, FrameServices>();

export function frameServices(app: FrameApp): FrameServices {
  let services = perApp.get(app);
  if (services) return services;
  const switcher = new DocSwitcher(
    {
      ids: () => app.docs.ordered().map((doc) => doc.id),
      activeId: () => app.docs.active()?.id ?? null,
      exists: (id) => app.docs.get(id) !== undefined,
      activate: (id) => app.docs.activate(id),
    },
    {
      showOverlay: () => app.overlays.show({ id: SWITCHER_OVERLAY, render: () => services!.renderSwitcher() }),
      hideOverlay: () => app.overlays.hide(SWITCHER_OVERLAY),
    },
  );
  services = {
    switcher,
    menuBar: new MenuBarState(),
    fullscreen: new Observable(false),
    alwaysOnTop: new Observable(false),
    renderSwitcher: () => null,
    paneScroll: new Emitter<PaneId>(),
  };
  perApp.set(app, services);
  return services;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Runs a command for the toolbar or a menu; a failure is logged and shown. */
export function runFromFrame(app: FrameApp, id: string, args: unknown, source: CommandSource): void {
  app.commands.execute(id, args, source).catch((error: unknown) => {
    if (isFailureShown(error)) return;
    console.error(`[vantorel] command ${id} failed`, error);
    app.notifications.error(messageOf(error));
  });
}

export function isDesktop(app: FrameApp): boolean {
  return app.service(WINDOW).kind === DESKTOP_KIND;
}
