// The row the document list's context menu was opened on; the menu's items read it.
import type { FrameApp, PaneId } from '../../frame/deps';

export interface DocListMenuTarget {
  docId: string;
  pane: PaneId;
}

const menuTargets = new WeakMap<object, DocListMenuTarget | null>();

export function setDocListMenuTarget(app: FrameApp, target: DocListMenuTarget | null): void {
  menuTargets.set(app, target);
  app.menus.invalidate();
}

export function docListMenuTarget(app: FrameApp): DocListMenuTarget | null {
  return menuTargets.get(app) ?? null;
}
