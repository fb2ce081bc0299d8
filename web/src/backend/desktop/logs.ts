// The log analyzer's scans, of a file on disk or of text the page holds.
import { cancelled } from '../errors';
import { withAbort } from '../jobs';
import { utf8Bytes } from '../wire';
import { DesktopGit } from './git';
import type * as T from '../types';

export class DesktopLogs extends DesktopGit implements T.LogsBackend {
  /** Runs a log job; an already aborted signal fails before a job id is taken. */
  private logJob<R>(signal: AbortSignal | undefined, run: (id: string) => Promise<R>): Promise<R> {
    if (signal?.aborted) return Promise.reject(cancelled('log analysis cancelled'));
    const id = this.ids.next('log');
    return withAbort(
      signal,
      'log analysis cancelled',
      () => this.call('log_cancel', { id }),
      () => run(id),
    );
  }
  logAnalyze(source: T.LogSource, options: T.JsonObject, opts: T.ProgressOptions<unknown> = {}) {
    return this.logJob(opts.signal, (id) =>
      'text' in source
        ? this.callRaw('log_analyze_text', utf8Bytes(source.text), { id, options })
        : this.withChannel(
            (m) => opts.onProgress?.(m),
            (onProgress) => this.call('log_analyze', { id, path: source.path, options, onProgress }),
          ),
    );
  }
  logFilter(
    source: T.LogSource,
    options: T.JsonObject,
    onRows: (rows: unknown[]) => void,
    opts: T.ProgressOptions<{ bytes: number; total: number; lines: number }> = {},
  ) {
    return this.logJob(opts.signal, async (id) => {
      if ('text' in source) {
        const answer = await this.callRaw<{ rows: unknown[]; summary: unknown }>(
          'log_filter_text',
          utf8Bytes(source.text),
          {
            id,
            options,
          },
        );
        if (answer.rows.length > 0) onRows(answer.rows);
        return answer.summary;
      }
      return this.withChannel(
        (message) => {
          const m = message as { type?: string; rows?: unknown[]; bytes: number; total: number; lines: number };
          if (m.type === 'rows') onRows(m.rows ?? []);
          else opts.onProgress?.({ bytes: m.bytes, total: m.total, lines: m.lines });
        },
        (onEvent) => this.call('log_filter', { id, path: source.path, options, onEvent }),
      );
    });
  }
}
