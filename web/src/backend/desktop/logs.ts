// The log analyzer's scans, of a file on disk or of text the page holds.
import { withAbort } from '../jobs';
import { utf8Bytes } from '../wire';
import { DesktopGit } from './git';
import type * as T from '../types';

export class DesktopLogs extends DesktopGit implements T.LogsBackend {
  logAnalyze(source: T.LogSource, options: T.JsonObject, opts: T.ProgressOptions<unknown> = {}) {
    const id = this.ids.next('log');
    return withAbort(
      opts.signal,
      'log analysis cancelled',
      () => this.call('log_cancel', { id }),
      () =>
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
    const id = this.ids.next('log');
    return withAbort(
      opts.signal,
      'log analysis cancelled',
      () => this.call('log_cancel', { id }),
      async () => {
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
      },
    );
  }
}
