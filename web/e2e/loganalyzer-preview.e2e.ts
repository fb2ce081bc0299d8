import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('log analysis in the browser preview', () => {
  it('analyses a generated combined log from the in-memory files', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const outcome = await page.evaluate(async () => {
      const statuses = [200, 200, 301, 404, 500, 503, 200, 404];
      const counts: Record<string, number> = {};
      const lines: string[] = [];
      for (let i = 0; i < 3000; i++) {
        // A deterministic but uneven spread of statuses.
        const status = statuses[(i * 7 + (i >> 3)) % statuses.length]!;
        counts[status] = (counts[status] ?? 0) + 1;
        const minute = String(i % 60).padStart(2, '0');
        lines.push(
          `10.1.${i % 9}.${i % 200} - - [15/Jan/2024:10:${minute}:00 +0000] "GET /item/${i % 50}?q=${i} HTTP/1.1" ${status} ${i} "-" "Mozilla/5.0"`,
        );
      }
      globalThis.__vlTest!.writeFiles({ '/logs/access.log': lines.join('\n') + '\n' });
      const progress: unknown[] = [];
      const report = (await globalThis.__vl!.backend.logAnalyze(
        { path: '/logs/access.log' },
        {},
        { onProgress: (p) => progress.push(p) },
      )) as {
        format: string;
        totalLines: number;
        statusCodes: { key: string; count: number }[];
      };
      const recorded = globalThis.__vlTest!.calls.filter((c) => c.method === 'logAnalyze').map((c) => c.args[0]);
      // The page's JSON reader keeps number tokens as written, as the back end prints them.
      const rows: unknown[] = [];
      await globalThis.__vl!.backend.logFilter(
        { text: '{"msg":1.0}\n{"msg":-0}\n{"msg":7}' },
        { format: 'json' },
        (r) => rows.push(...r),
      );
      return { counts, report, progress: progress.length, recorded, rows };
    });
    expect(outcome.report.format).toBe('combined');
    expect(outcome.report.totalLines).toBe(3000);
    const expected = Object.entries(outcome.counts)
      .map(([key, count]) => ({ key, count }))
      .sort((a, b) => b.count - a.count || (a.key < b.key ? -1 : 1));
    expect(outcome.report.statusCodes.map(({ key, count }) => ({ key, count }))).toEqual(expected);
    expect(outcome.progress).toBe(1);
    expect(outcome.rows).toEqual([
      { line: 1, message: '1.0' },
      { line: 2, message: '-0.0' },
      { line: 3, message: '7' },
    ]);
    expect(outcome.recorded).toEqual([{ path: '/logs/access.log' }]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
