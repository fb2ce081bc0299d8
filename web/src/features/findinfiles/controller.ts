// Find in Files: folder searches streamed into the results, merged with open documents, and
// Replace in Files with its report.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { matchesPath, parseFileFilters } from '../../base/search/file-filters';
import { groupHits } from '../../base/search/hits';
import { allMatches, replaceChanges } from '../../base/search/matching';
import { compileQuery, type CompiledQuery } from '../../base/search/query';
import { makeReplacer } from '../../services/search/replacer';
import { Observable } from '../../base/events';
import { BackendError } from '../../backend/errors';
import type { FindInFilesEvent, FindSummary, FoundFile, JsonObject } from '../../backend/types';
import type { ResultFile } from '../../services/search/results';
import type { SearchService } from '../../services/search/service';
import { replaceKeepingEndings } from './eol-replace';
import {
  buildRequest,
  comparePaths,
  MAX_SIZE_SETTING,
  OPTIONS_SETTING,
  pathKey,
  readFifOptions,
  type ActionRecord,
  type FifOptions,
} from './options';
import { DOCUMENTS, SEARCH } from '../../services/backend-domains';

export const ROWS = 20_000;
const FLUSH_MS = 100;
const SAVE_DELAY_MS = 500;
const YIELD_MS = 16;

type Summary = FindSummary;
const emptySummary = (cancelled: boolean): Summary => ({
  filesSearched: 0,
  filesMatched: 0,
  matches: 0,
  skipped: 0,
  binary: 0,
  cancelled,
  truncated: false,
  errors: [],
  errorCount: 0,
});

export interface ReplaceProgress {
  phase: 'search' | 'replace';
  searched: number;
  done: number;
  total: number;
  current: string;
}

export class FindInFilesController {
  readonly options: Observable<FifOptions>;
  readonly running = new Observable<boolean>(false);
  readonly replaceProgress = new Observable<ReplaceProgress | null>(null);
  private seq = 0;
  private readonly startKey = Date.now().toString(36);
  private latest: string | null = null;
  private active: { id: string; setId: number } | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private replaceCancel: (() => void) | null = null;

  constructor(
    private readonly app: App,
    private readonly service: SearchService,
  ) {
    this.options = new Observable(readFifOptions(app.settings.get(OPTIONS_SETTING)));
  }

  private t(key: string, args?: Record<string, unknown>): string {
    return this.app.t(`findinfiles:${key}`, args);
  }

  setOptions(changes: Partial<FifOptions>): void {
    this.options.set({ ...this.options.get(), ...changes });
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.saveOptions(), SAVE_DELAY_MS);
  }

  saveOptions(): void {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    this.app.settings.set(OPTIONS_SETTING, { ...this.options.get() });
  }

  private nextId(prefix: string): string {
    return `fif-${prefix}${this.startKey}-${++this.seq}`;
  }

  private request(a: ActionRecord, maxHits: number): JsonObject {
    return buildRequest(a, this.app.settings.get(MAX_SIZE_SETTING), maxHits, this.app.docs.openOptions());
  }

  stop(): void {
    if (this.active)
      void this.app
        .service(SEARCH)
        .cancelFindInFiles(this.active.id)
        .catch(() => undefined);
  }

  /** Open documents by path key, rebuilt on each search (documents open, close and get paths between them). */
  private openDocs(): Map<string, Document> {
    const map = new Map<string, Document>();
    for (const doc of this.app.docs.all()) if (doc.path) map.set(pathKey(doc.path, this.app.os), doc);
    return map;
  }

  private reportError(error: unknown, a: ActionRecord): void {
    const e = error instanceof BackendError ? error : null;
    const message = error instanceof Error ? error.message : String(error);
    let text: string;
    if (e?.code === 'notFound') text = this.t('status.noFolder', { dir: a.directory });
    else if (e?.code === 'invalidInput' && a.mode === 'regex' && !e.path)
      text = this.app.t('search:status.invalidRegex', { message });
    else if (e?.code === 'invalidInput' && e.path) text = this.t('status.notFolder', { dir: a.directory });
    else text = this.t('status.failed', { message });
    this.service.report(text, 'error');
  }

  private validate(a: ActionRecord): boolean {
    if (a.search === '') {
      this.service.report(this.app.t('search:status.empty'), 'warning');
      return false;
    }
    if (a.directory.trim() === '') {
      this.service.report(this.t('status.noDirectory'), 'warning');
      return false;
    }
    return true;
  }

  /** An open document's buffer searched again, its hits limited to the rows left. */
  private bufferFile(
    doc: Document,
    query: CompiledQuery,
    rows: number,
  ): { file: ResultFile; truncated: boolean } | null {
    const found = allMatches(doc.state.doc, query);
    if (found.length === 0) return null;
    const grouped = groupHits(doc.state.doc, found, rows);
    return {
      file: {
        docId: doc.id,
        path: doc.path,
        title: doc.path ?? '',
        matches: grouped.matches,
        hits: grouped.hits,
        collapsed: false,
      },
      truncated: grouped.truncated,
    };
  }

  private docPasses(doc: Document, a: ActionRecord): boolean {
    if (!doc.path) return false;
    const linux = this.app.os === 'linux';
    return matchesPath(doc.path.replace(/\\/g, '/'), {
      directory: a.directory.replace(/\\/g, '/'),
      filters: parseFileFilters(a.filters),
      inSubfolders: a.inSubfolders,
      inHiddenFolders: a.inHiddenFolders,
      caseInsensitive: !linux,
    });
  }

  private notes(s: Summary): string[] {
    const notes: string[] = [];
    if (s.skipped > 0)
      notes.push(this.t('note.tooLarge', { count: s.skipped, mb: this.app.settings.get(MAX_SIZE_SETTING) ?? 100 }));
    if (s.binary > 0) notes.push(this.t('note.binary', { count: s.binary }));
    if (s.errorCount > 0)
      notes.push(
        this.t('note.errors', {
          count: s.errorCount,
          path: s.errors[0]?.path ?? '',
          message: s.errors[0]?.message ?? '',
        }),
      );
    return notes;
  }

  async findAll(a: ActionRecord): Promise<boolean> {
    if (!this.validate(a)) return false;
    this.saveOptions();
    this.stop();
    const id = this.nextId('');
    this.latest = id;
    const results = this.service.results;
    const set = results.add(
      {
        search: a.search,
        matches: 0,
        files: [],
        truncated: false,
        searched: 0,
        running: true,
        progress: { searched: 0, current: a.directory },
      },
      {
        onStop: () =>
          void this.app
            .service(SEARCH)
            .cancelFindInFiles(id)
            .catch(() => undefined),
      },
    );
    this.app.panels.open('search.results');
    this.service.report(this.t('status.searching', { dir: a.directory }), 'info');
    const compiled = compileQuery({
      search: a.search,
      mode: a.mode,
      matchCase: a.matchCase,
      wholeWord: a.wholeWord,
      dotAll: a.dotAll,
    });
    const query = compiled.ok ? compiled.query : null;
    const docs = this.openDocs();
    const reported = new Set<string>();

    // The accumulator.
    let pending: ResultFile[] = [];
    let matches = 0;
    let files = 0;
    let unlisted = 0;
    let rowsLeft = ROWS;
    let truncated = false;
    let streamed = 0;
    let progress: { searched: number; current: string } | null = null;
    let summary: Summary | null = null;
    let lastFlush = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const accept = (file: ResultFile) => {
      matches += file.matches;
      files += 1;
      if (file.hits.length > rowsLeft) {
        file = { ...file, hits: file.hits.slice(0, rowsLeft) };
        truncated = true;
      }
      if (file.hits.length > 0) {
        rowsLeft -= file.hits.length;
        pending.push(file);
      } else {
        unlisted += 1;
        truncated = true;
      }
    };
    const flush = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      lastFlush = Date.now();
      const out = pending;
      pending = [];
      const searched = Math.max(progress?.searched ?? 0, streamed);
      const changes = {
        matches,
        unlistedFiles: unlisted,
        truncated,
        ...(progress || streamed
          ? { progress: { searched, current: progress?.current ?? a.directory }, searched }
          : {}),
      };
      results.appendFiles(set.id, out, changes);
    };
    const schedule = () => {
      if (timer) return;
      timer = setTimeout(flush, Math.max(0, lastFlush + FLUSH_MS - Date.now()));
    };
    const toResult = (f: FoundFile): ResultFile | null => {
      reported.add(pathKey(f.path, this.app.os));
      const doc = docs.get(pathKey(f.path, this.app.os));
      const hits = f.hits.map((h) => ({ ...h, from: 0, to: 0 }));
      if (!doc) return { docId: null, path: f.path, title: f.path, matches: f.matches, hits, collapsed: false };
      if (doc.paged) return { docId: doc.id, path: f.path, title: f.path, matches: f.matches, hits, collapsed: false };
      if (doc.hasUnsavedEdits()) {
        if (!query) return null;
        const own = this.bufferFile(doc, query, rowsLeft);
        if (own?.truncated) truncated = true;
        return own?.file ?? null;
      }
      const text = doc.state.doc;
      return {
        docId: doc.id,
        path: f.path,
        title: f.path,
        matches: f.matches,
        hits: hits.map((h) => {
          const line = text.line(Math.min(Math.max(1, h.line), text.lines));
          const from = Math.min(line.from + h.col, line.to);
          return { ...h, from, to: Math.min(from + h.len, text.length) };
        }),
        collapsed: false,
      };
    };
    const onEvent = (event: FindInFilesEvent) => {
      if (event.type === 'files') {
        const list = event.files ?? [];
        streamed += list.length;
        for (const f of list) {
          const r = toResult(f);
          if (r) accept(r);
        }
        schedule();
      } else if (event.type === 'progress') {
        progress = { searched: Number(event.searched) || 0, current: String(event.current ?? '') };
        schedule();
      } else if (event.type === 'done') {
        const { type: _type, ...rest } = event;
        summary = rest;
        flush();
      }
    };

    this.active = { id, setId: set.id };
    this.running.set(true);
    try {
      await this.app.service(SEARCH).findInFiles(id, this.request(a, ROWS), onEvent);
    } catch (error) {
      if (timer) clearTimeout(timer);
      results.remove(set.id);
      if (this.latest === id) this.reportError(error, a);
      return false;
    } finally {
      if (this.active?.id === id) {
        this.active = null;
        this.running.set(false);
      }
    }
    const done: Summary = summary ?? emptySummary(true);
    const extra: ResultFile[] = [];
    if (!done.cancelled && query) {
      for (const doc of this.app.docs.ordered()) {
        if (
          doc.paged ||
          !doc.hasUnsavedEdits() ||
          !doc.path ||
          reported.has(pathKey(doc.path, this.app.os)) ||
          !this.docPasses(doc, a)
        )
          continue;
        const own = this.bufferFile(doc, query, rowsLeft);
        if (own) {
          if (own.truncated) truncated = true;
          extra.push(own.file);
        }
      }
    }
    // Finish.
    if (timer) clearTimeout(timer);
    for (const f of extra) accept(f);
    const current = results.current.get();
    const before = results.get(set.id);
    const curFile =
      current && before && Number(current.split(':')[0]) === set.id
        ? before.files[Number(current.split(':')[1])]
        : undefined;
    const all = [...(before?.files ?? []), ...pending].sort((x, y) => comparePaths(x.path ?? '', y.path ?? ''));
    pending = [];
    const notes = this.notes(done);
    results.update(set.id, {
      matches,
      files: all,
      unlistedFiles: unlisted,
      searched: done.filesSearched,
      truncated: truncated || done.truncated,
      running: false,
      progress: undefined,
      stopped: done.cancelled,
      ...(notes.length ? { notes } : {}),
    });
    if (curFile && current) {
      const [, , hit] = current.split(':');
      results.current.set(`${set.id}:${all.indexOf(curFile)}:${hit}`);
    }
    if (this.latest === id) {
      if (!done.cancelled && this.app.settings.get('search.keepOpenAfterFindAll') === false) this.service.close();
      const hits = this.app.t('search:results.hits', { count: matches });
      const fileText = this.app.t('search:results.files', { count: files });
      const key = done.cancelled ? 'status.stopped' : 'status.found';
      this.service.report(
        this.t(key, { hits, files: fileText, searched: done.filesSearched }),
        matches > 0 ? 'info' : 'warning',
      );
    }
    return true;
  }

  cancelReplace(): void {
    this.replaceCancel?.();
  }

  async replaceInFiles(a: ActionRecord): Promise<boolean> {
    if (!this.validate(a)) return false;
    const compiled = compileQuery({
      search: a.search,
      mode: a.mode,
      matchCase: a.matchCase,
      wholeWord: a.wholeWord,
      dotAll: a.dotAll,
    });
    if (!compiled.ok) {
      if (compiled.reason === 'empty') this.service.report(this.app.t('search:status.empty'), 'warning');
      else this.service.report(this.app.t('search:status.invalidRegex', { message: compiled.message }), 'error');
      return false;
    }
    this.saveOptions();
    const query = compiled.query;
    const replacer = makeReplacer({ replace: a.replace, mode: a.mode });
    const id = this.nextId('r');
    let cancelled = false;
    this.replaceCancel = () => {
      cancelled = true;
      void this.app
        .service(SEARCH)
        .cancelFindInFiles(id)
        .catch(() => undefined);
    };
    const progress: ReplaceProgress = { phase: 'search', searched: 0, done: 0, total: 0, current: a.directory };
    this.replaceProgress.set({ ...progress });
    const paths = new Map<string, string>();
    let summary: Summary | null = null;
    try {
      await this.app.service(SEARCH).findInFiles(id, this.request(a, 0), (event) => {
        if (event.type === 'files') for (const f of event.files) paths.set(pathKey(f.path, this.app.os), f.path);
        else if (event.type === 'progress')
          this.replaceProgress.set({
            ...progress,
            searched: Number(event.searched) || 0,
            current: String(event.current ?? ''),
          });
        else if (event.type === 'done') summary = event;
      });
    } catch (error) {
      this.replaceProgress.set(null);
      this.replaceCancel = null;
      this.reportError(error, a);
      return false;
    }
    const done: Summary = summary ?? emptySummary(true);
    if (done.cancelled) cancelled = true;
    const stats = {
      occurrences: 0,
      files: 0,
      inEditor: 0,
      readOnly: [] as string[],
      failures: [] as { path: string; message: string }[],
    };
    if (!cancelled) {
      for (const doc of this.app.docs.ordered()) {
        if (
          !doc.paged &&
          doc.hasUnsavedEdits() &&
          doc.path &&
          this.docPasses(doc, a) &&
          allMatches(doc.state.doc, query).length > 0
        )
          paths.set(pathKey(doc.path, this.app.os), doc.path);
      }
      const list = [...paths.values()].sort(comparePaths);
      const docs = this.openDocs();
      progress.phase = 'replace';
      progress.total = list.length;
      let slice = performance.now();
      for (const path of list) {
        if (performance.now() - slice >= YIELD_MS) {
          await new Promise((ok) => setTimeout(ok, 0));
          slice = performance.now();
        }
        if (cancelled) break;
        this.replaceProgress.set({ ...progress, current: path });
        await this.replaceOne(path, docs.get(pathKey(path, this.app.os)) ?? null, query, replacer, stats);
        progress.done++;
      }
      if (!cancelled) progress.done = progress.total;
    }
    this.replaceProgress.set(null);
    this.replaceCancel = null;
    this.reportReplace(a, stats, done, cancelled);
    return true;
  }

  private async replaceOne(
    path: string,
    doc: Document | null,
    query: CompiledQuery,
    replacer: ReturnType<typeof makeReplacer>,
    stats: {
      occurrences: number;
      files: number;
      inEditor: number;
      readOnly: string[];
      failures: { path: string; message: string }[];
    },
  ): Promise<void> {
    if (doc && !doc.paged) {
      if (doc.isReadOnly()) {
        stats.readOnly.push(path);
        return;
      }
      const { changes, count } = replaceChanges(doc.state.doc, query, replacer);
      if (changes.length) doc.dispatch({ changes, userEvent: 'input.replace.all' });
      if (count > 0) {
        stats.occurrences += count;
        stats.files += 1;
        stats.inEditor += 1;
      }
      return;
    }
    const documents = this.app.service(DOCUMENTS);
    try {
      const opened = await documents.openFile(path, { ...this.app.docs.openOptions(), preserveMixedEol: true });
      if (opened.stat.readonly) {
        stats.readOnly.push(path);
        return;
      }
      if (opened.meta.binary) return;
      if (opened.meta.lossy) {
        stats.failures.push({ path, message: this.t('replace.lossy', { encoding: opened.meta.encoding }) });
        return;
      }
      const r = replaceKeepingEndings(opened.text, opened.meta.eol, opened.meta.eolPreserved, query, replacer);
      if (r.changed) {
        // Another program may have changed the file since it was read: leave it alone then.
        const now = await documents.stat(path);
        if (!now || now.size !== opened.stat.size || now.mtimeMs !== opened.stat.mtimeMs) {
          stats.failures.push({ path, message: this.t('replace.changedOnDisk') });
          return;
        }
        const saved = await documents.saveFile(path, r.text, {
          encoding: opened.meta.encoding,
          bom: opened.meta.bom,
          eol: opened.meta.eol,
          preserveEol: true,
          replaceUnmappable: false,
        });
        if (saved.kind === 'unmappable') {
          stats.failures.push({
            path,
            message: this.t('replace.unmappable', { encoding: opened.meta.encoding, ch: saved.unmappable.ch }),
          });
          return;
        }
      }
      if (r.count > 0) {
        stats.occurrences += r.count;
        stats.files += 1;
      }
    } catch (error) {
      const code = error instanceof BackendError ? error.code : null;
      if (code === 'permissionDenied') {
        stats.readOnly.push(path);
        return;
      }
      const raw = error instanceof Error ? error.message : String(error);
      const key = `common:errors.${code}`;
      const text = code ? this.app.t(key, { path }) : key;
      const message = text === key ? raw : text;
      stats.failures.push({ path, message });
    }
  }

  private reportReplace(
    a: ActionRecord,
    stats: {
      occurrences: number;
      files: number;
      inEditor: number;
      readOnly: string[];
      failures: { path: string; message: string }[];
    },
    done: Summary,
    cancelled: boolean,
  ): void {
    const parts = [
      this.t('replace.done', {
        occurrences: this.app.t('search:status.occurrences', { count: stats.occurrences }),
        files: this.app.t('search:results.files', { count: stats.files }),
      }),
    ];
    if (stats.inEditor) parts.push(this.t('replace.inEditor', { count: stats.inEditor }));
    if (stats.readOnly.length) parts.push(this.t('replace.readOnly', { count: stats.readOnly.length }));
    if (stats.failures.length) parts.push(this.t('replace.failed', { count: stats.failures.length }));
    parts.push(...this.notes(done));
    if (cancelled) parts.push(this.t('replace.cancelled'));
    const kind =
      stats.failures.length || done.errorCount
        ? 'error'
        : done.skipped || done.binary || stats.readOnly.length
          ? 'warning'
          : stats.occurrences
            ? 'success'
            : 'warning';
    const text = parts.join(' ');
    if (this.service.isOpen()) this.service.report(text, kind);
    this.app.notifications.show({ kind, message: text, timeout: kind === 'error' ? 0 : 5000 });
    const unchanged = stats.failures.length + stats.readOnly.length + done.skipped + done.errorCount;
    if (unchanged > 0) {
      const files: ResultFile[] = [
        ...stats.failures.map((f) => ({
          docId: null,
          path: f.path,
          title: f.path,
          matches: 0,
          hits: [],
          collapsed: false,
          note: { text: f.message },
        })),
        ...stats.readOnly.map((p) => ({
          docId: null,
          path: p,
          title: p,
          matches: 0,
          hits: [],
          collapsed: false,
          note: { text: this.t('replace.readOnlyNote') },
        })),
        ...done.errors
          .filter((e) => e.path)
          .map((e) => ({
            docId: null,
            path: e.path,
            title: e.path,
            matches: 0,
            hits: [],
            collapsed: false,
            note: { text: this.t('replace.unreadable', { message: e.message }) },
          })),
      ].sort((x, y) => comparePaths(x.path, y.path));
      this.service.results.add({
        search: a.search,
        matches: 0,
        files,
        truncated: false,
        title: this.t('replace.notChangedTitle', { text: a.search, count: unchanged }),
      });
      this.app.panels.open('search.results');
    }
  }
}
