// Keeps a side panel's model current only while the panel is shown: panels that parse or scan the
// whole document would otherwise redo that work on every keystroke with nobody looking.
import type { Disposable } from '../../base/events';
import type { App } from '../app';
import type { Document } from './document';

export class AttachedRefresh {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private attached = 0;

  constructor(
    private readonly refresh: () => void,
    private readonly delayMs: number,
  ) {}

  get isAttached(): boolean {
    return this.attached > 0;
  }

  /** Called by the panel while it is shown; refreshes at once. */
  attach(): Disposable {
    this.attached++;
    this.refresh();
    return {
      dispose: () => {
        this.attached--;
      },
    };
  }

  /** Refreshes at once when a panel is attached. */
  now(): void {
    if (this.attached > 0) this.refresh();
  }

  /** Refreshes after the delay when a panel is attached; bursts of calls refresh once. */
  later(): void {
    if (this.attached === 0 || this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.refresh();
    }, this.delayMs);
  }

  /** Whether a delayed refresh is waiting. */
  get pending(): boolean {
    return this.timer !== null;
  }

  /** Drops a pending delayed refresh (the caller is refreshing anyway). */
  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** Follows the active document: at once when another one becomes active, after the delay when it is
 *  edited, renamed, re-typed or closed. */
export function followActiveDocument(app: App, refresh: AttachedRefresh): void {
  const later = () => refresh.later();
  app.docs.onDidChangeActive(() => refresh.now());
  app.docs.onDidChangeMeta(later);
  app.docs.onDidRename(later);
  app.docs.onDidClose(later);
  app.views.onDidUpdate(({ transactions }) => {
    if (transactions.some((tr) => tr.docChanged)) later();
  });
}

/** The active document when its whole text is loaded (not shown page by page). */
export function wholeActiveDocument(app: App): Document | null {
  const doc = app.docs.active();
  return doc && !doc.paged && doc.largeFile?.mode !== 'paged' ? doc : null;
}
