// Find in files over the simulated file system: the same request, events and summary as the
// desktop back end, matched with the page's own engine.
import { Text } from '@codemirror/state';
import { BackendError } from '../errors';
import type * as T from '../types';
import { matchesPath, parseFileFilters } from '../../base/search/file-filters';
import { groupHits } from '../../base/search/hits';
import { allMatches } from '../../base/search/matching';
import { compileQuery, type SearchMode } from '../../base/search/query';
import { decodeDocument } from './codec';
import { isInside, normalizePath, type MemFs } from './memfs';
import { gitignoreRules, ignored } from './walk';

const FILES_PER_EVENT = 256;
const FILES_EVERY_MS = 50;
const PROGRESS_EVERY_MS = 100;
const YIELD_EVERY_MS = 12;
const MAX_ERRORS = 100;
const DEFAULT_MAX_SIZE = 104_857_600;
const DEFAULT_MAX_HITS = 20_000;

export interface FindControl {
  cancelled: boolean;
}

const str = (v: unknown, fallback = '') => (typeof v === 'string' ? v : fallback);
const bool = (v: unknown, fallback: boolean) => (typeof v === 'boolean' ? v : fallback);
const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : fallback);

export async function findInMemFs(
  fs: MemFs,
  request: T.JsonObject,
  onEvent: (event: T.FindInFilesEvent) => void,
  control: FindControl,
): Promise<T.FindSummary> {
  const directory = str(request.directory).trim();
  if (!directory) throw new BackendError('invalidInput', 'no folder to search in');
  const root = normalizePath(directory);
  if (fs.isFile(root)) throw new BackendError('invalidInput', 'not a folder', directory);
  if (!fs.isFolder(root)) throw new BackendError('notFound', `No such folder: ${directory}`, directory);
  const mode = (['normal', 'extended', 'regex'].includes(str(request.mode)) ? request.mode : 'normal') as SearchMode;
  const compiled = compileQuery({
    search: str(request.search),
    mode,
    matchCase: bool(request.matchCase, false),
    wholeWord: bool(request.wholeWord, false),
    dotAll: bool(request.dotMatchesNewline, false),
  });
  if (!compiled.ok)
    throw new BackendError('invalidInput', compiled.reason === 'empty' ? 'the search text is empty' : compiled.message);
  const query = compiled.query;
  const scope = {
    directory: root,
    filters: parseFileFilters(str(request.filters)),
    inSubfolders: bool(request.inSubfolders, true),
    inHiddenFolders: bool(request.inHiddenFolders, false),
    caseInsensitive: false,
  };
  // As the back end's search walks: ignore files of git only, no ".ignore".
  const rules = bool(request.respectGitignore, false) ? gitignoreRules(fs, root, false) : null;
  const maxSize = num(request.maxFileSize, DEFAULT_MAX_SIZE);
  let budget = num(request.maxHits, DEFAULT_MAX_HITS);
  const detect =
    request.detect && typeof request.detect === 'object' ? (request.detect as T.OpenOptions['detect']) : undefined;

  const summary = {
    filesSearched: 0,
    filesMatched: 0,
    matches: 0,
    skipped: 0,
    binary: 0,
    cancelled: false,
    truncated: false,
    errors: [] as T.FindSummary['errors'],
    errorCount: 0,
  };
  let pending: T.FoundFile[] = [];
  let lastFiles = Date.now();
  let lastProgress = 0;
  let lastYield = Date.now();
  const flush = () => {
    if (pending.length === 0) return;
    onEvent({ type: 'files', files: pending });
    pending = [];
    lastFiles = Date.now();
  };

  const paths = [...fs.files.keys()].filter((p) => isInside(p, root)).sort();
  for (const path of paths) {
    if (control.cancelled) break;
    if (Date.now() - lastYield >= YIELD_EVERY_MS) {
      await new Promise((ok) => setTimeout(ok, 0));
      lastYield = Date.now();
      if (control.cancelled) break;
    }
    if (!matchesPath(path, scope) || (rules !== null && ignored(rules, path))) continue;
    const file = fs.files.get(path)!;
    if (file.bytes.length > maxSize) {
      summary.skipped++;
      continue;
    }
    let text: string;
    let encoding: string;
    try {
      const decoded = decodeDocument(file.bytes, detect ? { detect } : {});
      if (decoded.meta.binary) {
        summary.binary++;
        continue;
      }
      text = decoded.text.replace(/\r\n?/g, '\n');
      encoding = decoded.meta.encoding;
    } catch (e) {
      summary.errorCount++;
      if (summary.errors.length < MAX_ERRORS)
        summary.errors.push({ path, message: e instanceof Error ? e.message : String(e) });
      continue;
    }
    summary.filesSearched++;
    const doc = Text.of(text.split('\n'));
    const found = allMatches(doc, query);
    if (found.length > 0) {
      const grouped = groupHits(doc, found, budget);
      budget -= grouped.hits.length;
      if (grouped.truncated) summary.truncated = true;
      summary.filesMatched++;
      summary.matches += grouped.matches;
      pending.push({
        path,
        encoding,
        matches: grouped.matches,
        hits: grouped.hits.map((h) => ({ line: h.line, col: h.col, len: h.len, text: h.text, ranges: h.ranges })),
      });
    }
    if (pending.length >= FILES_PER_EVENT || (pending.length > 0 && Date.now() - lastFiles >= FILES_EVERY_MS)) flush();
    if (Date.now() - lastProgress >= PROGRESS_EVERY_MS) {
      onEvent({
        type: 'progress',
        searched: summary.filesSearched,
        current: path.slice(0, path.lastIndexOf('/')) || '/',
      });
      lastProgress = Date.now();
    }
  }
  if (!control.cancelled) flush();
  summary.cancelled = control.cancelled;
  const done = { type: 'done' as const, ...summary };
  onEvent(done);
  return summary;
}
