// Colouring the preview's code blocks with the editor's own grammars: the fence's word picks a
// language, its Lezer parser yields the highlighted ranges, and each becomes a span whose class
// the preview stylesheet colours from the theme's token variables.
import { LanguageDescription, type LanguageSupport } from '@codemirror/language';
import { languages as codemirrorLanguages } from '@codemirror/language-data';
import { highlightTree, tagHighlighter, tags as t, type Highlighter } from '@lezer/highlight';
import type { LanguageRegistry } from '../../services/languages/languages';
import { languageIdFromName } from '../../services/languages/builtin';

/** The longest code a single block may have and still be coloured. */
export const BLOCK_LIMIT = 100_000;
/** How much code one pass over the shown body colours. */
export const PASS_LIMIT = 1_000_000;
/** How much code the export colours. */
export const EXPORT_LIMIT = 8_000_000;
/** Total size of the cache's keys and values. */
export const CACHE_LIMIT = 4_194_304;

const ALIASES: Record<string, string> = {
  sh: 'shell',
  bash: 'shell',
  zsh: 'shell',
  console: 'shell',
  'shell-session': 'shell',
  ps: 'powershell',
  ps1: 'powershell',
  pwsh: 'powershell',
  yml: 'yaml',
  md: 'markdown',
  py: 'python',
  rb: 'ruby',
  rs: 'rust',
  kt: 'kotlin',
  cs: 'csharp',
  'c#': 'csharp',
  'f#': 'fsharp',
  'c++': 'cpp',
  hpp: 'cpp',
  cc: 'cpp',
  h: 'c',
  objc: 'objective-c',
  jsx: 'jsx',
  tsx: 'tsx',
  ts: 'typescript',
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  bat: 'batch',
  cmd: 'batch',
  dos: 'batch',
  vb: 'vb-net',
  docker: 'dockerfile',
  make: 'makefile',
  tex: 'latex',
  text: 'text',
  txt: 'text',
  plaintext: 'text',
  plain: 'text',
};

/**
 * The language id a fence word stands for, or null for plain text and words nothing matches:
 * the alias table, then a language id with a loader, a language name, a name or alias of the
 * editor's language data, and last the language of a file named after the word.
 */
export function codeLanguageId(word: string, registry: LanguageRegistry): string | null {
  const lower = word.toLowerCase();
  const id = ALIASES[lower] ?? lower;
  if (id === 'text' || id === '') return null;
  if (registry.get(id)?.load) return id;
  const byName = registry.all().find((d) => d.name.toLowerCase() === lower);
  if (byName) return byName.id === 'text' ? null : byName.id;
  const description = LanguageDescription.matchLanguageName(codemirrorLanguages, lower, false);
  if (description) {
    const fromData = languageIdFromName(description.name);
    if (registry.get(fromData)) return fromData;
  }
  const detected = registry.detect(`code.${lower}`);
  return detected.id === 'text' ? null : detected.id;
}

const tok = (name: string) => `vl-md-tok-${name}`;

export const codeHighlighter: Highlighter = tagHighlighter([
  { tag: [t.keyword, t.modifier, t.operatorKeyword, t.definitionKeyword], class: tok('keyword') },
  { tag: [t.controlKeyword, t.moduleKeyword], class: tok('control') },
  { tag: [t.typeName, t.className, t.namespace], class: tok('type') },
  {
    tag: [t.function(t.variableName), t.function(t.propertyName), t.function(t.definition(t.variableName))],
    class: tok('function'),
  },
  { tag: [t.definition(t.variableName), t.definition(t.propertyName), t.definition(t.name)], class: tok('definition') },
  { tag: [t.variableName, t.self], class: tok('variable') },
  { tag: t.propertyName, class: tok('property') },
  { tag: t.attributeName, class: tok('attribute') },
  { tag: [t.tagName, t.angleBracket], class: tok('tag') },
  { tag: [t.string, t.character], class: tok('string') },
  { tag: t.attributeValue, class: tok('attribute-value') },
  { tag: t.number, class: tok('number') },
  { tag: [t.bool, t.null, t.atom, t.constant(t.name)], class: tok('constant') },
  { tag: t.regexp, class: tok('regexp') },
  { tag: t.escape, class: tok('escape') },
  { tag: [t.lineComment, t.comment, t.quote], class: tok('comment') },
  { tag: t.blockComment, class: tok('block-comment') },
  { tag: t.docComment, class: tok('doc-comment') },
  { tag: [t.meta, t.processingInstruction, t.documentMeta, t.annotation], class: tok('preprocessor') },
  { tag: t.operator, class: tok('operator') },
  { tag: [t.bracket, t.punctuation, t.separator], class: tok('punctuation') },
  { tag: t.labelName, class: tok('label') },
  { tag: t.heading, class: tok('heading') },
  { tag: t.strong, class: tok('strong') },
  { tag: t.emphasis, class: tok('emphasis') },
  { tag: t.strikethrough, class: tok('strikethrough') },
  { tag: [t.link, t.url], class: tok('link') },
  { tag: t.inserted, class: tok('inserted') },
  { tag: t.deleted, class: tok('deleted') },
  { tag: t.changed, class: tok('changed') },
  { tag: t.invalid, class: tok('invalid') },
]);

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => ESCAPES[c]!);

/** The code as HTML with a span per highlighted range; the text between them escaped. */
export function highlightCode(code: string, support: LanguageSupport): string {
  const tree = support.language.parser.parse(code);
  const parts: string[] = [];
  let at = 0;
  highlightTree(tree, codeHighlighter, (from, to, classes) => {
    if (from > at) parts.push(escapeHtml(code.slice(at, from)));
    parts.push(`<span class="${classes}">${escapeHtml(code.slice(from, to))}</span>`);
    at = to;
  });
  if (at < code.length) parts.push(escapeHtml(code.slice(at)));
  return parts.join('');
}

/** Highlighted HTML by language and code; the least recently used goes first. */
export class HighlightCache {
  private readonly entries = new Map<string, string>();
  private size = 0;

  constructor(private readonly limit = CACHE_LIMIT) {}

  private static key(languageId: string, code: string): string {
    return `${languageId}\u0000${code}`;
  }

  get(languageId: string, code: string): string | undefined {
    const key = HighlightCache.key(languageId, code);
    const html = this.entries.get(key);
    if (html === undefined) return undefined;
    this.entries.delete(key);
    this.entries.set(key, html);
    return html;
  }

  set(languageId: string, code: string, html: string): void {
    const key = HighlightCache.key(languageId, code);
    const old = this.entries.get(key);
    if (old !== undefined) {
      this.entries.delete(key);
      this.size -= key.length + old.length;
    }
    const cost = key.length + html.length;
    if (cost > this.limit) return;
    this.entries.set(key, html);
    this.size += cost;
    for (const [k, v] of this.entries) {
      if (this.size <= this.limit) break;
      this.entries.delete(k);
      this.size -= k.length + v.length;
    }
  }

  get totalSize(): number {
    return this.size;
  }

  clear(): void {
    this.entries.clear();
    this.size = 0;
  }
}

export interface ColourPass {
  /** How much code this pass may colour. */
  limit: number;
  /** Loads the missing grammars and waits up to this long for them (the export); else they load in the background. */
  waitForLoads?: number;
  /** Whether a newer pass has taken over. */
  cancelled?: () => boolean;
  /** Time per slice in milliseconds before yielding; 0 does the whole pass at once. */
  slice?: number;
}

const yieldToEvents = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function languageWord(code: Element): string | null {
  for (const name of code.classList) if (name.startsWith('language-')) return name.slice('language-'.length);
  return null;
}

/** The preview's colourer: remembers handled blocks, the loaded grammars and the cache. */
export class CodeBlockColourer {
  private readonly handled = new WeakSet<Element>();
  private readonly supports = new Map<string, LanguageSupport | null>();
  private readonly loading = new Map<string, Promise<void>>();
  readonly cache = new HighlightCache();

  /** `onLanguageLoaded` runs when a grammar that a pass was missing arrives. */
  constructor(
    private readonly registry: LanguageRegistry,
    private readonly onLanguageLoaded: () => void = () => undefined,
  ) {}

  private load(id: string): Promise<void> {
    let pending = this.loading.get(id);
    if (!pending) {
      pending = this.registry.load(id).then(
        (support) => {
          this.supports.set(id, support ?? null);
          this.loading.delete(id);
        },
        () => {
          this.supports.set(id, null);
          this.loading.delete(id);
        },
      );
      this.loading.set(id, pending);
    }
    return pending;
  }

  /** The blocks not handled yet: `pre > code` with a language class and no child elements. */
  private pending(root: ParentNode): Array<{ code: Element; id: string | null }> {
    const out: Array<{ code: Element; id: string | null }> = [];
    for (const code of root.querySelectorAll('pre > code[class*="language-"]')) {
      if (this.handled.has(code) || code.childElementCount > 0) continue;
      const word = languageWord(code);
      if (word === null) continue;
      out.push({ code, id: codeLanguageId(word, this.registry) });
    }
    return out;
  }

  /** Colours the blocks under `root`; resolves with the number of blocks coloured. */
  async colour(root: ParentNode, pass: ColourPass): Promise<number> {
    const blocks = this.pending(root);
    const missing = new Set<string>();
    for (const { id } of blocks) if (id !== null && !this.supports.has(id)) missing.add(id);
    if (missing.size > 0) {
      const loads = Promise.all([...missing].map((id) => this.load(id)));
      if (pass.waitForLoads !== undefined) {
        let timer: ReturnType<typeof setTimeout> | undefined;
        await Promise.race([loads, new Promise((resolve) => (timer = setTimeout(resolve, pass.waitForLoads)))]);
        clearTimeout(timer);
      } else {
        void loads.then(() => this.onLanguageLoaded());
      }
    }
    let budget = pass.limit;
    let coloured = 0;
    let sliceStart = performance.now();
    for (const { code, id } of blocks) {
      if (pass.cancelled?.()) break;
      if (id === null) {
        this.handled.add(code);
        continue;
      }
      const support = this.supports.get(id);
      if (support === undefined) continue;
      const text = code.textContent ?? '';
      if (support === null || text.length > BLOCK_LIMIT) {
        this.handled.add(code);
        continue;
      }
      if (text.length > budget) continue;
      budget -= text.length;
      try {
        let html = this.cache.get(id, text);
        if (html === undefined) {
          html = highlightCode(text, support);
          this.cache.set(id, text, html);
        }
        code.innerHTML = html;
        coloured++;
      } catch (error) {
        console.error('[vantorel] code block highlighting failed', error);
      }
      this.handled.add(code);
      if (pass.slice && performance.now() - sliceStart >= pass.slice) {
        await yieldToEvents();
        sliceStart = performance.now();
      }
    }
    return coloured;
  }
}
