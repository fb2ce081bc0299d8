// The analyzer's real English texts and reports analysed from generated logs, for the report tests.
import { I18nService } from '../../src/i18n/i18n';
import english from '../../src/features/loganalyzer/locales/en.json';
import { analyzeText } from '../../src/base/loganalyze/run';

export function englishTexts() {
  const i18n = new I18nService();
  i18n.addBundle('loganalyzer', { en: english });
  return i18n.t;
}

/** A combined access log: one line per request, a minute apart from 18:00 UTC on 2026-10-07. */
export function accessLog(requests: { path: string; status: number; agent?: string }[]): string {
  return requests
    .map(({ path, status, agent = 'Mozilla/5.0' }, i) => {
      const minute = String(i % 60).padStart(2, '0');
      return `10.0.0.${(i % 3) + 1} - - [07/Oct/2026:18:${minute}:00 +0000] "GET ${path} HTTP/1.1" ${status} ${100 * (i + 1)} "-" "${agent}"`;
    })
    .join('\n');
}

export const analyze = (text: string, format = 'auto') => analyzeText(text, { format, defaultYear: 2026 });
