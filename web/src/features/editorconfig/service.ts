// The editorconfig service: reads and caches ".editorconfig" files, resolves each document's
// properties, feeds its indentation to the editor and cleans the text up before saving.
import { Compartment, EditorState, Prec, type Extension } from '@codemirror/state';
import { indentUnit } from '@codemirror/language';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { Emitter } from '../../base/events';
import { asText } from '../../services/text/line-block';
import {
  candidateFolders,
  cleanedText,
  fileIn,
  hasRules,
  indentation,
  MAX_FILE_BYTES,
  parseEditorConfig,
  resolveProperties,
  type ParsedFile,
  type Properties,
} from './rules';
import { DOCUMENTS } from '../../services/backend-domains';

export const SETTING_EDITORCONFIG = 'editor.editorconfig';

interface CacheEntry {
  mtimeMs: number;
  size: number;
  parsed: ParsedFile;
}

export class EditorConfigService {
  private readonly cache = new Map<string, CacheEntry | null>();
  /** Reads under way: the documents of one folder opened together ask for the same files. */
  private readonly reading = new Map<string, Promise<ParsedFile | null>>();
  private readonly props = new Map<string, Properties>();
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;
  readonly compartment = new Compartment();

  constructor(private readonly app: App) {}

  private enabled(): boolean {
    return this.app.settings.get<unknown>(SETTING_EDITORCONFIG) !== false;
  }

  get(docId: string): Properties | null {
    const props = this.props.get(docId);
    return props && hasRules(props) ? props : null;
  }

  invalidate(): void {
    this.cache.clear();
    this.reading.clear();
  }

  drop(docId: string): void {
    if (this.props.delete(docId)) this.changed.fire();
  }

  /** A parsed file, or null when it is missing, empty, too large or unreadable. */
  private read(path: string): Promise<ParsedFile | null> {
    const known = this.reading.get(path);
    if (known) return known;
    const read = this.readNow(path).finally(() => {
      if (this.reading.get(path) === read) this.reading.delete(path);
    });
    this.reading.set(path, read);
    return read;
  }

  private async readNow(path: string): Promise<ParsedFile | null> {
    try {
      const stat = await this.app.service(DOCUMENTS).stat(path);
      if (!stat || stat.isDir || stat.size === 0 || stat.size > MAX_FILE_BYTES) {
        this.cache.set(path, null);
        return null;
      }
      const cached = this.cache.get(path);
      if (cached && cached.mtimeMs === stat.mtimeMs && cached.size === stat.size) return cached.parsed;
      const opened = await this.app.service(DOCUMENTS).openFile(path, this.app.docs.openOptions());
      const parsed = parseEditorConfig(opened.text);
      this.cache.set(path, { mtimeMs: stat.mtimeMs, size: stat.size, parsed });
      return parsed;
    } catch {
      this.cache.set(path, null);
      return null;
    }
  }

  extensionFor(doc: Document): Extension {
    const props = this.get(doc.id);
    return this.compartment.of(props ? this.indentExtension(doc, props) : []);
  }

  private indentExtension(doc: Document, props: Properties): Extension {
    const language = doc.meta.languageId;
    const base = Math.max(1, Math.floor(Number(this.app.settings.get<number>('editor.tabSize', language)))) || 4;
    const baseTabs = this.app.settings.get<unknown>('editor.insertSpaces', language) === false;
    const indent = indentation(props, base, baseTabs);
    const parts: Extension[] = [];
    if (indent.setTabSize) parts.push(EditorState.tabSize.of(indent.tabSize));
    if (indent.setIndentUnit) parts.push(indentUnit.of(indent.useTabs ? '\t' : ' '.repeat(indent.indentWidth)));
    return Prec.high(parts);
  }

  private clear(doc: Document): void {
    // Without properties the compartment is empty already; opening many files skips the dispatch.
    if (!this.props.delete(doc.id)) return;
    doc.dispatch({ effects: this.compartment.reconfigure([]) });
    this.changed.fire();
  }

  async resolve(doc: Document): Promise<void> {
    if (doc.paged || doc.largeFile?.mode === 'paged' || !doc.path || !this.enabled()) {
      this.clear(doc);
      return;
    }
    const path = doc.path;
    const files: Array<{ folder: string; file: ParsedFile; filePath: string }> = [];
    for (const folder of candidateFolders(path)) {
      const filePath = fileIn(folder);
      const file = await this.read(filePath);
      if (!file) continue;
      files.push({ folder, file, filePath });
      if (file.root) break;
    }
    if (!this.app.docs.isOpen(doc) || doc.path !== path) return;
    const props = resolveProperties(path, files);
    if (hasRules(props)) {
      this.props.set(doc.id, props);
      doc.dispatch({ effects: this.compartment.reconfigure(this.indentExtension(doc, props)) });
      this.changed.fire();
    } else {
      this.clear(doc);
    }
  }

  resolveAll(): Promise<void> {
    return Promise.all(this.app.docs.all().map((doc) => this.resolve(doc))).then(() => undefined);
  }

  /** The save-time clean-up: trimming, the final line break and the line-ending style. */
  applyBeforeSave(doc: Document): void {
    if (doc.paged || doc.largeFile?.mode === 'paged' || doc.isReadOnly() || !this.enabled()) return;
    const props = this.get(doc.id);
    if (!props) return;
    const state = doc.primary.state;
    const text = state.doc.toString();
    const cleaned = cleanedText(text, props);
    if (cleaned !== text) {
      const head = Math.min(state.selection.main.head, cleaned.length);
      doc.dispatch({
        changes: { from: 0, to: state.doc.length, insert: asText(cleaned) },
        selection: { anchor: head },
        userEvent: 'input.editorconfig',
      });
    }
    if (props.endOfLine && !doc.meta.eolPreserved && doc.meta.eol !== props.endOfLine)
      this.app.docs.setEol(doc, props.endOfLine);
  }
}
