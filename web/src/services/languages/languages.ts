import type { LanguageSupport } from '@codemirror/language';
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import { SHEBANG_INTERPRETERS } from './shebang';

export interface CommentTokens {
  line?: string;
  block?: { open: string; close: string };
}

export interface LanguageDefinition {
  id: string;
  name: string;
  /** Without the dot; compared without regard to case. */
  extensions: readonly string[];
  /** Matched against the whole file name. */
  filename?: RegExp;
  /** For names that only look like one of the language's names; tried after the extensions. */
  filenameVariant?: RegExp;
  firstLine?: RegExp;
  priority?: number;
  comments?: CommentTokens;
  load?(): Promise<LanguageSupport | undefined>;
}

export const PLAIN_TEXT: LanguageDefinition = {
  id: 'text',
  name: 'Normal Text',
  extensions: ['txt', 'text'],
  priority: 1,
};

/** Adds comment tokens to a support as the language's comment data. */
export type CommentDataApplier = (support: LanguageSupport, comments: CommentTokens) => LanguageSupport;

const englishCollator = new Intl.Collator('en');

function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The interpreter a shebang line names, lower-cased; undefined for other lines. */
export function shebangInterpreter(firstLine: string): string | undefined {
  const match = /^\uFEFF?#!\s*(\S+)(.*)$/.exec(firstLine);
  if (!match) return undefined;
  let program = match[1].split('/').pop() ?? '';
  if (program === 'env') {
    program = match[2].split(/\s+/).find((word) => word !== '' && !word.startsWith('-') && !word.includes('=')) ?? '';
  }
  return program === '' ? undefined : program.toLowerCase();
}

export class LanguageRegistry {
  private readonly definitions = new Map<string, LanguageDefinition>();
  private readonly loads = new Map<string, Promise<LanguageSupport | undefined>>();
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;

  constructor(private readonly applyComments?: CommentDataApplier) {
    this.register(PLAIN_TEXT);
  }

  register(definition: LanguageDefinition): Disposable {
    this.definitions.set(definition.id, definition);
    this.loads.delete(definition.id);
    this.changed.fire();
    return toDisposable(() => {
      if (this.definitions.get(definition.id) !== definition) return;
      this.definitions.delete(definition.id);
      this.loads.delete(definition.id);
      this.changed.fire();
    });
  }

  get(id: string): LanguageDefinition | undefined {
    return this.definitions.get(id);
  }

  all(): LanguageDefinition[] {
    const rest = [...this.definitions.values()].filter((d) => d.id !== 'text');
    rest.sort((a, b) => englishCollator.compare(a.name, b.name));
    const text = this.definitions.get('text');
    return text ? [text, ...rest] : rest;
  }

  detect(path: string | null | undefined, firstLine = ''): LanguageDefinition {
    if (path) {
      const name = baseName(path);
      const byName = this.bestMatch((d) => d.filename?.test(name) === true);
      if (byName) return byName;
      const byExtension = this.byExtension(name.toLowerCase());
      if (byExtension) return byExtension;
      const byVariant = this.bestMatch((d) => d.filenameVariant?.test(name) === true);
      if (byVariant) return byVariant;
    }
    const line = firstLine.replace(/\r$/, '');
    const interpreter = shebangInterpreter(line);
    if (interpreter) {
      const id = SHEBANG_INTERPRETERS[interpreter] ?? SHEBANG_INTERPRETERS[interpreter.replace(/[\d.]+$/, '')];
      const found = id ? this.definitions.get(id) : undefined;
      if (found) return found;
    }
    for (const definition of this.definitions.values()) {
      if (definition.firstLine?.test(line)) return definition;
    }
    return this.definitions.get('text') ?? PLAIN_TEXT;
  }

  load(id: string): Promise<LanguageSupport | undefined> {
    const cached = this.loads.get(id);
    if (cached) return cached;
    const definition = this.definitions.get(id);
    if (!definition?.load) return Promise.resolve(undefined);
    // A load that throws at once reaches the catch before the assignment, where a const would throw.
    let promise!: Promise<LanguageSupport | undefined>;
    // eslint-disable-next-line prefer-const
    promise = (async () => {
      try {
        const support = await definition.load!();
        if (support && definition.comments && this.applyComments)
          return this.applyComments(support, definition.comments);
        return support;
      } catch (error) {
        console.error(`[vantorel] failed to load language ${id}`, error);
        // Forget the failure so the next call tries again.
        if (this.loads.get(id) === promise) this.loads.delete(id);
        return undefined;
      }
    })();
    this.loads.set(id, promise);
    return promise;
  }

  /** Highest priority wins; the first registered stays on equal priority. */
  private bestMatch(test: (d: LanguageDefinition) => boolean): LanguageDefinition | undefined {
    let best: LanguageDefinition | undefined;
    for (const definition of this.definitions.values()) {
      if (!test(definition)) continue;
      if (!best || (definition.priority ?? 0) > (best.priority ?? 0)) best = definition;
    }
    return best;
  }

  private byExtension(lowerName: string): LanguageDefinition | undefined {
    let best: LanguageDefinition | undefined;
    let bestLength = 0;
    for (const definition of this.definitions.values()) {
      for (const extension of definition.extensions) {
        const ext = extension.toLowerCase();
        if (!lowerName.endsWith(`.${ext}`)) continue;
        const longer = ext.length > bestLength;
        const outranks = ext.length === bestLength && (definition.priority ?? 0) > (best?.priority ?? 0);
        if (longer || outranks) {
          best = definition;
          bestLength = ext.length;
        }
      }
    }
    return best;
  }
}
