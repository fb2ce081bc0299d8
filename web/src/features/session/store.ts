// Writes "session.json" while the user works: debounced after changes, at once on request,
// skipped when nothing changed, and from the state before the quit began when quitting.
import type { ConfigBackend } from '../../backend/domains/config';
import type { Document } from '../../services/documents/document';
import type { DocsState } from '../../services/documents/model';
import { serialiseSession, type SessionData } from './format';

export const SESSION_FILE = 'session.json';
export const CHANGE_DELAY_MS = 1000;
export const VIEW_DELAY_MS = 2000;

export interface SessionStoreHost {
  config: Pick<ConfigBackend, 'configWrite'>;
  enabled(): boolean;
  isQuitting(): boolean;
  /** Captures the session; with `forQuit` from the panes before the quit began. */
  capture(forQuit: boolean): SessionData;
}

export class SessionStore {
  ready = false;
  restoring = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private dueAt = 0;
  private chain: Promise<void> = Promise.resolve();
  private lastWritten: string | null = null;

  constructor(private readonly host: SessionStoreHost) {}

  schedule(delay: number): void {
    if (!this.ready || this.restoring || this.host.isQuitting() || !this.host.enabled()) return;
    const due = Date.now() + delay;
    if (this.timer !== null) {
      if (this.dueAt <= due) return;
      clearTimeout(this.timer);
    }
    this.dueAt = due;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.writeNow();
    }, delay);
  }

  writeNow(options: { forQuit?: boolean; force?: boolean } = {}): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (!this.ready || this.restoring || !this.host.enabled()) return this.chain;
    if (this.host.isQuitting() && !options.forQuit) return this.chain;
    let text: string;
    try {
      text = serialiseSession(this.host.capture(options.forQuit === true));
    } catch (error) {
      console.error('[vantorel] could not capture the session', error);
      return this.chain;
    }
    this.chain = this.chain.then(async () => {
      if (text === this.lastWritten && !options.force) return;
      try {
        await this.host.config.configWrite(SESSION_FILE, text);
        this.lastWritten = text;
      } catch (error) {
        console.error('[vantorel] could not write session.json', error);
      }
    });
    return this.chain;
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/**
 * The panes as they were before the quit began, and the documents with a path that the quit
 * flow closed since, so that closing everything at quit does not empty the session.
 */
export class PreQuitPanes {
  private state: DocsState;
  private readonly closed = new Map<string, Document>();

  constructor(
    current: DocsState,
    private readonly isQuitting: () => boolean,
  ) {
    this.state = current;
  }

  /** Called on every change of the panes. */
  seen(state: DocsState): void {
    if (!this.isQuitting()) this.state = state;
  }

  closedDuringQuit(doc: Document): void {
    if (this.isQuitting() && doc.path !== null) this.closed.set(doc.id, doc);
  }

  /** The quit was cancelled: start afresh from the current panes. */
  reset(current: DocsState): void {
    this.closed.clear();
    this.state = current;
  }

  panes(): DocsState {
    return this.state;
  }

  closedDoc(id: string): Document | undefined {
    return this.closed.get(id);
  }
}
