// The hex view's state and its reads: one 4 KiB page at a time from the disk, or from the UTF-8
// of the editor text while the document has unsaved edits. Answers that arrive after their
// inputs changed are dropped.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { Observable, type Disposable } from '../../base/events';
import { findBytes, hexOffset, PAGE_SIZE, pageStart, parseOffset, parsePattern, type SearchMode } from './bytes';
import type { Endian } from './inspector';
import { detectSignature, type Signature } from './signatures';
import { HEX } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export type ByteSource = 'disk' | 'buffer';
export const REFRESH_INTERVAL_MS = 100;

export interface HexPage {
  totalSize: number;
  offset: number;
  bytes: Uint8Array;
  source: ByteSource;
}

export interface HexState {
  docId: string | null;
  pageOffset: number;
  bytesPerRow: 16 | 8;
  endian: Endian;
  selected: number;
  offsetText: string;
  searchMode: SearchMode;
  searchText: string;
  matchLength: number;
  status: string;
  page: HexPage | null;
  signature: Signature | null;
  error: string | null;
}

export function initialHexState(docId: string | null): HexState {
  return {
    docId,
    pageOffset: 0,
    bytesPerRow: 16,
    endian: 'le',
    selected: 0,
    offsetText: '0x0',
    searchMode: 'hex',
    searchText: '',
    matchLength: 0,
    status: '',
    page: null,
    signature: null,
    error: null,
  };
}

const utf8 = new TextEncoder();
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class HexController {
  readonly state: Observable<HexState>;
  private generation = 0;
  private refreshTimer: ReturnType<typeof setTimeout> | null = null;
  private lastRefresh = 0;
  private subscriptions: Disposable[] = [];
  private searching: AbortController | null = null;

  constructor(private readonly app: App) {
    this.state = new Observable(initialHexState(app.docs.active()?.id ?? null));
  }

  /** Follows the active document while the panel is shown; the answer stops following. */
  attach(): () => void {
    const { docs, views } = this.app;
    // The document list, not the activation event: a new document that is added already
    // active does not fire that event.
    const followActive = () => {
      if ((docs.active()?.id ?? null) !== this.state.get().docId) this.reset();
    };
    const unsubscribeDocs = docs.state.subscribe(followActive);
    this.subscriptions = [
      { dispose: unsubscribeDocs },
      featureEvents(this.app, 'hexview').on('activeEditorChanged', followActive),
      featureEvents(this.app, 'hexview').on('documentSaved', ({ doc }) => {
        if (doc.id === this.state.get().docId) void this.load();
      }),
      views.onDidUpdate(({ doc, transactions }) => {
        if (doc?.id === this.state.get().docId && transactions.some((tr) => tr.docChanged)) this.scheduleRefresh();
      }),
    ];
    this.reset();
    return () => {
      for (const s of this.subscriptions) s.dispose();
      this.subscriptions = [];
      this.cancelTimer();
      this.cancelSearch();
      this.generation++;
    };
  }

  private doc(): Document | null {
    const id = this.state.get().docId;
    return id === null ? null : (this.app.docs.get(id) ?? null);
  }

  sourceOf(doc: Document): ByteSource {
    return doc.path !== null && (doc.paged !== null || !doc.hasUnsavedEdits()) ? 'disk' : 'buffer';
  }

  private patch(changes: Partial<HexState>): void {
    this.state.set({ ...this.state.get(), ...changes });
  }

  private reset(): void {
    this.cancelTimer();
    this.cancelSearch();
    this.generation++;
    this.state.set(initialHexState(this.app.docs.active()?.id ?? null));
    void this.load();
  }

  /** A search of a large file can take long: the one whose answer is no longer wanted stops. */
  private cancelSearch(): void {
    this.searching?.abort();
    this.searching = null;
  }

  private cancelTimer(): void {
    if (this.refreshTimer !== null) clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
  }

  /** Editor changes re-read the page at most once per interval. */
  private scheduleRefresh(): void {
    if (this.refreshTimer !== null) return;
    const wait = Math.max(0, this.lastRefresh + REFRESH_INTERVAL_MS - Date.now());
    this.refreshTimer = setTimeout(() => {
      this.refreshTimer = null;
      void this.load();
    }, wait);
  }

  /** Reads the current page again; resolves when it is shown or found stale. */
  async load(): Promise<void> {
    this.lastRefresh = Date.now();
    const generation = ++this.generation;
    const doc = this.doc();
    if (!doc) {
      this.patch({ page: null, error: null });
      return;
    }
    const { pageOffset } = this.state.get();
    if (this.sourceOf(doc) === 'buffer') {
      const bytes = utf8.encode(doc.text);
      const start = Math.min(pageOffset, bytes.length);
      const page = {
        totalSize: bytes.length,
        offset: start,
        bytes: bytes.slice(start, start + PAGE_SIZE),
        source: 'buffer' as const,
      };
      this.patch({ page, signature: detectSignature(bytes), error: null });
      return;
    }
    try {
      const answer = await this.app.service(HEX).hexReadSlice(doc.path!, pageOffset, PAGE_SIZE);
      if (generation !== this.generation) return;
      const bytes = Uint8Array.from(answer.bytes);
      const page = { totalSize: answer.totalSize, offset: answer.offset, bytes, source: 'disk' as const };
      this.patch({ page, error: null, ...(page.offset === 0 ? { signature: detectSignature(bytes) } : {}) });
    } catch (error) {
      if (generation !== this.generation) return;
      this.patch({ error: messageOf(error) });
    }
  }

  private totalSize(): number {
    return this.state.get().page?.totalSize ?? 0;
  }

  private showPage(pageOffset: number, changes: Partial<HexState> = {}): Promise<void> {
    const reread = pageOffset !== this.state.get().pageOffset;
    this.patch({ pageOffset, ...changes });
    return reread ? this.load() : Promise.resolve();
  }

  select(offset: number): void {
    this.patch({ selected: offset, offsetText: hexOffset(offset) });
  }

  setOffsetText(text: string): void {
    this.patch({ offsetText: text });
  }

  goToOffset(): Promise<void> {
    const value = parseOffset(this.state.get().offsetText);
    if (value === null) {
      this.patch({ status: this.app.t('hexview:status.invalidOffset') });
      return Promise.resolve();
    }
    const offset = Math.min(value, Math.max(0, this.totalSize() - 1));
    return this.showPage(pageStart(offset), { selected: offset, offsetText: hexOffset(offset) });
  }

  previousPage(): Promise<void> {
    return this.showPage(Math.max(0, this.state.get().pageOffset - PAGE_SIZE));
  }

  nextPage(): Promise<void> {
    const last = pageStart(Math.max(0, this.totalSize() - 1));
    return this.showPage(Math.min(last, this.state.get().pageOffset + PAGE_SIZE));
  }

  toggleBytesPerRow(): void {
    this.patch({ bytesPerRow: this.state.get().bytesPerRow === 16 ? 8 : 16 });
  }

  toggleEndian(): void {
    this.patch({ endian: this.state.get().endian === 'le' ? 'be' : 'le' });
  }

  setSearch(changes: { searchMode?: SearchMode; searchText?: string }): void {
    this.patch(changes);
  }

  /** Finds the pattern after the selected byte, trying once more from the start. */
  async search(): Promise<void> {
    const { searchMode, searchText, selected, docId } = this.state.get();
    const doc = this.doc();
    const needle = parsePattern(searchMode, searchText);
    if (!needle) {
      this.patch({ status: this.app.t('hexview:status.invalidPattern') });
      return;
    }
    if (!doc) return;
    const total = this.totalSize();
    const start = selected + 1 >= total ? 0 : selected + 1;
    let found: number | null;
    this.cancelSearch();
    const searching = new AbortController();
    const { signal } = searching;
    try {
      if (this.sourceOf(doc) === 'disk') {
        const path = doc.path!;
        this.searching = searching;
        try {
          found = await this.app.service(HEX).hexFindBytes(path, [...needle], start, { signal });
          if (found === null && start > 0)
            found = await this.app.service(HEX).hexFindBytes(path, [...needle], 0, { signal });
        } finally {
          if (this.searching === searching) this.searching = null;
        }
        if (signal.aborted) return;
      } else {
        const bytes = utf8.encode(doc.text);
        found = findBytes(bytes, needle, start);
        if (found === null && start > 0) found = findBytes(bytes, needle, 0);
      }
    } catch (error) {
      if (!signal.aborted && this.state.get().docId === docId) this.patch({ status: messageOf(error) });
      return;
    }
    if (this.state.get().docId !== docId) return;
    if (found === null) {
      this.patch({ matchLength: 0, status: this.app.t('hexview:status.notFound') });
      return;
    }
    const status = this.app.t('hexview:status.found', { offset: hexOffset(found) });
    await this.showPage(pageStart(found), {
      selected: found,
      offsetText: hexOffset(found),
      matchLength: needle.length,
      status,
    });
  }
}
