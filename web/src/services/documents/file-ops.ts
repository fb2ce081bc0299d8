// Files of documents: opening, saving, renaming on disk, reloading and closing with the
// question about unsaved changes; the operations that wait for the back end, the file
// providers or the user.
import { isolateHistory } from '@codemirror/commands';
import { ChangeSet, EditorSelection, Text, Transaction } from '@codemirror/state';
import { afterNextFrame, runSliced } from '../../base/yield';
import type {
  FileStat,
  OpenedFile,
  OpenOptions,
  LargeFileViewer,
  PagedHandle,
  SaveOutcome,
  SaveTarget,
  TextMeta,
} from './deps';
import type { Document, EditorSlot, PaneId } from './document';
import { BackendError } from '../../backend/errors';
import { encodingName, resolveAnsiEncoding } from './encoding-labels';
import { formatChange, formatEffect, savedFormatOf, type FormatFields } from './format';
import { carryEdits, commonStart, textInSlices } from './head-first';
import { largeFileMode, type LargeFileMode } from './large-file-mode';
import { PaneLayout } from './layout';
import { firstLineOf, MIB, positiveOr, type OpenCallOptions, type OpenRequestLike } from './model';
import { isUri, uriScheme, withTextExtension } from './paths';
import type { FileErrorText } from './providers';
import { markSaved, middleChange, selectionAsPositions, selectionFromPositions } from './reload-text';

export type DiscardAnswer = 'saved' | 'saveAll' | 'discard' | 'discardAll' | 'cancel';

export interface ReloadOptions {
  keepPosition?: boolean;
  ifUnchanged?: boolean;
  undoable?: boolean;
}

/** A document read for an open call, not placed yet; `fresh` is false for one already open. */
interface Prepared {
  doc: Document;
  fresh: boolean;
}

/** A file's status, and its read already asked for. */
interface Reading {
  stat: FileStat;
  opened: Promise<OpenedFile>;
}

/** From this size on a file is shown from its start while the whole text is read. */
const SHOWN_FROM_START = 4 * MIB;
/** How long the whole read waits at most for the start to be drawn. */
const FIRST_FRAME_WAIT_MS = 100;

export interface OpenItem {
  request: OpenRequestLike;
  options?: OpenCallOptions;
}

/** The format a file was read in. */
function formatOfFile(meta: TextMeta): FormatFields {
  const { encoding, bom, eol, eolPreserved, mixedEol, lossy, binary, detectedBy } = meta;
  return { encoding, bom, eol, eolPreserved, mixedEol, lossy, binary, detectedBy };
}

export class DocumentFiles extends PaneLayout {
  /**
   * The large-file viewer, its code loaded first; undefined when no feature offers it. Asked for
   * only for a file over a threshold, before its document is given the mode.
   */
  largeFileViewer: () => Promise<LargeFileViewer | undefined> = async () => undefined;
  /**
   * Asked before a save overwrites a document's own local file; false keeps the save from
   * writing (the file changed on disk and the user chose to reload).
   */
  saveGuard: ((doc: Document) => Promise<boolean>) | null = null;

  largeFileModeFor(size: number): LargeFileMode | null {
    const { settings } = this.deps;
    return largeFileMode(size, {
      restrictedMB: settings.get('largeFile.restrictedThresholdMB'),
      pagedMB: settings.get('largeFile.pagedThresholdMB'),
    });
  }

  openOptions(encoding?: string | null): OpenOptions {
    const { settings, host } = this.deps;
    const newEncoding = settings.get<unknown>('newDocument.encoding');
    const utf8New =
      (newEncoding === 'utf-8' || typeof newEncoding !== 'string') && settings.get('newDocument.bom') !== true;
    const asciiAsAnsi = !(utf8New && settings.get('newDocument.applyToAnsi') !== false);
    const options: OpenOptions = {
      detect: {
        localeHint: host.locale(),
        ansi: resolveAnsiEncoding(settings.get('files.ansiEncoding'), host.locale(), this.deps.encodings()),
        asciiAsAnsi,
      },
      preserveMixedEol: settings.get('files.preserveMixedEol') === true,
      defaultEol: this.platformEol(),
      maxSize: positiveOr(settings.get('files.maxEditableSizeMB'), 256) * MIB,
    };
    if (encoding) options.encoding = encoding;
    return options;
  }

  async loadPagedDocument(path: string, encoding?: string | null): Promise<PagedHandle> {
    const viewer = await this.largeFileViewer();
    if (!viewer) throw new BackendError('tooLarge', `file ${path} needs the large-file viewer`, path);
    const { detect } = this.openOptions(encoding);
    return viewer.openPaged(path, { encoding: encoding ?? null, ...(detect ? { detect } : {}) });
  }

  /**
   * Waits for the large-file viewer when a file of `size` opens in restricted mode, so that its bar
   * is in the document's first frame. A smaller file does not wait; a viewer that fails to come
   * leaves the document restricted without its bar, which the log says.
   */
  async readyForSize(size: number): Promise<void> {
    if (this.largeFileModeFor(size) === null) return;
    try {
      await this.largeFileViewer();
    } catch (error) {
      console.error('[vantorel] the large-file viewer did not load', error);
    }
  }

  /**
   * The text of a failure on a path: the provider's for its addresses, else the error code's; the
   * path is added below unless the text names it. Null when there is nothing to tell (the user
   * cancelled, or the provider told the user already).
   */
  describeFileError(error: unknown, path?: string | null): FileErrorText | null {
    const err = BackendError.from(error);
    const where = err.path ?? path ?? '';
    const { t } = this.deps;
    let described: FileErrorText;
    const scheme = where ? uriScheme(where) : null;
    if (scheme !== null) {
      const provider = this.providers.for(where);
      const own = provider ? provider.describeError?.(error) : { message: t('common:file.noProvider', { scheme }) };
      if (own === null) return null;
      described = own ?? { message: err.message };
    } else {
      const key = `common:errors.${err.code}`;
      const text = t(key, { path: where });
      described = { message: text === key ? err.message : text };
    }
    const lines = [described.detail, where && !described.message.includes(where) ? where : undefined];
    const detail = lines.filter((line): line is string => line !== undefined && line !== '').join('\n');
    return detail === '' ? { message: described.message } : { message: described.message, detail };
  }

  reportError(error: unknown, path?: string | null): void {
    const described = this.describeFileError(error, path);
    if (described) this.deps.notifications.error(described.message, described.detail);
  }

  statPath(path: string): Promise<FileStat | null> {
    if (isUri(path)) return this.providerFor(path).stat(path);
    return this.deps.backend.stat(path);
  }

  readFile(path: string, options: OpenOptions): Promise<OpenedFile> {
    if (isUri(path)) return this.providerFor(path).read(path, options);
    return this.deps.backend.openFile(path, options);
  }

  providerFor(path: string) {
    const provider = this.providers.for(path);
    if (!provider) throw new BackendError('notFound', `no file provider for ${uriScheme(path)}://`, path);
    return provider;
  }

  /** Fires the save events. */
  fireWillSave(doc: Document): void {
    this.emitters.willSave.fire(doc);
  }

  fireDidSave(doc: Document): void {
    this.emitters.save.fire(doc);
  }

  async close(doc: Document, force = false, pane?: PaneId): Promise<boolean> {
    if (!this.docs.has(doc.id)) return true;
    if (this.isCloned(doc)) {
      this.removeTab(doc, pane ?? this.tabPane(doc) ?? this.activePane());
      return true;
    }
    if (!force && (await this.confirmDiscard(doc, false)) === 'cancel') return false;
    if (this.docs.has(doc.id)) this.removeDoc(doc);
    return true;
  }

  private encodingLabel(id: string): string {
    return encodingName(id, this.deps.encodings());
  }

  async open(request: string | OpenRequestLike, options: OpenCallOptions = {}): Promise<Document | null> {
    const wanted = typeof request === 'string' ? { path: request } : request;
    if (this.mayShowStartFirst(wanted, options)) {
      const stat = await this.statPath(wanted.path).catch(() => null);
      if (stat && this.showsStartFirst(stat)) return this.openFromStart(wanted, options, stat);
    }
    return this.placeRead(wanted, options);
  }

  private async placeRead(request: OpenRequestLike, options: OpenCallOptions, known?: Reading) {
    const prepared = await this.prepare(request, options, known);
    return prepared ? this.place(prepared, request, options, options.activate !== false) : null;
  }

  /** A local file opened to be shown, not already open, and at no line of its own. */
  private mayShowStartFirst(request: OpenRequestLike, options: OpenCallOptions): boolean {
    return (
      options.activate !== false &&
      !isUri(request.path) &&
      request.line == null &&
      request.column == null &&
      !this.findByPath(request.path)
    );
  }

  private showsStartFirst(stat: FileStat): boolean {
    const limit = this.openOptions().maxSize ?? Infinity;
    return (
      stat.isDir !== true &&
      stat.size >= SHOWN_FROM_START &&
      stat.size <= limit &&
      this.largeFileModeFor(stat.size) !== 'paged'
    );
  }

  /**
   * Shows the file's start as the document while the whole text is read, then makes the whole
   * text the document without an edit; answers the document once it is whole (null when it was
   * closed meanwhile). Features hear of it as opened only then; saves wait for it.
   */
  private async openFromStart(request: OpenRequestLike, options: OpenCallOptions, stat: FileStat) {
    const { path } = request;
    const openOptions = this.openOptions(options.encoding);
    const start = await this.deps.backend.openFileHead(path, openOptions).catch(() => null);
    if (!start || start.text === '' || this.findByPath(path)) return this.placeRead(request, options);
    const doc = await this.createFromFile(path, start, request);
    let loaded!: () => void;
    doc.loading = new Promise<void>((ok) => (loaded = ok));
    const edits = { set: ChangeSet.empty(doc.primary.state.doc.length) };
    const watch = this.onDidChangeContent((change) => {
      if (change.doc === doc) for (const tr of change.transactions) edits.set = edits.set.compose(tr.changes);
    });
    try {
      this.place({ doc, fresh: true }, request, options, true);
      // The whole read waits for the start's first frame: both processes are then free to draw it.
      await afterNextFrame(FIRST_FRAME_WAIT_MS);
      if (!this.isOpen(doc)) return null;
      const opened = this.readFile(path, openOptions);
      let whole: OpenedFile;
      try {
        whole = await opened;
      } catch {
        if (!this.isOpen(doc)) return null;
        this.removeDoc(doc);
        return this.placeRead(request, options, { stat, opened });
      }
      if (!(await this.loadWhole(doc, start.text, whole, edits))) return null;
    } finally {
      watch.dispose();
      doc.loading = null;
      loaded();
    }
    this.emitters.open.fire(doc);
    this.warnIfLossy(doc);
    return doc;
  }

  /**
   * Makes the whole text the document of its shown start: the rest joins the start, or, when the
   * whole text does not begin with it (other verdicts, or the file changed), replaces it and the
   * edits made meanwhile are carried over. Neither is an edit. False when the document closed.
   */
  private async loadWhole(doc: Document, start: string, whole: OpenedFile, edits: { set: ChangeSet }) {
    const same = whole.text.startsWith(start) ? start.length : commonStart(start, whole.text);
    const joins = same === start.length;
    const made = { text: Text.empty };
    const slot = doc.primary;
    const stateOf = () => (slot.view ? slot.view.state : slot.state);
    const steps = textInSlices(whole.text, joins ? start.length : 0, (piece) => stateOf().toText(piece), made);
    if (!(await runSliced(steps, () => this.isOpen(doc)))) return false;
    if (this.largeFileModeFor(whole.stat.size) !== null) {
      await this.readyForSize(whole.stat.size);
      if (!this.isOpen(doc)) return false;
    }
    const state = stateOf();
    const annotations = [Transaction.userEvent.of('reload'), Transaction.addToHistory.of(false)];
    const untouched = state.doc.eq(doc.savedDoc);
    let tr: Transaction;
    if (joins) {
      tr = state.update({ changes: { from: state.doc.length, insert: made.text }, annotations });
      doc.savedDoc = untouched ? tr.newDoc : doc.savedDoc.append(made.text);
    } else {
      const length = made.text.length;
      const selection = EditorSelection.create(
        state.selection.ranges.map((r) => EditorSelection.range(Math.min(r.anchor, length), Math.min(r.head, length))),
        state.selection.mainIndex,
      );
      tr = state.update({ changes: { from: 0, to: state.doc.length, insert: made.text }, selection, annotations });
      doc.savedDoc = tr.newDoc;
    }
    const { stat } = whole;
    const fields = formatOfFile(whole.meta);
    const before = JSON.stringify([doc.meta, doc.largeFile]);
    if (!doc.metaDirty) doc.meta = { ...doc.meta, ...fields };
    doc.meta = { ...doc.meta, fileReadOnly: stat.readonly === true };
    doc.savedFormat = savedFormatOf({ ...doc.meta, ...fields });
    doc.diskStat = stat;
    const mode = this.largeFileModeFor(stat.size);
    doc.largeFile = mode ? { mode: 'restricted', size: stat.size } : null;
    const reconfigure = JSON.stringify([doc.meta, doc.largeFile]) !== before;
    const typed = edits.set;
    this.dispatchToSlot(doc, slot, [tr]);
    if (!joins) {
      const carried = carryEdits(typed, start, whole.text, same);
      if (carried.length > 0) this.dispatchToSlot(doc, slot, [{ changes: carried, userEvent: 'input' }]);
    }
    if (reconfigure) this.deps.editor.reconfigure(doc);
    this.refreshInfo(doc);
    this.updateTitle();
    return true;
  }

  private warnIfLossy(doc: Document): void {
    if (doc.meta.lossy)
      this.deps.notifications.warn(
        this.deps.t('common:file.lossyDecode', { encoding: this.encodingLabel(doc.meta.encoding) }),
      );
  }

  /**
   * Opens several files: they are read together, then placed in their order as one batch of the
   * manager, and only the last one that may be activated is. Answers each item's document or null.
   */
  async openMany(list: readonly (string | OpenItem)[]): Promise<(Document | null)[]> {
    const items = list.map((item) => (typeof item === 'string' ? { request: { path: item } } : item));
    const prepared = await Promise.all(items.map((item) => this.prepare(item.request, item.options ?? {})));
    let last = -1;
    prepared.forEach((p, i) => {
      if (p && items[i]!.options?.activate !== false) last = i;
    });
    return this.batch(() =>
      prepared.map((p, i) => (p ? this.place(p, items[i]!.request, items[i]!.options ?? {}, i === last) : null)),
    );
  }

  private async prepare(request: OpenRequestLike, options: OpenCallOptions, known?: Reading): Promise<Prepared | null> {
    const { path } = request;
    const existing = this.findByPath(path);
    if (existing) return { doc: existing, fresh: false };
    try {
      const stat = known ? known.stat : await this.statPath(path);
      if (!stat) throw new BackendError('notFound', `No such file: ${path}`, path);
      const local = !isUri(path);
      let paged: PagedHandle | null = null;
      let opened: OpenedFile | null = null;
      if (local && this.largeFileModeFor(stat.size) === 'paged') {
        paged = await this.loadPagedDocument(path, options.encoding);
      } else {
        try {
          opened = await (known?.opened ?? this.readFile(path, this.openOptions(options.encoding)));
        } catch (error) {
          if (!local || BackendError.from(error).code !== 'tooLarge') throw error;
          paged = await this.loadPagedDocument(path, options.encoding);
        }
      }
      const meanwhile = this.findByPath(path);
      if (meanwhile) {
        paged?.close();
        return { doc: meanwhile, fresh: false };
      }
      return {
        doc: paged ? this.pagedDocument(paged, request) : await this.createFromFile(path, opened!, request),
        fresh: true,
      };
    } catch (error) {
      if (!options.silent) this.reportError(error, path);
      return null;
    }
  }

  private place(prepared: Prepared, request: OpenRequestLike, options: OpenCallOptions, activate: boolean): Document {
    let { doc } = prepared;
    if (prepared.fresh) {
      // Another call of the same batch, or one that finished meanwhile, may have opened the path.
      const meanwhile = this.findByPath(request.path);
      if (meanwhile) {
        doc.paged?.close();
        doc = meanwhile;
      }
    }
    if (doc !== prepared.doc || !prepared.fresh) {
      if (activate) this.activate(doc, options.pane);
      return doc;
    }
    const pane = options.pane ?? this.activePane();
    const lone = this.loneUntitled(pane);
    this.add(doc, pane, activate);
    if (lone && lone !== doc) this.removeDoc(lone);
    if (!doc.loading) this.warnIfLossy(doc);
    if (request.line !== undefined && request.line !== null) this.goTo(doc, request.line, request.column ?? 1);
    else if (request.column !== undefined && request.column !== null && !doc.paged) {
      this.goTo(doc, doc.state.doc.lineAt(doc.state.selection.main.head).number, request.column);
    }
    return doc;
  }

  private pagedDocument(handle: PagedHandle, request: OpenRequestLike): Document {
    const language =
      request.language && this.deps.languages.get(request.language)
        ? request.language
        : this.deps.languages.detect(request.path).id;
    return this.createPagedDocument(handle, {
      readOnly: request.readOnly === true,
      language,
      languageOverride: Boolean(request.language),
    });
  }

  /**
   * A document for a file read with `readFile`, with the request's language and read-only flag; a
   * large one once the large-file viewer is there.
   */
  async createFromFile(path: string, opened: OpenedFile, request: OpenRequestLike, id?: string): Promise<Document> {
    await this.readyForSize(opened.stat.size);
    const { languages } = this.deps;
    const languageId =
      request.language && languages.get(request.language)
        ? request.language
        : languages.detect(path, firstLineOf(opened.text)).id;
    const mode = this.largeFileModeFor(opened.stat.size);
    const { meta } = opened;
    return this.createDocument({
      ...(id !== undefined ? { id } : {}),
      path,
      text: opened.text,
      stat: opened.stat,
      largeFile: mode ? { mode: 'restricted', size: opened.stat.size } : null,
      meta: {
        encoding: meta.encoding,
        bom: meta.bom,
        eol: meta.eol,
        eolPreserved: meta.eolPreserved,
        mixedEol: meta.mixedEol,
        lossy: meta.lossy,
        binary: meta.binary,
        detectedBy: meta.detectedBy,
        languageId,
        languageOverride: Boolean(request.language),
        readOnly: request.readOnly === true,
        fileReadOnly: opened.stat.readonly === true,
      },
    });
  }
  private defaultSavePath(doc: Document): string {
    if (doc.path !== null && !isUri(doc.path)) return doc.path;
    const dir = this.deps.host.lastDirectory() ?? this.deps.host.homeDir;
    return `${dir.replace(/\/+$/, '')}/${withTextExtension(this.title(doc))}`;
  }

  async save(doc: Document): Promise<boolean> {
    if (doc.paged) return false;
    if (doc.path === null) return this.saveAs(doc);
    if (doc.monitoring) return false;
    if (!doc.isDirty()) return true;
    if (doc.meta.readOnly) {
      this.deps.notifications.warn(this.deps.t('common:file.readOnlyNotSaved', { path: doc.path }));
      return false;
    }
    return this.writeTo(doc, doc.path, false);
  }

  async saveAs(doc: Document, path?: string): Promise<boolean> {
    let target = path;
    if (!target) {
      const chosen = await this.deps.backend.showSaveDialog({
        title: this.deps.t('common:dialogs.saveAs'),
        defaultPath: this.defaultSavePath(doc),
      });
      if (!chosen) return false;
      target = chosen;
      this.deps.host.rememberDirectory(chosen);
    }
    const other = this.findByPath(target);
    if (other && other !== doc) {
      this.deps.notifications.error(this.deps.t('common:file.alreadyOpen', { path: target }));
      return false;
    }
    const ok = await this.writeTo(doc, target, false);
    if (ok && doc.path !== target && this.isOpen(doc)) this.rename(doc, target);
    return ok;
  }

  async saveCopyAs(doc: Document): Promise<boolean> {
    const chosen = await this.deps.backend.showSaveDialog({
      title: this.deps.t('common:dialogs.saveCopyAs'),
      defaultPath: this.defaultSavePath(doc),
    });
    if (!chosen) return false;
    this.deps.host.rememberDirectory(chosen);
    return this.writeTo(doc, chosen, true);
  }

  async saveAll(): Promise<boolean> {
    let all = true;
    for (const doc of this.ordered()) {
      const untitledWithText = doc.isUntitled && doc.primary.state.doc.length > 0 && !doc.meta.readOnly;
      if (!doc.isDirty() && !untitledWithText) continue;
      if (!(await this.save(doc))) all = false;
    }
    return all;
  }

  /** Writes the document's text to a path; the unmappable dialog may change the target. */
  async writeTo(doc: Document, path: string, copy: boolean): Promise<boolean> {
    const { t, dialogs, backend } = this.deps;
    if (doc.loading) {
      await doc.loading;
      if (!this.isOpen(doc)) return false;
    }
    // A file not read yet has no text of its own: writing it would empty the file.
    if (doc.pending) return false;
    if (doc.monitoring && !copy && path === doc.path) return false;
    if (!copy && path === doc.path && !isUri(path) && this.saveGuard && !(await this.saveGuard(doc))) return false;
    this.fireWillSave(doc);
    const written: Text = doc.primary.state.doc;
    const text = written.toString();
    let target: SaveTarget = {
      encoding: doc.meta.encoding,
      bom: doc.meta.bom,
      eol: doc.meta.eol,
      preserveEol: doc.meta.eolPreserved,
      replaceUnmappable: false,
    };
    let outcome: SaveOutcome;
    for (;;) {
      try {
        const provider = isUri(path) ? this.providerFor(path) : null;
        const result = provider
          ? await provider.write(path, text, target, copy ? undefined : doc)
          : await backend.saveFile(path, text, target);
        if (result === null) return false;
        outcome = result;
      } catch (error) {
        this.reportError(error, path);
        return false;
      }
      if (outcome.kind === 'saved') break;
      const { line, column, ch, count } = outcome.unmappable;
      const answer = await dialogs.message({
        kind: 'warning',
        title: t('common:dialogs.unmappableTitle'),
        message: t('common:dialogs.unmappableMessage', {
          encoding: this.encodingLabel(target.encoding),
          ch,
          line,
          column,
          count,
        }),
        buttons: [
          { id: 'utf8', label: t('common:dialogs.saveAsUtf8'), primary: true },
          { id: 'replace', label: t('common:dialogs.replaceWithQuestion') },
          { id: 'cancel', label: t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer === 'utf8') target = { ...target, encoding: 'utf-8', bom: false };
      else if (answer === 'replace') target = { ...target, replaceUnmappable: true };
      else {
        if (this.isOpen(doc)) this.goTo(doc, line, column);
        return false;
      }
    }
    if (copy) return true;
    doc.meta = {
      ...doc.meta,
      encoding: target.encoding,
      bom: target.bom,
      lossy: false,
      fileReadOnly: outcome.stat.readonly === true,
    };
    markSaved(doc, written, outcome.stat);
    this.deps.editor.reconfigure(doc);
    this.fireMetaChanged(doc);
    if (target.replaceUnmappable) {
      let reloaded = false;
      if (this.isOpen(doc) && doc.primary.state.doc.eq(written)) {
        reloaded = await this.reloadFrom(doc, path, target.encoding, target.bom, {
          keepPosition: true,
          ifUnchanged: true,
        });
      }
      if (!reloaded && this.isOpen(doc)) {
        doc.diskState = 'diverged';
        this.refreshInfo(doc);
        this.updateTitle();
      }
    }
    this.fireDidSave(doc);
    return true;
  }
  async renameOnDisk(doc: Document, path?: string): Promise<boolean> {
    const original = doc.path;
    if (original === null || isUri(original) || doc.paged) return false;
    const { backend, t, notifications, host } = this.deps;
    const target = path ?? (await backend.showSaveDialog({ title: t('common:dialogs.rename'), defaultPath: original }));
    if (!target || target === original || !this.isOpen(doc) || doc.path !== original) return false;
    const other = this.findByPath(target);
    if (other && other !== doc) {
      notifications.error(t('common:file.alreadyOpen', { path: target }));
      return false;
    }
    try {
      await backend.renamePath(original, target);
    } catch (error) {
      if (BackendError.from(error).code === 'crossDevice')
        notifications.error(t('common:file.renameCrossDevice', { path: target }));
      else this.reportError(error, target);
      return false;
    }
    if (this.isOpen(doc)) this.rename(doc, target);
    host.rememberDirectory(target);
    return true;
  }

  async reload(doc: Document, encoding?: string, bom?: boolean, options: ReloadOptions = {}): Promise<boolean> {
    if (doc.pending) {
      if (encoding !== undefined) doc.pending.encoding = encoding;
      return this.loadPending(doc);
    }
    if (doc.paged) return this.reloadPaged(doc, doc.paged, encoding);
    if (doc.path === null) return false;
    return this.reloadFrom(doc, doc.path, encoding, bom, options);
  }

  private async reloadPaged(doc: Document, handle: PagedHandle, encoding?: string): Promise<boolean> {
    try {
      if (encoding === undefined) {
        await handle.refresh();
        doc.diskStat = (await this.statPath(handle.info.path)) ?? doc.diskStat;
      } else {
        const { detect } = this.openOptions(encoding);
        await handle.reopen({ encoding, ...(detect ? { detect } : {}) });
        const { info } = handle;
        doc.meta = {
          ...doc.meta,
          encoding: info.encoding,
          bom: info.bom,
          eol: info.eol,
          detectedBy: info.detectedBy,
          binary: info.binary,
          fileReadOnly: info.stat.readonly,
        };
        doc.largeFile = { mode: 'paged', size: info.size };
        doc.diskStat = info.stat;
      }
    } catch (error) {
      this.reportError(error, doc.path);
      return false;
    }
    doc.diskState = null;
    this.fireMetaChanged(doc);
    return true;
  }

  /**
   * Reads the file of a document whose text is not read yet and makes it the document's text and
   * saved state, in the file's format, with no step to undo. A failure stays on the document for
   * the next try. True once the text is there.
   */
  async loadPending(doc: Document): Promise<boolean> {
    const pending = doc.pending;
    const path = doc.path;
    if (!pending || pending.state === 'reading' || path === null) return false;
    this.setPending(doc, { ...pending, state: 'reading', error: null });
    let opened: OpenedFile;
    try {
      opened = await this.readFile(path, this.openOptions(pending.encoding));
    } catch (error) {
      if (this.isOpen(doc) && doc.pending) this.setPending(doc, { ...doc.pending, state: 'failed', error });
      return false;
    }
    await this.readyForSize(opened.stat.size);
    if (!this.isOpen(doc) || !doc.pending || doc.path !== path) return false;
    const { languages } = this.deps;
    const slot = doc.primary;
    const state = slot.view ? slot.view.state : slot.state;
    const fields = formatOfFile(opened.meta);
    const languageId =
      doc.meta.languageOverride && languages.get(doc.meta.languageId)
        ? doc.meta.languageId
        : languages.detect(path, firstLineOf(opened.text)).id;
    doc.meta = { ...doc.meta, ...fields, languageId, fileReadOnly: opened.stat.readonly === true };
    doc.savedFormat = savedFormatOf(doc.meta);
    doc.diskStat = opened.stat;
    doc.diskState = null;
    const mode = this.largeFileModeFor(opened.stat.size);
    doc.largeFile = mode ? { mode: 'restricted', size: opened.stat.size } : null;
    doc.pending = null;
    const tr = state.update({
      changes: { from: 0, to: state.doc.length, insert: opened.text },
      annotations: [Transaction.userEvent.of('reload'), Transaction.addToHistory.of(false)],
    });
    this.dispatchToSlot(doc, slot, [tr]);
    doc.savedDoc = doc.primary.state.doc;
    this.applyLanguage(doc);
    this.deps.editor.reconfigure(doc);
    this.fireMetaChanged(doc);
    this.warnIfLossy(doc);
    return true;
  }

  private setPending(doc: Document, pending: Document['pending']): void {
    doc.pending = pending;
    this.refreshInfo(doc);
  }

  async reloadFrom(
    doc: Document,
    path: string,
    encoding?: string,
    bom?: boolean,
    options: ReloadOptions = {},
  ): Promise<boolean> {
    if (doc.loading) {
      await doc.loading;
      if (!this.isOpen(doc)) return false;
    }
    const before = doc.primary.state.doc;
    const beforeUnsaved = doc.hasUnsavedEdits();
    let opened: OpenedFile;
    try {
      opened = await this.readFile(path, this.openOptions(encoding));
    } catch (error) {
      this.reportError(error, path);
      return false;
    }
    if (!this.isOpen(doc)) return false;
    if (options.ifUnchanged && (!doc.primary.state.doc.eq(before) || doc.hasUnsavedEdits() !== beforeUnsaved))
      return false;

    const file = opened.meta;
    const wantedBom = doc.monitoring ? file.bom : (bom ?? file.bom);
    const next: FormatFields = { ...formatOfFile(file), bom: wantedBom };
    const primaryState = doc.primary.view ? doc.primary.view.state : doc.primary.state;
    const oldText = primaryState.doc.toString();
    const newLength = opened.text.length;
    const slots = [doc.primary, doc.clone].filter((s): s is EditorSlot => s !== null);
    const kept = options.keepPosition
      ? slots.map((slot) => selectionAsPositions(slot.view ? slot.view.state : slot.state))
      : [];
    const change = options.keepPosition
      ? middleChange(oldText, opened.text)
      : { from: 0, to: oldText.length, insert: opened.text };
    const annotations = [
      Transaction.userEvent.of('reload'),
      options.undoable === false ? Transaction.addToHistory.of(false) : isolateHistory.of('full'),
    ];
    const changes = primaryState.changes(change);
    const newDoc = changes.apply(primaryState.doc);
    const selection = options.keepPosition
      ? selectionFromPositions(newDoc, kept[0]!)
      : EditorSelection.create(
          primaryState.selection.ranges.map((r) => EditorSelection.cursor(Math.min(r.head, newLength))),
          primaryState.selection.mainIndex,
        );
    for (const slot of slots) {
      if (!slot.view && slot.scroll) slot.scroll = slot.scroll.map(changes) ?? null;
    }
    this.dispatchToSlot(doc, doc.primary, [
      { changes, selection, effects: formatEffect.of(formatChange(doc.meta, next, false)), annotations },
    ]);
    if (options.keepPosition && doc.clone && kept[1]) {
      const cloneState = doc.clone.view ? doc.clone.view.state : doc.clone.state;
      this.dispatchToSlot(doc, doc.clone, [{ selection: selectionFromPositions(cloneState.doc, kept[1]) }]);
    }

    doc.meta = { ...doc.meta, fileReadOnly: opened.stat.readonly === true };
    markSaved(doc, doc.primary.state.doc, opened.stat);
    if (wantedBom !== file.bom) {
      doc.savedFormat = { ...doc.savedFormat, bom: file.bom };
      doc.metaDirty = true;
    }
    this.deps.editor.reconfigure(doc);
    this.fireMetaChanged(doc);
    return true;
  }
  async confirmDiscard(doc: Document, many: boolean): Promise<DiscardAnswer> {
    if (!doc.isDirty()) return 'discard';
    const { t, dialogs } = this.deps;
    this.activate(doc, undefined, false);
    const buttons = [
      { id: 'save', label: t('common:actions.save'), primary: true },
      { id: 'dontSave', label: t('common:actions.dontSave'), danger: true },
      ...(many
        ? [
            { id: 'saveAll', label: t('common:actions.saveAll') },
            { id: 'dontSaveAny', label: t('common:actions.dontSaveAny') },
          ]
        : []),
      { id: 'cancel', label: t('common:actions.cancel') },
    ];
    const answer = await dialogs.message({
      kind: 'question',
      title: t('common:dialogs.saveChangesTitle'),
      message: t('common:dialogs.saveChangesMessage', { name: doc.path ?? this.title(doc) }),
      buttons,
      cancelId: 'cancel',
    });
    switch (answer) {
      case 'save':
        return (await this.save(doc)) ? 'saved' : 'cancel';
      case 'saveAll':
        return (await this.save(doc)) ? 'saveAll' : 'cancel';
      case 'dontSave':
        return 'discard';
      case 'dontSaveAny':
        return 'discardAll';
      default:
        return 'cancel';
    }
  }

  async closeMany(docs: readonly Document[], discardAll = false, pane?: PaneId): Promise<boolean> {
    let mode: 'ask' | 'saveAll' | 'discardAll' = discardAll ? 'discardAll' : 'ask';
    const unique = [...new Set(docs)];
    for (const doc of unique) {
      if (!this.isOpen(doc)) continue;
      if (pane && this.isCloned(doc) && this.panesOf(doc).includes(pane)) {
        this.removeTab(doc, pane);
        continue;
      }
      if (doc.isDirty()) {
        if (mode === 'saveAll') {
          if (!(await this.save(doc))) return false;
        } else if (mode === 'ask') {
          const answer = await this.confirmDiscard(doc, unique.length > 1);
          if (answer === 'cancel') return false;
          if (answer === 'saveAll') mode = 'saveAll';
          if (answer === 'discardAll') mode = 'discardAll';
        }
      }
      if (this.isOpen(doc)) this.removeDoc(doc);
    }
    return true;
  }
}
