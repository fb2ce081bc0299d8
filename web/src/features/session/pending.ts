// Documents restored without their text (remote files, files whose read failed): each is read
// when it is first shown in a pane, as its site connects then, and again on the user's request
// after a failure. Meanwhile its pane shows what it waits for or why it could not be read.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document, PaneId } from '../../services/documents/document';
import { isUri } from '../../services/documents/paths';
import { extensionsStarted } from '../../services/extensions/registry';
import { lazyView } from '../../services/ui/react/lazy-view';
import { applyViewState } from './capture';
import type { SessionDoc } from './format';

const PANES: readonly PaneId[] = ['main', 'sub'];

export class PendingDocuments {
  /** The restored entries of the documents not read yet. */
  readonly entries = new WeakMap<Document, SessionDoc>();

  constructor(
    private readonly app: App,
    private readonly changed: () => void,
  ) {
    const { docs, views } = app;
    docs.state.subscribe(() => this.readShown(false));
    // A provider that arrives (the extension turned on) gets the documents that waited for it.
    docs.providers.onDidChange(() => this.readShown(true));
    views.registerPaneContent({
      id: 'session.pending',
      matches: (doc) => (doc as Document).pending != null,
      render: lazyView(async () => {
        const { PendingFileView } = await import('./PendingFileView');
        return (_pane, doc) =>
          createElement(PendingFileView, { app, doc: doc as Document, retry: () => void this.read(doc as Document) });
      }),
    });
  }

  /** Reads the documents shown in the panes that wait for it; with `failed`, also those whose read failed. */
  private readShown(failed: boolean): void {
    const { docs } = this.app;
    for (const pane of PANES) {
      const doc = docs.activeIn(pane);
      const state = doc?.pending?.state;
      if (doc && (state === 'waiting' || (failed && state === 'failed'))) void this.read(doc);
    }
  }

  /** Reads the document's text; once it is there, the selection, top line and bookmarks it had. */
  async read(doc: Document): Promise<boolean> {
    const { docs } = this.app;
    const path = doc.path;
    if (!doc.pending || doc.pending.state === 'reading' || path === null) return false;
    // The provider of an address may come with an extension that is still starting.
    if (isUri(path) && !docs.providers.for(path)) await extensionsStarted(this.app);
    if (!(await docs.loadPending(doc))) return false;
    const entry = this.entries.get(doc);
    this.entries.delete(doc);
    if (entry && docs.isOpen(doc)) applyViewState(doc.primary, entry.selection, entry.scrollLine, entry.bookmarks);
    this.changed();
    return true;
  }
}
