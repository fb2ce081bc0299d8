// Opening, saving, reloading, renaming and closing documents: the operations of the document
// manager that wait for the back end, the file providers or the user.
import { isolateHistory } from '@codemirror/commands';
import { EditorSelection, Transaction, type EditorState, type SelectionRange, type Text } from '@codemirror/state';
import type { FileStat, OpenedFile, PagedHandle, SaveOutcome, SaveTarget } from './deps';
import type { Document, EditorSlot } from './document';
import { BackendError } from '../../backend/errors';
import { encodingName } from './encoding-labels';
import { formatChange, formatEffect, savedFormatOf, type FormatFields } from './format';
import type { DocumentManager } from './manager';
import { firstLineOf, type OpenCallOptions, type OpenRequestLike } from './model';
import { isUri, withTextExtension } from './paths';

export type DiscardAnswer = 'saved' | 'saveAll' | 'discard' | 'discardAll' | 'cancel';

export interface ReloadOptions {
  keepPosition?: boolean;
  ifUnchanged?: boolean;
  undoable?: boolean;
}

const BLOCK = 4096;

function encodingLabel(m: DocumentManager, id: string): string {
  return encodingName(id, m.deps.encodings());
}

// ---- opening ----

/** A document read for an open call, not placed yet; `fresh` is false for one already open. */
interface Prepared {
  doc: Document;
  fresh: boolean;
}

export interface OpenItem {
  request: OpenRequestLike;
  options?: OpenCallOptions;
}

export async function open(m: DocumentManager, request: OpenRequestLike, options: OpenCallOptions): Promise<Document | null> {
  const prepared = await prepare(m, request, options);
  return prepared ? place(m, prepared, request, options, options.activate !== false) : null;
}

/**
 * Opens several files: they are read together, then placed in their order as one batch of the
 * manager, and only the last one that may be activated is. Answers each item's document or null.
 */
export async function openMany(m: DocumentManager, items: readonly OpenItem[]): Promise<(Document | null)[]> {
  const prepared = await Promise.all(items.map((item) => prepare(m, item.request, item.options ?? {})));
  let last = -1;
  prepared.forEach((p, i) => {
    if (p && items[i]!.options?.activate !== false) last = i;
  });
  return m.batch(() =>
    prepared.map((p, i) => (p ? place(m, p, items[i]!.request, items[i]!.options ?? {}, i === last) : null)),
  );
}

async function prepare(m: DocumentManager, request: OpenRequestLike, options: OpenCallOptions): Promise<Prepared | null> {
  const { path } = request;
  const existing = m.findByPath(path);
  if (existing) return { doc: existing, fresh: false };
  try {
    const stat = await m.statPath(path);
    if (!stat) throw new BackendError('notFound', `No such file: ${path}`, path);
    const local = !isUri(path);
    let paged: PagedHandle | null = null;
    let opened: OpenedFile | null = null;
    if (local && m.largeFileModeFor(stat.size) === 'paged') {
      paged = await m.loadPagedDocument(path, options.encoding);
    } else {
      try {
        opened = await m.readFile(path, m.openOptions(options.encoding));
      } catch (error) {
        if (!local || BackendError.from(error).code !== 'tooLarge') throw error;
        paged = await m.loadPagedDocument(path, options.encoding);
      }
    }
    const meanwhile = m.findByPath(path);
    if (meanwhile) {
      paged?.close();
      return { doc: meanwhile, fresh: false };
    }
    return { doc: paged ? pagedDocument(m, paged, request) : documentFromFile(m, path, opened!, request), fresh: true };
  } catch (error) {
    if (!options.silent) m.reportError(error, path);
    return null;
  }
}

function place(m: DocumentManager, prepared: Prepared, request: OpenRequestLike, options: OpenCallOptions, activate: boolean): Document {
  let { doc } = prepared;
  if (prepared.fresh) {
    // Another call of the same batch, or one that finished meanwhile, may have opened the path.
    const meanwhile = m.findByPath(request.path);
    if (meanwhile) {
      doc.paged?.close();
      doc = meanwhile;
    }
  }
  if (doc !== prepared.doc || !prepared.fresh) {
    if (activate) m.activate(doc, options.pane);
    return doc;
  }
  const pane = options.pane ?? m.activePane();
  const lone = m.loneUntitled(pane);
  m.add(doc, pane, activate);
  if (lone && lone !== doc) m.removeDoc(lone);
  if (doc.meta.lossy) m.deps.notifications.warn(m.deps.t('common:file.lossyDecode', { encoding: encodingLabel(m, doc.meta.encoding) }));
  if (request.line !== undefined && request.line !== null) m.goTo(doc, request.line, request.column ?? 1);
  else if (request.column !== undefined && request.column !== null && !doc.paged) {
    m.goTo(doc, doc.state.doc.lineAt(doc.state.selection.main.head).number, request.column);
  }
  return doc;
}

function pagedDocument(m: DocumentManager, handle: PagedHandle, request: OpenRequestLike): Document {
  const language =
    request.language && m.deps.languages.get(request.language) ? request.language : m.deps.languages.detect(request.path).id;
  return m.createPagedDocument(handle, { readOnly: request.readOnly === true, language, languageOverride: Boolean(request.language) });
}

export function documentFromFile(m: DocumentManager, path: string, opened: OpenedFile, request: OpenRequestLike, id?: string): Document {
  const { languages } = m.deps;
  const languageId =
    request.language && languages.get(request.language) ? request.language : languages.detect(path, firstLineOf(opened.text)).id;
  const mode = m.largeFileModeFor(opened.stat.size);
  const { meta } = opened;
  return m.createDocument({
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

// ---- format changes ----

const undoStep = (event: string) => [Transaction.userEvent.of(event), isolateHistory.of('full')];

export function convertEncoding(doc: Document, encoding: string, bom: boolean): boolean {
  if (doc.paged || doc.monitoring) return false;
  if (doc.meta.encoding === encoding && doc.meta.bom === bom) return false;
  doc.dispatch({
    effects: formatEffect.of(formatChange(doc.meta, { encoding, bom, lossy: false }, true)),
    annotations: undoStep('convert.encoding'),
  });
  return true;
}

export function setEol(doc: Document, eol: 'crlf' | 'lf' | 'cr'): boolean {
  if (doc.paged || doc.monitoring) return false;
  if (doc.meta.eol === eol && !doc.meta.eolPreserved && !doc.meta.mixedEol) return false;
  const changes: { from: number; to: number; insert?: string }[] = [];
  if (doc.meta.eolPreserved) {
    const text = doc.state.doc.toString();
    for (let at = text.indexOf('\r'); at >= 0; at = text.indexOf('\r', at + 1)) {
      changes.push(text.charCodeAt(at + 1) === 10 ? { from: at, to: at + 1 } : { from: at, to: at + 1, insert: '\n' });
    }
  }
  doc.dispatch({
    changes,
    effects: formatEffect.of(formatChange(doc.meta, { eol, eolPreserved: false, mixedEol: false }, true)),
    annotations: undoStep('convert.eol'),
  });
  return true;
}

// ---- saving ----

function defaultSavePath(m: DocumentManager, doc: Document): string {
  if (doc.path !== null && !isUri(doc.path)) return doc.path;
  const dir = m.deps.host.lastDirectory() ?? m.deps.host.homeDir;
  return `${dir.replace(/\/+$/, '')}/${withTextExtension(m.title(doc))}`;
}

export async function save(m: DocumentManager, doc: Document): Promise<boolean> {
  if (doc.paged) return false;
  if (doc.path === null) return saveAs(m, doc);
  if (doc.monitoring) return false;
  if (!doc.isDirty()) return true;
  if (doc.meta.readOnly) {
    m.deps.notifications.warn(m.deps.t('common:file.readOnlyNotSaved', { path: doc.path }));
    return false;
  }
  return writeTo(m, doc, doc.path, false);
}

export async function saveAs(m: DocumentManager, doc: Document, path?: string): Promise<boolean> {
  let target = path;
  if (!target) {
    const chosen = await m.deps.backend.showSaveDialog({ title: m.deps.t('common:dialogs.saveAs'), defaultPath: defaultSavePath(m, doc) });
    if (!chosen) return false;
    target = chosen;
    m.deps.host.rememberDirectory(chosen);
  }
  const other = m.findByPath(target);
  if (other && other !== doc) {
    m.deps.notifications.error(m.deps.t('common:file.alreadyOpen', { path: target }));
    return false;
  }
  const ok = await writeTo(m, doc, target, false);
  if (ok && doc.path !== target && m.isOpen(doc)) m.rename(doc, target);
  return ok;
}

export async function saveCopyAs(m: DocumentManager, doc: Document): Promise<boolean> {
  const chosen = await m.deps.backend.showSaveDialog({
    title: m.deps.t('common:dialogs.saveCopyAs'),
    defaultPath: defaultSavePath(m, doc),
  });
  if (!chosen) return false;
  m.deps.host.rememberDirectory(chosen);
  return writeTo(m, doc, chosen, true);
}

export async function saveAll(m: DocumentManager): Promise<boolean> {
  let all = true;
  for (const doc of m.ordered()) {
    const untitledWithText = doc.isUntitled && doc.primary.state.doc.length > 0 && !doc.meta.readOnly;
    if (!doc.isDirty() && !untitledWithText) continue;
    if (!(await save(m, doc))) all = false;
  }
  return all;
}

/** Writes the document's text to a path; the unmappable dialog may change the target. */
export async function writeTo(m: DocumentManager, doc: Document, path: string, copy: boolean): Promise<boolean> {
  const { t, dialogs, backend } = m.deps;
  if (doc.monitoring && !copy && path === doc.path) return false;
  if (!copy && path === doc.path && !isUri(path) && m.saveGuard && !(await m.saveGuard(doc))) return false;
  m.fireWillSave(doc);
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
      const provider = isUri(path) ? m.providerFor(path) : null;
      outcome = provider ? await provider.write(path, text, target, copy ? undefined : doc) : await backend.saveFile(path, text, target);
    } catch (error) {
      m.reportError(error, path);
      return false;
    }
    if (outcome.kind === 'saved') break;
    const { line, column, ch, count } = outcome.unmappable;
    const answer = await dialogs.message({
      kind: 'warning',
      title: t('common:dialogs.unmappableTitle'),
      message: t('common:dialogs.unmappableMessage', { encoding: encodingLabel(m, target.encoding), ch, line, column, count }),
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
      if (m.isOpen(doc)) m.goTo(doc, line, column);
      return false;
    }
  }
  if (copy) return true;
  doc.meta = { ...doc.meta, encoding: target.encoding, bom: target.bom, lossy: false, fileReadOnly: outcome.stat.readonly === true };
  markSaved(doc, written, outcome.stat);
  m.deps.editor.reconfigure(doc);
  m.fireMetaChanged(doc);
  if (target.replaceUnmappable) {
    let reloaded = false;
    if (m.isOpen(doc) && doc.primary.state.doc.eq(written)) {
      reloaded = await reloadFrom(m, doc, path, target.encoding, target.bom, { keepPosition: true, ifUnchanged: true });
    }
    if (!reloaded && m.isOpen(doc)) {
      doc.diskState = 'diverged';
      m.refreshInfo(doc);
      m.updateTitle();
    }
  }
  m.fireDidSave(doc);
  return true;
}

function markSaved(doc: Document, text: Text, stat: FileStat): void {
  doc.savedDoc = text;
  doc.savedFormat = savedFormatOf(doc.meta);
  doc.restoredDirty = false;
  doc.metaDirty = false;
  doc.diskState = null;
  doc.diskStat = stat;
}

// ---- renaming ----

export async function renameOnDisk(m: DocumentManager, doc: Document, path?: string): Promise<boolean> {
  const original = doc.path;
  if (original === null || isUri(original) || doc.paged) return false;
  const { backend, t, notifications, host } = m.deps;
  const target = path ?? (await backend.showSaveDialog({ title: t('common:dialogs.rename'), defaultPath: original }));
  if (!target || target === original || !m.isOpen(doc) || doc.path !== original) return false;
  const other = m.findByPath(target);
  if (other && other !== doc) {
    notifications.error(t('common:file.alreadyOpen', { path: target }));
    return false;
  }
  try {
    await backend.renamePath(original, target);
  } catch (error) {
    if (BackendError.from(error).code === 'crossDevice') notifications.error(t('common:file.renameCrossDevice', { path: target }));
    else m.reportError(error, target);
    return false;
  }
  if (m.isOpen(doc)) m.rename(doc, target);
  host.rememberDirectory(target);
  return true;
}

// ---- reloading ----

export async function reload(
  m: DocumentManager,
  doc: Document,
  encoding?: string,
  bom?: boolean,
  options: ReloadOptions = {},
): Promise<boolean> {
  if (doc.paged) return reloadPaged(m, doc, doc.paged, encoding);
  if (doc.path === null) return false;
  return reloadFrom(m, doc, doc.path, encoding, bom, options);
}

async function reloadPaged(m: DocumentManager, doc: Document, handle: PagedHandle, encoding?: string): Promise<boolean> {
  try {
    if (encoding === undefined) {
      await handle.refresh();
      doc.diskStat = (await m.statPath(handle.info.path)) ?? doc.diskStat;
    } else {
      const { detect } = m.openOptions(encoding);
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
    m.reportError(error, doc.path);
    return false;
  }
  doc.diskState = null;
  m.fireMetaChanged(doc);
  return true;
}

interface Position {
  line: number;
  column: number;
}

const positionOf = (text: Text, pos: number): Position => {
  const line = text.lineAt(pos);
  return { line: line.number, column: pos - line.from };
};

const offsetOf = (text: Text, p: Position): number => {
  const line = text.line(Math.min(Math.max(1, p.line), text.lines));
  return line.from + Math.min(p.column, line.length);
};

function selectionAsPositions(state: EditorState): { ranges: { anchor: Position; head: Position }[]; main: number } {
  return {
    ranges: state.selection.ranges.map((r: SelectionRange) => ({ anchor: positionOf(state.doc, r.anchor), head: positionOf(state.doc, r.head) })),
    main: state.selection.mainIndex,
  };
}

function selectionFromPositions(text: Text, saved: ReturnType<typeof selectionAsPositions>): EditorSelection {
  return EditorSelection.create(
    saved.ranges.map((r) => EditorSelection.range(offsetOf(text, r.anchor), offsetOf(text, r.head))),
    saved.main,
  );
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The smallest middle range of `a` to replace to get `b`, by common prefix and suffix. */
export function middleChange(a: string, b: string): { from: number; to: number; insert: string } {
  const max = Math.min(a.length, b.length);
  let p = 0;
  while (p + BLOCK <= max && a.slice(p, p + BLOCK) === b.slice(p, p + BLOCK)) p += BLOCK;
  while (p < max && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  if (p > 0 && isHigh(a.charCodeAt(p - 1))) p--;
  const maxSuffix = max - p;
  let s = 0;
  while (s + BLOCK <= maxSuffix && a.slice(a.length - s - BLOCK, a.length - s) === b.slice(b.length - s - BLOCK, b.length - s)) s += BLOCK;
  while (s < maxSuffix && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  if (s > 0 && isLow(a.charCodeAt(a.length - s))) s--;
  return { from: p, to: a.length - s, insert: b.slice(p, b.length - s) };
}

export async function reloadFrom(
  m: DocumentManager,
  doc: Document,
  path: string,
  encoding?: string,
  bom?: boolean,
  options: ReloadOptions = {},
): Promise<boolean> {
  const before = doc.primary.state.doc;
  const beforeUnsaved = doc.hasUnsavedEdits();
  let opened: OpenedFile;
  try {
    opened = await m.readFile(path, m.openOptions(encoding));
  } catch (error) {
    m.reportError(error, path);
    return false;
  }
  if (!m.isOpen(doc)) return false;
  if (options.ifUnchanged && (!doc.primary.state.doc.eq(before) || doc.hasUnsavedEdits() !== beforeUnsaved)) return false;

  const file = opened.meta;
  const wantedBom = doc.monitoring ? file.bom : (bom ?? file.bom);
  const next: FormatFields = {
    encoding: file.encoding,
    bom: wantedBom,
    eol: file.eol,
    eolPreserved: file.eolPreserved,
    mixedEol: file.mixedEol,
    lossy: file.lossy,
    binary: file.binary,
    detectedBy: file.detectedBy,
  };
  const primaryState = doc.primary.view ? doc.primary.view.state : doc.primary.state;
  const oldText = primaryState.doc.toString();
  const newLength = opened.text.length;
  const slots = [doc.primary, doc.clone].filter((s): s is EditorSlot => s !== null);
  const kept = options.keepPosition ? slots.map((slot) => selectionAsPositions(slot.view ? slot.view.state : slot.state)) : [];
  const change = options.keepPosition ? middleChange(oldText, opened.text) : { from: 0, to: oldText.length, insert: opened.text };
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
  m.dispatchToSlot(doc, doc.primary, [
    { changes, selection, effects: formatEffect.of(formatChange(doc.meta, next, false)), annotations },
  ]);
  if (options.keepPosition && doc.clone && kept[1]) {
    const cloneState = doc.clone.view ? doc.clone.view.state : doc.clone.state;
    m.dispatchToSlot(doc, doc.clone, [{ selection: selectionFromPositions(cloneState.doc, kept[1]) }]);
  }

  doc.meta = { ...doc.meta, fileReadOnly: opened.stat.readonly === true };
  markSaved(doc, doc.primary.state.doc, opened.stat);
  if (wantedBom !== file.bom) {
    doc.savedFormat = { ...doc.savedFormat, bom: file.bom };
    doc.metaDirty = true;
  }
  m.deps.editor.reconfigure(doc);
  m.fireMetaChanged(doc);
  return true;
}

// ---- closing ----

export async function confirmDiscard(m: DocumentManager, doc: Document, many: boolean): Promise<DiscardAnswer> {
  if (!doc.isDirty()) return 'discard';
  const { t, dialogs } = m.deps;
  m.activate(doc, undefined, false);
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
    message: t('common:dialogs.saveChangesMessage', { name: doc.path ?? m.title(doc) }),
    buttons,
    cancelId: 'cancel',
  });
  switch (answer) {
    case 'save':
      return (await m.save(doc)) ? 'saved' : 'cancel';
    case 'saveAll':
      return (await m.save(doc)) ? 'saveAll' : 'cancel';
    case 'dontSave':
      return 'discard';
    case 'dontSaveAny':
      return 'discardAll';
    default:
      return 'cancel';
  }
}

export async function closeMany(
  m: DocumentManager,
  docs: readonly Document[],
  discardAll: boolean,
  pane?: 'main' | 'sub',
): Promise<boolean> {
  let mode: 'ask' | 'saveAll' | 'discardAll' = discardAll ? 'discardAll' : 'ask';
  const unique = [...new Set(docs)];
  for (const doc of unique) {
    if (!m.isOpen(doc)) continue;
    if (pane && m.isCloned(doc) && m.panesOf(doc).includes(pane)) {
      m.removeTab(doc, pane);
      continue;
    }
    if (doc.isDirty()) {
      if (mode === 'saveAll') {
        if (!(await m.save(doc))) return false;
      } else if (mode === 'ask') {
        const answer = await m.confirmDiscard(doc, unique.length > 1);
        if (answer === 'cancel') return false;
        if (answer === 'saveAll') mode = 'saveAll';
        if (answer === 'discardAll') mode = 'discardAll';
      }
    }
    if (m.isOpen(doc)) m.removeDoc(doc);
  }
  return true;
}
