// The log analyzer of the browser preview: the front end's own engine over in-memory texts and files.
import { memoryLogAnalyze, memoryLogFilter } from '../log-analysis';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryLogs = ReturnType<typeof memoryLogs>;

export function memoryLogs({ fs, record }: MemoryContext) {
  return domainObject<T.LogsBackend>()({
    async logAnalyze(source: T.LogSource, options: T.JsonObject, opts: T.ProgressOptions<T.LogFilterProgress> = {}) {
      record('logAnalyze', source, options);
      return memoryLogAnalyze(fs, source, options, opts);
    },
    async logFilter(
      source: T.LogSource,
      options: T.JsonObject,
      onRows: (rows: T.LogRow[]) => void,
      opts: T.ProgressOptions<T.LogFilterProgress> = {},
    ) {
      record('logFilter', source, options);
      return memoryLogFilter(fs, source, options, onRows, opts);
    },
  });
}
