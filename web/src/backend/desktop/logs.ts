// The log analyzer's scans, of a file on disk or of text the page holds.
import type { LogsBackend } from '../domains/logs';
import { cancelled } from '../errors';
import { withAbort } from '../jobs';
import { utf8Bytes } from '../wire';
import type { DesktopCaller } from './caller';

export function desktopLogs(io: DesktopCaller): LogsBackend {
  /** Runs a log job; an already aborted signal fails before a job id is taken. */
  const logJob = <R>(signal: AbortSignal | undefined, run: (id: string) => Promise<R>): Promise<R> => {
    if (signal?.aborted) return Promise.reject(cancelled('log analysis cancelled'));
    const id = io.ids.next('log');
    return withAbort(
      signal,
      'log analysis cancelled',
      () => io.call('log_cancel', { id }),
      () => run(id),
    );
  };
  return {
    logAnalyze: (source, options, opts = {}) =>
      logJob(opts.signal, (id) =>
        'text' in source
          ? io.send('log_analyze_text', utf8Bytes(source.text), { id, options })
          : io.withChannel(
              'log_analyze',
              (progress) => opts.onProgress?.(progress),
              (onProgress) => io.call('log_analyze', { id, path: source.path, options, onProgress }),
            ),
      ),
    logFilter: (source, options, onRows, opts = {}) =>
      logJob(opts.signal, async (id) => {
        if ('text' in source) {
          const answer = await io.send('log_filter_text', utf8Bytes(source.text), { id, options });
          if (answer.rows.length > 0) onRows(answer.rows);
          return answer.summary;
        }
        return io.withChannel(
          'log_filter',
          (event) => {
            if (event.type === 'rows') onRows(event.rows ?? []);
            else opts.onProgress?.({ bytes: event.bytes, total: event.total, lines: event.lines });
          },
          (onEvent) => io.call('log_filter', { id, path: source.path, options, onEvent }),
        );
      }),
  };
}
