// The log analyzer of the browser preview: the front end's own engine over in-memory texts and files.
import { LogInputError } from '../../base/loganalyze/errors';
import { analyzeText, filterText } from '../../base/loganalyze/run';
import { BackendError, cancelled } from '../errors';
import type * as T from '../types';
import { normalizePath, type MemFs } from './memfs';

const ROW_BATCH = 2000;

const tick = () => new Promise<void>((ok) => setTimeout(ok, 0));

interface Source {
  text: string;
  /** Bytes of a file source; progress is reported only for files. */
  fileBytes?: number;
}

function readSource(fs: MemFs, source: T.LogSource): Source {
  if ('text' in source) return { text: source.text };
  const file = fs.files.get(normalizePath(source.path));
  if (!file) throw new BackendError('notFound', 'file not found', source.path);
  return { text: new TextDecoder().decode(file.bytes), fileBytes: file.bytes.length };
}

function engine<R>(run: () => R): R {
  try {
    return run();
  } catch (error) {
    if (error instanceof LogInputError) throw new BackendError('invalidInput', error.message);
    throw error;
  }
}

export async function memoryLogAnalyze(
  fs: MemFs,
  source: T.LogSource,
  options: T.JsonObject,
  opts: T.ProgressOptions<T.LogFilterProgress>,
): Promise<T.LogReport> {
  const { text, fileBytes } = readSource(fs, source);
  await tick();
  if (opts.signal?.aborted) throw cancelled('log analysis cancelled');
  const report = engine(() => analyzeText(text, options));
  if (fileBytes !== undefined) opts.onProgress?.({ bytes: fileBytes, total: fileBytes, lines: report.totalLines });
  return report;
}

export async function memoryLogFilter(
  fs: MemFs,
  source: T.LogSource,
  options: T.JsonObject,
  onRows: (rows: T.LogRow[]) => void,
  opts: T.ProgressOptions<T.LogFilterProgress>,
): Promise<T.LogFilterSummary> {
  const { text, fileBytes } = readSource(fs, source);
  await tick();
  if (opts.signal?.aborted) throw cancelled('log filter cancelled');
  const { rows, summary } = engine(() => filterText(text, options));
  for (let i = 0; i < rows.length; i += ROW_BATCH) onRows(rows.slice(i, i + ROW_BATCH));
  if (fileBytes !== undefined) opts.onProgress?.({ bytes: fileBytes, total: fileBytes, lines: summary.lines });
  return summary;
}
