// The model of the Search results panel: up to ten result sets, newest first, with the
// current hit and the row selection. Hits bound to an open document follow its edits.
import type { ChangeDesc } from '@codemirror/state';
import { Observable } from '../../base/events';
import type { Hit } from '../../base/search/hits';

export const MAX_SETS = 10;

/** A UI text by its key, or a text already made. */
export type Note = { key: string; args?: Record<string, unknown> } | { text: string };

export interface ResultFile {
  docId: string | null;
  path: string | null;
  title: string;
  matches: number;
  hits: Hit[];
  collapsed: boolean;
  note?: Note;
}

export interface ResultSet {
  id: number;
  search: string;
  matches: number;
  files: ResultFile[];
  truncated: boolean;
  note?: Note;
  notes?: string[];
  collapsed: boolean;
  running?: boolean;
  stopped?: boolean;
  progress?: { searched: number; current: string };
  searched?: number;
  unlistedFiles?: number;
  title?: string;
}

export type NewSet = Omit<ResultSet, 'id' | 'collapsed'> & { collapsed?: boolean };

/** "set:file:hit", with -1 for the file row's hit and -1:-1 for the header row. */
export const rowId = (set: number, file = -1, hit = -1): string => `${set}:${file}:${hit}`;
export function parseRowId(id: string): { set: number; file: number; hit: number } {
  const [set, file, hit] = id.split(':').map(Number);
  return { set: set!, file: file!, hit: hit! };
}

export class ResultsModel {
  readonly sets = new Observable<readonly ResultSet[]>([]);
  readonly current = new Observable<string | null>(null);
  readonly selection = new Observable<{ rows: ReadonlySet<string>; anchor: string | null }>({
    rows: new Set(),
    anchor: null,
  });
  private nextId = 1;
  private readonly stops = new Map<number, () => void>();

  constructor(private readonly purge: () => boolean) {}

  add(set: NewSet, options: { onStop?: () => void } = {}): ResultSet {
    const added: ResultSet = { ...set, id: this.nextId++, collapsed: set.collapsed ?? false };
    if (options.onStop) this.stops.set(added.id, options.onStop);
    const earlier = this.purge() ? this.sets.get() : [];
    const kept = this.purge() ? [] : this.sets.get().map((s) => (s.collapsed ? s : { ...s, collapsed: true }));
    const all = [added, ...kept];
    const dropped = [...earlier, ...all.slice(MAX_SETS)];
    this.sets.set(all.slice(0, MAX_SETS));
    for (const s of dropped) this.stopSet(s.id);
    this.forgetRows(new Set(dropped.map((s) => s.id)));
    this.current.set(null);
    return added;
  }

  get(id: number): ResultSet | undefined {
    return this.sets.get().find((s) => s.id === id);
  }

  update(id: number, changes: Partial<ResultSet> | ((set: ResultSet) => Partial<ResultSet>)): void {
    this.sets.update((list) =>
      list.map((s) => {
        if (s.id !== id) return s;
        const next = { ...s, ...(typeof changes === 'function' ? changes(s) : changes) };
        if (next.running === false) this.stops.delete(id);
        return next;
      }),
    );
  }

  appendFiles(id: number, files: readonly ResultFile[], changes: Partial<ResultSet> = {}): void {
    this.update(id, (s) => ({ ...changes, files: [...s.files, ...files] }));
  }

  remove(id: number): void {
    this.stopSet(id);
    this.sets.update((list) => list.filter((s) => s.id !== id));
    this.forgetRows(new Set([id]));
    const cur = this.current.get();
    if (cur && parseRowId(cur).set === id) this.current.set(null);
  }

  clear(): void {
    for (const s of this.sets.get()) this.stopSet(s.id);
    this.sets.set([]);
    this.current.set(null);
    this.selection.set({ rows: new Set(), anchor: null });
  }

  stop(id: number): void {
    this.stopSet(id);
  }

  isRunning(id: number): boolean {
    return this.stops.has(id);
  }

  private stopSet(id: number): void {
    const stop = this.stops.get(id);
    this.stops.delete(id);
    stop?.();
  }

  private forgetRows(sets: ReadonlySet<number>): void {
    const { rows, anchor } = this.selection.get();
    const kept = [...rows].filter((r) => !sets.has(parseRowId(r).set));
    if (kept.length === rows.size) return;
    this.selection.set({ rows: new Set(kept), anchor: anchor && !sets.has(parseRowId(anchor).set) ? anchor : null });
  }

  /** Hits bound to the document move through its edits. */
  mapDocument(docId: string, changes: ChangeDesc, lineOf: (pos: number) => { number: number; from: number }): void {
    let touched = false;
    const next = this.sets.get().map((s) => {
      if (!s.files.some((f) => f.docId === docId)) return s;
      touched = true;
      return {
        ...s,
        files: s.files.map((f) => {
          if (f.docId !== docId) return f;
          return {
            ...f,
            hits: f.hits.map((h) => {
              const from = changes.mapPos(h.from, 1);
              const to = Math.max(from, changes.mapPos(h.to, -1));
              const line = lineOf(from);
              return { ...h, from, to, line: line.number, col: from - line.from, len: to - from };
            }),
          };
        }),
      };
    });
    if (touched) this.sets.set(next);
  }

  /** A closed document's entries keep their path. */
  unbindDocument(docId: string): void {
    if (!this.sets.get().some((s) => s.files.some((f) => f.docId === docId))) return;
    this.sets.update((list) =>
      list.map((s) => ({ ...s, files: s.files.map((f) => (f.docId === docId ? { ...f, docId: null } : f)) })),
    );
  }

  /** Binds a file's hits to a newly opened document, recomputed from line, col and len. */
  rebind(
    setId: number,
    fileIndex: number,
    docId: string,
    text: { lines: number; line(n: number): { from: number; to: number }; length: number },
  ): void {
    this.update(setId, (s) => ({
      files: s.files.map((f, i) => {
        if (i !== fileIndex) return f;
        return {
          ...f,
          docId,
          hits: f.hits.map((h) => {
            const line = text.line(Math.min(Math.max(1, h.line), text.lines));
            const from = Math.min(line.from + h.col, line.to);
            return { ...h, from, to: Math.min(from + h.len, text.length) };
          }),
        };
      }),
    }));
  }

  /** Every hit of a set in order, as [file, hit] indexes. */
  hitsOf(id: number): [number, number][] {
    const set = this.get(id);
    if (!set) return [];
    return set.files.flatMap((f, fi) => f.hits.map((_, hi): [number, number] => [fi, hi]));
  }
}
