// The document that was active before the current one. It is followed from boot, so the first
// compare, whose code loads only then, still pairs the two documents used last.
import type { Document } from '../../services/documents/document';
import type { DocumentManager } from '../../services/documents/manager';

export class PreviousActive {
  private previous: Document | null = null;
  private current: Document | null;

  constructor(docs: DocumentManager) {
    this.current = docs.active();
    docs.onDidChangeActive((doc) => {
      if (doc === this.current) return;
      this.previous = this.current;
      this.current = doc;
    });
    // A closed document is never offered again, and is not kept alive with its whole text.
    docs.onDidClose((doc) => {
      if (this.previous === doc) this.previous = null;
      if (this.current === doc) this.current = null;
    });
  }

  get(): Document | null {
    return this.previous;
  }
}
