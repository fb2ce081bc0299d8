// The imported function-list parsers in the configuration folder "functionList", with the
// languages and file extensions each serves; newer imports come first.
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import type { ImportedParser, ParserDefinition, ParserLookup } from './parser-definition';
import type { Issue } from './npp-translate';
import { fileIdOf } from './ids';
import type { ParsedParser } from './npp-xml';

export const PARSER_DIR = 'functionList';
export const ASSOCIATIONS = `${PARSER_DIR}/associations.json`;

export interface StoredParser {
  fileId: string;
  def: ParserDefinition;
  issues: Issue[];
  languages: string[];
  extensions: string[];
}

interface Association {
  languages: string[];
  extensions: string[];
  importedAt?: number;
}

export interface ConfigFiles {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, data: string): Promise<void>;
  configDelete(name: string): Promise<void>;
  configList(dir: string): Promise<string[]>;
}

export interface Conflict {
  parser: StoredParser;
  languages: string[];
  extensions: string[];
}

const cleanList = (value: unknown, extension: boolean): string[] =>
  Array.isArray(value)
    ? [
        ...new Set(
          value
            .filter((v): v is string => typeof v === 'string' && v !== '' && v.length < 64)
            .map((v) => (extension ? v.replace(/^\*?\./, '').toLowerCase() : v)),
        ),
      ].filter((v) => v !== '')
    : [];

export function parseAssociations(text: string | null): Map<string, Association> {
  const out = new Map<string, Association>();
  let data: unknown;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    return out;
  }
  const parsers = (data as { parsers?: unknown } | null)?.parsers;
  if (!parsers || typeof parsers !== 'object') return out;
  for (const [id, raw] of Object.entries(parsers as Record<string, unknown>)) {
    if (!raw || typeof raw !== 'object') continue;
    const entry = raw as Record<string, unknown>;
    const at = entry.importedAt;
    out.set(id, {
      languages: cleanList(entry.languages, false),
      extensions: cleanList(entry.extensions, true),
      ...(typeof at === 'number' && Number.isFinite(at) ? { importedAt: at } : {}),
    });
  }
  return out;
}

export class ParserStore implements ParserLookup {
  private imported: StoredParser[] = [];
  private readonly contributed: StoredParser[] = [];
  private associations = new Map<string, Association>();
  private loading: Promise<void> | null = null;
  private readonly changed = new Emitter<void>();
  readonly onDidChange = (listener: () => void): Disposable => this.changed.event(listener);

  constructor(
    private readonly files: ConfigFiles,
    private readonly now: () => number = Date.now,
  ) {}

  load(): Promise<void> {
    this.loading ??= this.reload();
    return this.loading;
  }

  async reload(): Promise<void> {
    try {
      const associations = parseAssociations(await this.files.configRead(ASSOCIATIONS));
      const names = (await this.files.configList(PARSER_DIR)).filter((n) => /\.xml$/i.test(n));
      const loaded: StoredParser[] = [];
      // The reader arrives only when there are parser files to read.
      const { readParserFile } =
        names.length > 0 ? await import('./npp-xml') : { readParserFile: () => ({ parsers: [] }) };
      for (const name of names) {
        const text = await this.files.configRead(`${PARSER_DIR}/${name}`);
        if (!text) continue;
        const [parsed] = readParserFile(text, name).parsers;
        if (!parsed) continue;
        const fileId = name.replace(/\.xml$/i, '');
        const entry = associations.get(fileId);
        loaded.push({
          fileId,
          def: parsed.def,
          issues: parsed.issues,
          languages: entry?.languages ?? [],
          extensions: entry?.extensions ?? parsed.extensions,
        });
      }
      const at = (p: StoredParser) => associations.get(p.fileId)?.importedAt ?? -Infinity;
      loaded.sort((a, b) => at(b) - at(a) || (a.fileId < b.fileId ? -1 : a.fileId > b.fileId ? 1 : 0));
      this.imported = loaded;
      this.associations = associations;
    } catch (error) {
      console.error('[vantorel] function list parsers could not be loaded', error);
    }
    this.changed.fire();
  }

  all(): readonly StoredParser[] {
    return this.imported;
  }

  private async writeAssociations(): Promise<void> {
    const parsers: Record<string, Association> = {};
    for (const [id, entry] of this.associations) parsers[id] = entry;
    await this.files.configWrite(ASSOCIATIONS, `${JSON.stringify({ version: 1, parsers }, null, 2)}\n`);
  }

  async add(parsed: ParsedParser, languages: readonly string[], extensions: readonly string[]): Promise<StoredParser> {
    const fileId = fileIdOf(parsed.def.id);
    await this.files.configWrite(`${PARSER_DIR}/${fileId}.xml`, parsed.xml);
    const langs = [...new Set(languages)];
    const exts = [...new Set(extensions)];
    let importedAt = this.now();
    for (const [id, entry] of this.associations) {
      if (id === fileId) continue;
      entry.languages = entry.languages.filter((l) => !langs.includes(l));
      entry.extensions = entry.extensions.filter((e) => !exts.includes(e));
      if (entry.importedAt !== undefined) importedAt = Math.max(importedAt, entry.importedAt + 1);
    }
    for (const other of this.imported) {
      other.languages = other.languages.filter((l) => !langs.includes(l));
      other.extensions = other.extensions.filter((e) => !exts.includes(e));
    }
    this.associations.set(fileId, { languages: langs, extensions: exts, importedAt });
    await this.writeAssociations();
    const stored: StoredParser = { fileId, def: parsed.def, issues: parsed.issues, languages: langs, extensions: exts };
    this.imported = [stored, ...this.imported.filter((p) => p.fileId !== fileId)];
    this.changed.fire();
    return stored;
  }

  async remove(fileId: string): Promise<void> {
    await this.files.configDelete(`${PARSER_DIR}/${fileId}.xml`);
    this.associations.delete(fileId);
    await this.writeAssociations();
    this.imported = this.imported.filter((p) => p.fileId !== fileId);
    this.changed.fire();
  }

  contribute(parser: StoredParser): Disposable {
    this.contributed.push(parser);
    this.changed.fire();
    return toDisposable(() => {
      const at = this.contributed.indexOf(parser);
      if (at < 0) return;
      this.contributed.splice(at, 1);
      this.changed.fire();
    });
  }

  private ordered(): StoredParser[] {
    return [...this.imported, ...this.contributed];
  }

  forLanguage(languageId: string): StoredParser | undefined {
    return this.ordered().find((p) => p.languages.includes(languageId));
  }

  forExtension(extension: string): StoredParser | undefined {
    const ext = extension.toLowerCase();
    return this.ordered().find((p) => p.extensions.includes(ext));
  }

  forDocument(languageId: string, fileName: string | null): ImportedParser | undefined {
    const byLanguage = this.forLanguage(languageId);
    if (byLanguage) return byLanguage;
    if (!fileName) return undefined;
    const name = fileName.toLowerCase();
    return this.ordered().find((p) => p.extensions.some((e) => name.endsWith(`.${e}`)));
  }

  conflicts(parserId: string, languages: readonly string[], extensions: readonly string[]): Conflict[] {
    const own = fileIdOf(parserId);
    return this.imported
      .filter((p) => p.fileId !== own)
      .map((parser) => ({
        parser,
        languages: parser.languages.filter((l) => languages.includes(l)),
        extensions: parser.extensions.filter((e) => extensions.includes(e)),
      }))
      .filter((c) => c.languages.length > 0 || c.extensions.length > 0);
  }
}
