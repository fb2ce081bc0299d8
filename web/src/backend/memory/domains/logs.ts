// The log analyzer of the browser preview: the front end's own engine over in-memory texts and files.
import { memoryLogAnalyze, memoryLogFilter } from '../log-analysis';
import { MemoryGitDomain } from './git';
import type * as T from '../../types';

export class MemoryLogs extends MemoryGitDomain implements T.LogsBackend {
  async logAnalyze(source: T.LogSource, options: T.JsonObject, opts: T.ProgressOptions<unknown> = {}) {
    this.record('logAnalyze', source, options);
    return memoryLogAnalyze(this.fs, source, options, opts);
  }
  async logFilter(
    source: T.LogSource,
    options: T.JsonObject,
    onRows: (rows: T.LogRow[]) => void,
    opts: T.ProgressOptions<T.LogFilterProgress> = {},
  ) {
    this.record('logFilter', source, options);
    return memoryLogFilter(this.fs, source, options, onRows, opts);
  }
}
