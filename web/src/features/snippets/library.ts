// The snippet library in "snippets.json": loaded once on first use, written on every change.
import type { ConfigBackend } from '../../backend/domains/config';
import { Observable } from '../../base/events';
import { uuidV7 } from './uuid';

export const SNIPPETS_FILE = 'snippets.json';

export interface Snippet {
  id: string;
  name: string;
  trigger: string;
  language: string;
  body: string;
  updatedAt: number;
}

/** The entries of a file's text (a versioned object or a bare array); invalid ones dropped. */
export function parseLibrary(text: string | null, now: number = Date.now()): Snippet[] {
  if (text === null) return [];
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return [];
  }
  const list = Array.isArray(data) ? data : (data as { snippets?: unknown } | null)?.snippets;
  if (!Array.isArray(list)) return [];
  const snippets: Snippet[] = [];
  for (const item of list as unknown[]) {
    if (!item || typeof item !== 'object') continue;
    const e = item as Record<string, unknown>;
    if (
      typeof e.id !== 'string' ||
      e.id === '' ||
      typeof e.name !== 'string' ||
      e.name.trim() === '' ||
      typeof e.body !== 'string'
    )
      continue;
    snippets.push({
      id: e.id,
      name: e.name.trim(),
      trigger: typeof e.trigger === 'string' ? e.trigger.trim() : '',
      language: typeof e.language === 'string' && e.language.trim() !== '' ? e.language.trim() : '*',
      body: e.body,
      updatedAt: typeof e.updatedAt === 'number' && Number.isFinite(e.updatedAt) ? e.updatedAt : now,
    });
  }
  return snippets;
}

export type SnippetFields = Pick<Snippet, 'name' | 'trigger' | 'language' | 'body'>;

export class SnippetLibrary {
  readonly snippets = new Observable<readonly Snippet[]>([]);
  private loading: Promise<void> | null = null;

  constructor(private readonly config: Pick<ConfigBackend, 'configRead' | 'configWrite'>) {}

  /** Reads the file once; concurrent callers share the read. */
  load(): Promise<void> {
    this.loading ??= this.config
      .configRead(SNIPPETS_FILE)
      .catch(() => null)
      .then((text) => this.snippets.set(parseLibrary(text)));
    return this.loading;
  }

  async add(fields: SnippetFields): Promise<Snippet> {
    await this.load();
    const snippet: Snippet = { ...clean(fields), id: uuidV7(), updatedAt: Date.now() };
    this.snippets.set([snippet, ...this.snippets.get()]);
    await this.write();
    return snippet;
  }

  async update(id: string, fields: SnippetFields): Promise<Snippet | null> {
    await this.load();
    let updated: Snippet | null = null;
    this.snippets.set(
      this.snippets.get().map((s) => (s.id === id ? (updated = { ...s, ...clean(fields), updatedAt: Date.now() }) : s)),
    );
    await this.write();
    return updated;
  }

  async remove(id: string): Promise<void> {
    await this.load();
    this.snippets.set(this.snippets.get().filter((s) => s.id !== id));
    await this.write();
  }

  /** The snippet for a trigger: the document's language first, then one for all languages. */
  async find(trigger: string, language: string): Promise<Snippet | null> {
    await this.load();
    const list = this.snippets.get();
    return (
      list.find((s) => s.trigger === trigger && s.language === language) ??
      list.find((s) => s.trigger === trigger && s.language === '*') ??
      null
    );
  }

  private async write(): Promise<void> {
    const body = JSON.stringify({ version: 1, snippets: this.snippets.get() }, null, 2);
    await this.config.configWrite(SNIPPETS_FILE, body).catch(() => undefined);
  }
}

function clean(fields: SnippetFields): SnippetFields {
  return {
    name: fields.name.trim(),
    trigger: fields.trigger.trim(),
    language: fields.language.trim() || '*',
    body: fields.body,
  };
}
