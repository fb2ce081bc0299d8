// The document that was active before the current one. It is followed from boot, so the first
// compare, whose code loads only then, still pairs the two documents used last.
import type { Document } from '../../services/documents/document';
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';

export class PreviousActive {
  private previous: Document | null = null;
  private current: Document | null;

  constructor(app: App) {
    this.current = app.docs.active();
    featureEvents(app, 'compare').on('activeEditorChanged', (doc) => {
      if (doc === this.current) return;
      this.previous = this.current;
      this.current = doc;
    });
    // A closed document is never offered again, and is not kept alive with its whole text.
    featureEvents(app, 'compare').on('documentClosed', (doc) => {
      if (this.previous === doc) this.previous = null;
      if (this.current === doc) this.current = null;
    });
  }

  get(): Document | null {
    return this.previous;
  }
}
