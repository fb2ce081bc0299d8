// An editor behind the plugin API for the shipped plugins' tests: a text, its selections and a version
// that every edit moves on, with the plugin's English texts.
import type { DocumentVersion, EditOptions, SelectionRange, Vl } from '../../src/plugins/shared/vl-api';
import { localized } from './outcome';

interface Range {
  from: number;
  to: number;
}

/** An editor behind the API: a text, its selections and a version that any edit moves on. */
export class FakeEditor {
  version = 1;
  messages: { kind: string; text: string }[] = [];
  caret: number | null = null;
  calls: string[] = [];
  /** Runs between the command's read and its write, as a user typing would. */
  onWrite: (() => void) | null = null;

  /** The command handlers the plugin registered, by id. */
  readonly handlers = new Map<string, (args?: unknown) => unknown>();

  constructor(
    public text: string,
    public ranges: Range[],
    /** The plugin's locale strings (nested as in its locale file). */
    private readonly strings: Record<string, unknown>,
    private readonly settings: Record<string, unknown> = {},
    private readonly eol = '\n',
  ) {}

  private check(options?: EditOptions): void {
    this.onWrite?.();
    const wanted = options?.ifVersion;
    if (wanted && wanted.version !== this.version) throw Object.assign(new Error('stale'), { code: 'stale' });
  }

  api(): Vl {
    const t = (key: string, vars?: Record<string, string>) => {
      try {
        return localized(this.strings, key, vars);
      } catch {
        return key;
      }
    };
    const message = (kind: string) => async (text: string) => {
      this.messages.push({ kind, text });
      return undefined;
    };
    return {
      apiVersion: 1,
      commands: {
        register: (id, handler) => {
          this.handlers.set(id, handler);
          return { dispose: () => this.handlers.delete(id) };
        },
        execute: async () => undefined,
      },
      window: {
        showInformationMessage: message('info'),
        showWarningMessage: message('warning'),
        showErrorMessage: message('error'),
        showQuickPick: async () => undefined,
      },
      editor: {
        getText: async () => this.text,
        getSelections: async (): Promise<SelectionRange[]> =>
          this.ranges.map(({ from, to }) => ({ anchor: from, head: to, from, to, text: this.text.slice(from, to) })),
        getVersion: async (): Promise<DocumentVersion> => ({ documentId: 'd1', version: this.version }),
        getEol: async () => this.eol,
        replaceSelections: async (texts: string[], options?: EditOptions) => {
          this.check(options);
          this.calls.push('replaceSelections');
          for (let i = this.ranges.length - 1; i >= 0; i--) {
            const { from, to } = this.ranges[i];
            this.text = this.text.slice(0, from) + texts[i] + this.text.slice(to);
          }
          this.version++;
        },
        setText: async (text: string, options?: EditOptions) => {
          this.check(options);
          this.calls.push('setText');
          this.text = text;
          this.version++;
        },
        setSelections: async (selections, options?: EditOptions) => {
          this.check(options);
          this.caret = selections[0].anchor;
        },
      },
      settings: { get: (key) => this.settings[key] },
      l10n: { t, locale: 'en' },
    };
  }
}
