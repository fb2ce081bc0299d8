// The large-file commands of the browser preview: a line index built on timers in slices with
// progress, line reads, searches and counts that yield, and refreshes that tell an append from a
// rewrite by the last 64 bytes.
import { yieldToLoop } from '../../base/yield';
import { BackendError, cancelled } from '../errors';
import type * as T from '../types';
import { bomLength, countEols, decodeWith, detect, resolveEncoding } from './codec';
import type { MemFs } from './memfs';
import { normalizePath } from './memfs';

const SLICE_CHARS = 65_536;
const SAMPLE_BYTES = 65_536;
const YIELD_LINES = 2_000;
const TAIL_BYTES = 64;
const MAX_LINES_PER_READ = 10_000;
const MAX_TOTAL = 16_777_216;

interface Entry {
  id: number;
  path: string;
  bytes: Uint8Array;
  dataStart: number;
  encoding: string;
  text: string;
  /** Where each line found so far starts, in UTF-16 units of the text. */
  starts: number[];
  indexed: number;
  done: boolean;
  generation: number;
  seq: number;
  closed: boolean;
  onProgress: (progress: T.LargeFileProgress) => void;
  timer: ReturnType<typeof setTimeout> | null;
}

export interface LargeFileHandleRecord {
  id: number;
  path: string;
  closed: boolean;
}

const scanCancelled = () => cancelled('search cancelled');

interface Query {
  query: string;
  regex: boolean;
  matchCase: boolean;
  wholeWord: boolean;
  fromLine: number;
  fromColumn: number;
  backwards: boolean;
}

function readQuery(json: T.JsonObject): Query {
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
  return {
    query: typeof json.query === 'string' ? json.query : '',
    regex: json.mode === 'regex',
    matchCase: json.matchCase === true,
    wholeWord: json.wholeWord === true && json.mode !== 'regex',
    fromLine: num(json.fromLine),
    fromColumn: num(json.fromColumn),
    backwards: json.backwards === true,
  };
}

function compile(q: Query): RegExp {
  if (q.query === '') throw new BackendError('invalidInput', 'empty search');
  const source = q.regex ? q.query : q.query.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
  try {
    return new RegExp(source, `gmu${q.matchCase ? '' : 'i'}`);
  } catch (error) {
    throw new BackendError('invalidInput', `invalid regular expression: ${(error as Error).message}`);
  }
}

const WORD = /[\p{L}\p{N}_]/u;

function isWholeWord(line: string, from: number, to: number): boolean {
  const before =
    from > 0 ? String.fromCodePoint(line.codePointAt(from - 1 - (isLowSurrogate(line, from - 1) ? 1 : 0))!) : '';
  const after = to < line.length ? String.fromCodePoint(line.codePointAt(to)!) : '';
  return !(before && WORD.test(before)) && !(after && WORD.test(after));
}

function isLowSurrogate(text: string, at: number): boolean {
  const c = text.charCodeAt(at);
  return at > 0 && c >= 0xdc00 && c <= 0xdfff;
}

/** Every match of the line at or after `from`, in order. */
function* matchesIn(
  re: RegExp,
  line: string,
  from: number,
  wholeWord: boolean,
): Generator<{ column: number; length: number }> {
  re.lastIndex = from;
  while (re.lastIndex <= line.length) {
    const m = re.exec(line);
    if (!m) return;
    const column = m.index;
    const length = m[0].length;
    re.lastIndex = length === 0 ? column + 1 : column + length;
    if (wholeWord && !isWholeWord(line, column, column + length)) {
      re.lastIndex = column + 1;
      continue;
    }
    yield { column, length };
  }
}

export class MemoryLargeFiles {
  private readonly entries = new Map<number, Entry>();
  private readonly records: LargeFileHandleRecord[] = [];
  private nextId = 0;
  /** Test hook: indexers stop once they have this many line starts; null runs them freely. */
  private holdAt: number | null = null;

  constructor(private readonly fs: MemFs) {}

  /**
   * Test hook: holds the indexers after their current slice until released, or, given `fromLines`,
   * after the slice that takes an index to that many lines, so a test sees indexing part-way
   * whatever the speed of the machine.
   */
  holdIndexing(hold: boolean, fromLines = 0): void {
    this.holdAt = hold ? fromLines : null;
    for (const entry of this.entries.values()) this.schedule(entry);
  }

  handles(): LargeFileHandleRecord[] {
    return this.records.map((r) => ({ ...r }));
  }

  async open(
    path: string,
    options: T.JsonObject,
    onProgress: (progress: T.LargeFileProgress) => void,
  ): Promise<T.LargeFileInfo> {
    const id = ++this.nextId;
    const p = normalizePath(path);
    const file = this.fs.files.get(p);
    if (!file) {
      if (this.fs.isFolder(p)) throw new BackendError('isDirectory', 'path is a directory', path);
      throw new BackendError('notFound', `No such file: ${path}`, path);
    }
    const sample = file.bytes.subarray(0, SAMPLE_BYTES);
    let encoding: string;
    let dataStart: number;
    let detectedBy: string;
    if (typeof options.encoding === 'string' && options.encoding !== '') {
      const resolved = resolveEncoding(options.encoding);
      if (resolved === null) throw new BackendError('unsupportedEncoding', `unsupported encoding: ${options.encoding}`);
      encoding = resolved;
      dataStart = bomLength(sample, resolved);
      detectedBy = 'override';
    } else {
      const found = detect(sample, (options.detect ?? {}) as T.OpenOptions['detect']);
      encoding = found.encoding;
      dataStart = found.bom;
      detectedBy = found.source;
    }
    const { crlf, lf, cr } = countEols(decodeWith(encoding, sample.subarray(dataStart)).text);
    const eol = crlf + lf + cr === 0 ? 'lf' : crlf >= lf && crlf >= cr ? 'crlf' : lf < cr ? 'cr' : 'lf';
    const entry: Entry = {
      id,
      path,
      bytes: file.bytes,
      dataStart,
      encoding,
      text: decodeWith(encoding, file.bytes.subarray(dataStart)).text,
      starts: [0],
      indexed: 0,
      done: false,
      generation: 0,
      seq: 0,
      closed: false,
      onProgress,
      timer: null,
    };
    this.entries.set(id, entry);
    this.records.push({ id, path, closed: false });
    this.schedule(entry);
    const stat = this.fs.stat(p)!;
    return {
      id,
      path,
      size: file.bytes.length,
      encoding,
      bom: dataStart > 0,
      eol,
      detectedBy,
      binary: detectedBy === 'binary',
      stat: { size: stat.size, mtimeMs: stat.mtimeMs, readonly: stat.readonly },
    };
  }

  private get(id: number): Entry {
    const entry = this.entries.get(id);
    if (!entry) throw new BackendError('invalidInput', `no open large file with handle ${id}`);
    return entry;
  }

  private snapshot(entry: Entry): T.LargeFileProgress {
    const size = entry.bytes.length;
    const body = size - entry.dataStart;
    const bytes = entry.done
      ? size
      : entry.dataStart + Math.round((entry.indexed / Math.max(1, entry.text.length)) * body);
    entry.seq += 1;
    return { lines: entry.starts.length, bytes, size, done: entry.done, generation: entry.generation, seq: entry.seq };
  }

  private schedule(entry: Entry): void {
    if (entry.timer !== null || entry.done || entry.closed) return;
    if (this.holdAt !== null && entry.starts.length >= this.holdAt) return;
    entry.timer = setTimeout(() => {
      entry.timer = null;
      this.indexSlice(entry);
    }, 0);
  }

  private indexSlice(entry: Entry): void {
    if (entry.closed) return;
    const { text, starts } = entry;
    const end = Math.min(text.length, entry.indexed + SLICE_CHARS);
    let i = entry.indexed;
    for (; i < end; i++) {
      const c = text.charCodeAt(i);
      if (c === 10) starts.push(i + 1);
      else if (c === 13) {
        if (text.charCodeAt(i + 1) === 10) i++;
        starts.push(i + 1);
      }
    }
    entry.indexed = i;
    if (entry.indexed >= text.length) entry.done = true;
    entry.onProgress(this.snapshot(entry));
    this.schedule(entry);
  }

  /** Readable lines: the last line counts only once the index is complete. */
  private readable(entry: Entry): number {
    return entry.done ? entry.starts.length : entry.starts.length - 1;
  }

  /** The text of an indexed line, without its break. */
  private lineText(entry: Entry, line: number): string {
    const { text, starts } = entry;
    const from = starts[line]!;
    if (line + 1 >= starts.length) return text.slice(from);
    let to = starts[line + 1]!;
    if (text.charCodeAt(to - 1) === 10) to--;
    if (text.charCodeAt(to - 1) === 13) to--;
    return text.slice(from, to);
  }

  async readLines(
    id: number,
    start: number,
    count: number,
    maxChars: number,
    maxTotal?: number,
  ): Promise<T.LargeFileLines> {
    const entry = this.get(id);
    const end = Math.min(start + Math.min(count, MAX_LINES_PER_READ), this.readable(entry));
    const progress = this.snapshot(entry);
    const cut = Math.max(1, Math.floor(maxChars));
    const budget = Math.min(maxTotal ?? MAX_TOTAL, MAX_TOTAL);
    const lines: T.LargeFileLine[] = [];
    let total = 0;
    for (let line = start; line < end && (lines.length === 0 || total < budget); line++) {
      const whole = this.lineText(entry, line);
      let at = Math.min(cut, whole.length);
      if (at < whole.length && isLowSurrogate(whole, at)) at--;
      const text = whole.slice(0, at);
      lines.push({ text, more: whole.length - at, moreApprox: false });
      total += text.length;
    }
    return { start, lines, progress };
  }

  /** The last lines, found from the end of the text whatever the index reached. */
  async readTail(id: number, count: number, maxChars: number): Promise<T.LargeFileTail> {
    const entry = this.get(id);
    const progress = this.snapshot(entry);
    const { text } = entry;
    const cut = Math.max(1, Math.floor(maxChars));
    const want = Math.min(Math.max(0, Math.floor(count)), MAX_LINES_PER_READ);
    const lines: T.LargeFileLine[] = [];
    let end = text.length;
    while (lines.length < want) {
      let at = end - 1;
      while (at >= 0 && text.charCodeAt(at) !== 10 && text.charCodeAt(at) !== 13) at--;
      const whole = text.slice(at + 1, end);
      let take = Math.min(cut, whole.length);
      if (take < whole.length && isLowSurrogate(whole, take)) take--;
      lines.push({ text: whole.slice(0, take), more: whole.length - take, moreApprox: false });
      if (at < 0) break;
      end = at > 0 && text.charCodeAt(at) === 10 && text.charCodeAt(at - 1) === 13 ? at - 1 : at;
    }
    lines.reverse();
    let total = 1;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) total++;
    }
    return { start: entry.done ? total - lines.length : null, lines, progress };
  }

  async search(
    id: number,
    json: T.JsonObject,
    options: T.ProgressOptions<T.LargeFileScanProgress>,
  ): Promise<T.LargeFileMatch | null> {
    if (options.signal?.aborted) throw scanCancelled();
    const entry = this.get(id);
    const q = readQuery(json);
    const re = compile(q);
    const readable = Math.max(1, this.readable(entry));
    const first = Math.min(q.fromLine, readable - 1);
    const stopIfCancelled = () => {
      if (options.signal?.aborted || entry.closed) throw scanCancelled();
    };
    if (q.backwards) {
      const column = q.fromLine >= readable ? Infinity : q.fromColumn;
      const total = entry.starts[first]! + 1;
      for (let line = first; line >= 0; line--) {
        if ((first - line) % YIELD_LINES === 0 && line < first) {
          await yieldToLoop();
          stopIfCancelled();
          options.onProgress?.({ bytes: total - entry.starts[line]!, total, count: 0, done: false });
        }
        let found: { column: number; length: number } | null = null;
        for (const m of matchesIn(re, this.lineText(entry, line), 0, q.wholeWord)) {
          if (line === first && m.column >= column) break;
          found = m;
        }
        if (found) return { line, column: found.column, length: found.length };
      }
      return null;
    }
    const from = entry.starts[first]!;
    const total = entry.text.length - from;
    let found: T.JsonObject | null = null;
    await this.walkLines(
      entry,
      first,
      (at) => {
        stopIfCancelled();
        options.onProgress?.({ bytes: at - from, total, count: 0, done: false });
      },
      (line, text) => {
        for (const m of matchesIn(re, text, line === first ? q.fromColumn : 0, q.wholeWord)) {
          found = { line, column: m.column, length: m.length };
          return true;
        }
        return false;
      },
    );
    return found;
  }

  async count(id: number, json: T.JsonObject, options: T.ProgressOptions<T.LargeFileScanProgress>): Promise<number> {
    if (options.signal?.aborted) throw scanCancelled();
    const entry = this.get(id);
    const q = readQuery(json);
    const re = compile(q);
    const total = entry.text.length;
    let count = 0;
    await this.walkLines(
      entry,
      0,
      (at) => {
        if (options.signal?.aborted || entry.closed) throw scanCancelled();
        options.onProgress?.({ bytes: at, total, count, done: false });
      },
      (_line, text) => {
        for (const _ of matchesIn(re, text, 0, q.wholeWord)) count++;
        return false;
      },
    );
    options.onProgress?.({ bytes: total, total, count, done: true });
    return count;
  }

  /**
   * Visits the lines from `first` to the end of the text, also those the index has not reached;
   * every 2,000 lines it yields and then calls `paused` with the offset reached (which may throw
   * to stop); a visitor answering true stops the walk.
   */
  private async walkLines(
    entry: Entry,
    first: number,
    paused: (at: number) => void,
    visit: (line: number, text: string) => boolean,
  ): Promise<void> {
    const { text } = entry;
    const breaks = /\r\n|\r|\n/g;
    let at = entry.starts[first]!;
    for (let line = first; ; line++) {
      if ((line - first) % YIELD_LINES === 0 && line > first) {
        await yieldToLoop();
        paused(at);
      }
      breaks.lastIndex = at;
      const m = breaks.exec(text);
      const end = m ? m.index : text.length;
      if (visit(line, text.slice(at, end))) return;
      if (!m) return;
      at = end + m[0].length;
    }
  }

  async refresh(id: number): Promise<T.LargeFileProgress> {
    const entry = this.get(id);
    const file = this.fs.files.get(normalizePath(entry.path));
    if (!file) throw new BackendError('notFound', `No such file: ${entry.path}`, entry.path);
    const old = entry.bytes;
    const next = file.bytes;
    if (next === old) return this.snapshot(entry);
    const tail = Math.max(entry.dataStart, old.length - TAIL_BYTES);
    let appended = next.length >= old.length;
    for (let i = tail; appended && i < old.length; i++) appended = next[i] === old[i];
    const oldLength = entry.text.length;
    entry.bytes = next;
    entry.text = decodeWith(entry.encoding, next.subarray(entry.dataStart)).text;
    if (appended) {
      // A CR that ended the old text and the LF that now follows it are one break.
      const last = entry.starts.length - 1;
      if (
        entry.starts[last] === oldLength &&
        entry.text.charCodeAt(oldLength - 1) === 13 &&
        entry.text.charCodeAt(oldLength) === 10
      ) {
        entry.starts[last] = oldLength + 1;
        entry.indexed = Math.max(entry.indexed, oldLength + 1);
      }
      entry.done = entry.indexed >= entry.text.length;
    } else {
      entry.generation += 1;
      entry.starts = [0];
      entry.indexed = 0;
      entry.done = entry.text.length === 0;
    }
    this.schedule(entry);
    return this.snapshot(entry);
  }

  close(id: number): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    entry.closed = true;
    if (entry.timer !== null) clearTimeout(entry.timer);
    this.entries.delete(id);
    const record = this.records.find((r) => r.id === id);
    if (record) record.closed = true;
  }
}
