// The open documents: creating them, finding them by id and path, their names and tab info,
// their language and read-only state, and the events features follow.
import { EditorSelection, Transaction, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Emitter } from '../../base/events';
import type { FileStat, PagedHandle } from './deps';
import { Document, type EditorSlot } from './document';
import { appendFromDiskAnnotation, type DocMeta } from './format';
import { clamp, firstLineOf, type CreateOptions, type DocumentManagerDeps, type TabInfo } from './model';
import { isUri, pathKey } from './paths';
import { FileProviderRegistry } from './providers';

/** Stands for the number while the untitled name's form is worked out. */
const UNTITLED_STAND_IN = '\u0001n\u0001';

export abstract class DocumentRegistry {
  readonly providers = new FileProviderRegistry();
  protected readonly docs = new Map<string, Document>();
  private readonly pathKeys = new WeakMap<Document, { path: string; key: string }>();
  private untitledForm: { plain: string; before: string | null; after: string } | null = null;
  /** How many open documents have each untitled number. */
  private readonly untitledTaken = new Map<number, number>();
  /** At or below the lowest untitled number no open document has. */
  private untitledFreeFrom = 1;

  protected readonly emitters = {
    open: new Emitter<Document>(),
    close: new Emitter<Document>(),
    willSave: new Emitter<Document>(),
    save: new Emitter<Document>(),
    rename: new Emitter<{ doc: Document; oldPath: string | null }>(),
    active: new Emitter<Document | null>(),
    content: new Emitter<{ doc: Document; transactions: readonly Transaction[] }>(),
    meta: new Emitter<Document>(),
  };
  readonly onDidOpen = this.emitters.open.event;
  readonly onDidClose = this.emitters.close.event;
  readonly onWillSave = this.emitters.willSave.event;
  readonly onDidSave = this.emitters.save.event;
  readonly onDidRename = this.emitters.rename.event;
  readonly onDidChangeActive = this.emitters.active.event;
  readonly onDidChangeContent = this.emitters.content.event;
  readonly onDidChangeMeta = this.emitters.meta.event;

  constructor(readonly deps: DocumentManagerDeps) {}

  /** Applies specs (or a ready transaction) to one editor slot of a document. */
  abstract dispatchToSlot(doc: Document, slot: EditorSlot, specs: readonly (TransactionSpec | Transaction)[]): void;
  /** Publishes the document's tab info after a change. */
  abstract refreshInfo(doc: Document): void;
  abstract updateTitle(): void;

  get(id: string): Document | undefined {
    return this.docs.get(id);
  }

  all(): Document[] {
    return [...this.docs.values()];
  }

  isOpen(doc: Document): boolean {
    return this.docs.get(doc.id) === doc;
  }

  findByPath(path: string): Document | null {
    const key = pathKey(path, this.deps.host.os);
    for (const doc of this.docs.values()) if (doc.path !== null && this.keyOf(doc) === key) return doc;
    return null;
  }

  /** The document path's comparison key, remembered until the path changes. */
  private keyOf(doc: Document): string {
    const known = this.pathKeys.get(doc);
    if (known && known.path === doc.path) return known.key;
    const key = pathKey(doc.path!, this.deps.host.os);
    this.pathKeys.set(doc, { path: doc.path!, key });
    return key;
  }

  title(doc: Document): string {
    if (doc.fileName) return doc.fileName;
    if (doc.untitledName) return doc.untitledName;
    return this.untitledTitle(doc.untitledNumber ?? 1);
  }

  /**
   * "new 12": the text is looked up once with a stand-in for the number, which is then put in
   * by hand, as a full look-up for each of hundreds of new tabs adds up. The plain text (cached
   * by the texts service) tells when the language or the texts changed.
   */
  private untitledTitle(n: number): string {
    const plain = this.deps.t('common:untitled');
    if (this.untitledForm?.plain !== plain) {
      const form = this.deps.t('common:untitled', { n: UNTITLED_STAND_IN });
      const at = form.indexOf(UNTITLED_STAND_IN);
      this.untitledForm =
        at >= 0 && form.indexOf(UNTITLED_STAND_IN, at + 1) < 0
          ? { plain, before: form.slice(0, at), after: form.slice(at + UNTITLED_STAND_IN.length) }
          : { plain, before: null, after: '' };
    }
    const { before, after } = this.untitledForm;
    return before === null ? this.deps.t('common:untitled', { n }) : `${before}${n}${after}`;
  }

  info(doc: Document): TabInfo {
    const info: TabInfo = {
      id: doc.id,
      title: this.title(doc),
      path: doc.path,
      dirty: doc.isDirty(),
      // A file not read yet is kept from edits, not marked read-only: its tab shows what it is.
      readOnly: doc.pending ? doc.meta.readOnly || doc.meta.fileReadOnly : doc.isReadOnly(),
      untitled: doc.isUntitled,
      languageId: doc.meta.languageId,
      encoding: doc.meta.encoding,
      bom: doc.meta.bom,
      eol: doc.meta.eol,
      monitoring: doc.monitoring,
      missing: doc.diskState === 'missing',
    };
    if (doc.path !== null && isUri(doc.path)) info.remote = true;
    if (doc.pending) info.pending = doc.pending.state;
    return info;
  }

  platformEol(): 'crlf' | 'lf' | 'cr' {
    const value = this.deps.settings.get<string>('newDocument.eol');
    if (value === 'crlf' || value === 'lf' || value === 'cr') return value;
    return this.deps.host.os === 'windows' ? 'crlf' : 'lf';
  }

  /**
   * The lowest number no open untitled document has. The numbers in use are counted as
   * documents open, close and change numbers, and the search starts from a number known to be at
   * or below the lowest free one: hundreds of new documents in a row each take the next one.
   */
  nextUntitledNumber(): number {
    let n = this.untitledFreeFrom;
    while (this.untitledTaken.has(n)) n++;
    this.untitledFreeFrom = n;
    return n;
  }

  /** Makes the document one of the open ones (a document of the same id leaves). */
  protected addOpen(doc: Document): void {
    const known = this.docs.get(doc.id);
    if (known === doc) return;
    if (known) this.countUntitled(known.untitledNumber, -1);
    this.docs.set(doc.id, doc);
    this.countUntitled(doc.untitledNumber, 1);
  }

  /** Takes the open document of the id out of the open ones. */
  protected removeOpen(id: string): void {
    const known = this.docs.get(id);
    if (!known) return;
    this.docs.delete(id);
    this.countUntitled(known.untitledNumber, -1);
  }

  private countUntitled(n: number | null, delta: 1 | -1): void {
    if (n === null || !Number.isInteger(n) || n < 1) return;
    const count = (this.untitledTaken.get(n) ?? 0) + delta;
    if (count > 0) {
      this.untitledTaken.set(n, count);
    } else {
      this.untitledTaken.delete(n);
      if (n < this.untitledFreeFrom) this.untitledFreeFrom = n;
    }
  }

  createDocument(options: CreateOptions = {}): Document {
    const { settings } = this.deps;
    const path = options.path ?? null;
    const encoding = settings.get<unknown>('newDocument.encoding');
    const language = settings.get<unknown>('newDocument.language');
    const meta: DocMeta = {
      encoding: typeof encoding === 'string' && encoding !== '' ? encoding : 'utf-8',
      bom: settings.get('newDocument.bom') === true,
      eol: this.platformEol(),
      eolPreserved: false,
      mixedEol: false,
      lossy: false,
      binary: false,
      detectedBy: 'new',
      languageId: typeof language === 'string' && language !== '' ? language : 'text',
      languageOverride: false,
      readOnly: false,
      fileReadOnly: false,
      ...options.meta,
    };
    const renumbered = (d: Document, from: number | null, to: number | null) => {
      if (!this.isOpen(d)) return;
      this.countUntitled(from, -1);
      this.countUntitled(to, 1);
    };
    const doc = new Document((d, slot, specs) => this.dispatchToSlot(d, slot, specs), renumbered, {
      ...(options.id !== undefined ? { id: options.id } : {}),
      path,
      untitledNumber: path === null && !options.untitledName ? this.nextUntitledNumber() : null,
      untitledName: options.untitledName ?? null,
      meta,
      diskStat: options.stat ?? null,
      largeFile: options.largeFile ?? null,
      paged: options.paged ?? null,
    });
    // Before its editor state is made: a document not read yet is read-only from the start.
    doc.pending = options.pending ?? null;
    doc.setInitialState(this.deps.editor.createState(doc, doc.pending ? '' : (options.text ?? '')));
    return doc;
  }

  createPagedDocument(
    handle: PagedHandle,
    options: { id?: string; readOnly?: boolean; language?: string; languageOverride?: boolean } = {},
  ): Document {
    const { info } = handle;
    return this.createDocument({
      ...(options.id !== undefined ? { id: options.id } : {}),
      path: info.path,
      paged: handle,
      largeFile: { mode: 'paged', size: info.size },
      stat: info.stat,
      meta: {
        encoding: info.encoding,
        bom: info.bom,
        eol: info.eol,
        detectedBy: info.detectedBy,
        binary: info.binary,
        languageId: options.language ?? 'text',
        languageOverride: options.languageOverride === true,
        readOnly: options.readOnly === true,
        fileReadOnly: info.stat?.readonly === true,
      },
    });
  }

  goTo(doc: Document, line: number, column = 1): void {
    if (doc.paged) {
      doc.paged.navigator?.goToLine(line);
      return;
    }
    const text = doc.state.doc;
    const target = text.line(clamp(Math.floor(line) || 1, 1, text.lines));
    const offset = Math.min(target.from + Math.max(1, Math.floor(column) || 1) - 1, target.to);
    doc.dispatch({
      selection: EditorSelection.cursor(offset),
      effects: EditorView.scrollIntoView(offset, { y: 'center' }),
    });
  }

  setLanguage(doc: Document, languageId: string): void {
    if (!this.deps.languages.get(languageId)) return;
    doc.meta = { ...doc.meta, languageId, languageOverride: true };
    this.applyLanguage(doc);
    this.refreshInfo(doc);
    this.emitters.meta.fire(doc);
  }

  setReadOnly(doc: Document, on: boolean): void {
    doc.meta = { ...doc.meta, readOnly: on };
    this.deps.editor.reconfigure(doc);
    this.refreshInfo(doc);
    this.emitters.meta.fire(doc);
  }

  /** Applies the document's language to its editor; failures are logged. */
  applyLanguage(doc: Document): void {
    this.deps.editor
      .setLanguage(doc, (id) => this.deps.languages.load(id))
      .catch((error: unknown) => console.error('[vantorel] failed to apply the language', doc.meta.languageId, error));
  }

  appendFromDisk(doc: Document, text: string, stat: FileStat): void {
    const length = doc.primary.state.doc.length;
    this.dispatchToSlot(doc, doc.primary, [
      {
        changes: { from: length, insert: text },
        annotations: [appendFromDiskAnnotation.of(true), Transaction.addToHistory.of(false)],
      },
    ]);
    doc.diskStat = stat;
  }

  /** Sets the path after a save to a new place or a rename on disk. */
  rename(doc: Document, path: string): void {
    const oldPath = doc.path;
    doc.path = path;
    doc.untitledNumber = null;
    doc.untitledName = null;
    if (!doc.meta.languageOverride) {
      const detected = this.deps.languages.detect(path, firstLineOf(doc.primary.state.doc)).id;
      if (detected !== doc.meta.languageId) {
        doc.meta = { ...doc.meta, languageId: detected };
        this.applyLanguage(doc);
      }
    }
    this.refreshInfo(doc);
    this.updateTitle();
    this.emitters.meta.fire(doc);
    this.emitters.rename.fire({ doc, oldPath });
  }

  fireMetaChanged(doc: Document): void {
    this.refreshInfo(doc);
    this.updateTitle();
    this.emitters.meta.fire(doc);
  }
}
