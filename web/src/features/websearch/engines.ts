// Web search engines: the default list, the checks of an engine, reading the setting and
// building the URL of a search.
import { isWebUrl } from '../../services/text/web-search';

export interface Engine {
  name: string;
  url: string;
}

export const SETTING_ENGINES = 'webSearch.engines';
export const MAX_NAME = 60;
export const MAX_URL = 2048;
export const MAX_QUERY = 500;

export const DEFAULT_ENGINES: readonly Engine[] = [
  { name: 'Google', url: 'https://www.google.com/search?q=%s' },
  { name: 'DuckDuckGo', url: 'https://duckduckgo.com/?q=%s' },
  { name: 'Stack Overflow', url: 'https://stackoverflow.com/search?q=%s' },
  { name: 'MDN Web Docs', url: 'https://developer.mozilla.org/search?q=%s' },
  { name: 'GitHub Code', url: 'https://github.com/search?type=code&q=%s' },
  { name: 'Google Translate', url: 'https://translate.google.com/?sl=auto&op=translate&text=%s' },
];

export type EngineProblem = 'noName' | 'longName' | 'duplicate' | 'noUrl' | 'longUrl' | 'scheme' | 'placeholder';

const PLACEHOLDERS = /%s|\{query\}/g;

/** The first problem of each engine, checked in list order against the names before it. */
export function engineProblems(engines: readonly Engine[]): Array<EngineProblem | null> {
  const seen = new Set<string>();
  return engines.map((engine) => {
    const name = engine.name.trim();
    const url = engine.url.trim();
    const problem = ((): EngineProblem | null => {
      if (!name) return 'noName';
      if (name.length > MAX_NAME) return 'longName';
      if (seen.has(name.toLowerCase())) return 'duplicate';
      if (!url) return 'noUrl';
      if (url.length > MAX_URL) return 'longUrl';
      if (!isWebUrl(url.replace(PLACEHOLDERS, 'x'))) return 'scheme';
      if (!/%s|\{query\}/.test(url)) return 'placeholder';
      return null;
    })();
    if (name) seen.add(name.toLowerCase());
    return problem;
  });
}

/** The usable engines of a setting value; anything malformed or with a problem is skipped. */
export function readEngines(value: unknown): Engine[] {
  if (!Array.isArray(value)) return [];
  const candidates: Engine[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== 'object') continue;
    const { name, url } = entry as Record<string, unknown>;
    if (typeof name !== 'string' || typeof url !== 'string') continue;
    candidates.push({ name: name.trim(), url: url.trim() });
  }
  const problems = engineProblems(candidates);
  return candidates.filter((_, i) => problems[i] === null);
}

/** White space runs become one blank; at most 500 characters, never half a surrogate pair. */
export function normalizeQuery(text: string): string {
  let out = text.replace(/\s+/g, ' ').trim();
  if (out.length > MAX_QUERY) {
    let end = MAX_QUERY;
    const last = out.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end--;
    out = out.slice(0, end).trim();
  }
  return out;
}

export function engineUrl(engine: Engine, text: string): string {
  const encoded = encodeURIComponent(text);
  return engine.url.trim().replace(PLACEHOLDERS, () => encoded);
}

/** The engine an argument names: the first without one, an index, or a name in any case. */
export function pickEngine(engines: readonly Engine[], which: unknown): Engine | null {
  if (which === undefined || which === null) return engines[0] ?? null;
  if (typeof which === 'number') return engines[which] ?? null;
  const name = String(which).toLowerCase();
  return engines.find((engine) => engine.name.toLowerCase() === name) ?? null;
}
