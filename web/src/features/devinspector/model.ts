// The Dev Inspector's state, one per application and kept while the panel is closed: the tab,
// the Inspect input, the generated values and the Regex Lab with its latest result.
import type { App } from '../../services/app';
import type { Disposable } from '../../base/events';
import { Observable } from '../../base/events';
import { secureToken, ulid, uuidV4, uuidV7, type TokenFormat } from './generate';
import { MAX_TEXT, type RegexResult } from './regex';
import { RegexRunner, SUPERSEDED } from './regex-client';
import { featureEvents } from '../../services/contributions/registry';

export type InspectorTab = 'inspect' | 'generate' | 'regex';
export const TABS: readonly InspectorTab[] = ['inspect', 'generate', 'regex'];

/** The active document is re-read at most this often while it is edited. */
export const DOCUMENT_READ_MS = 80;

export type GeneratedKind = 'uuidV7' | 'uuidV4' | 'ulid' | 'iso' | 'epoch' | 'token';
export const GENERATED: readonly GeneratedKind[] = ['uuidV7', 'uuidV4', 'ulid', 'iso', 'epoch', 'token'];

export interface GenerateState {
  values: Record<GeneratedKind, string>;
  tokenFormat: TokenFormat;
  tokenLength: number;
}

export interface RegexLabState {
  pattern: string;
  flags: string;
  replacement: string;
  useDocument: boolean;
  custom: string;
  result: RegexResult | null;
}

export interface InspectorState {
  tab: InspectorTab;
  input: string;
  generate: GenerateState;
  regex: RegexLabState;
}

export class DevInspectorModel {
  readonly state: Observable<InspectorState>;
  private attached = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly app: App,
    private readonly runner = new RegexRunner(),
  ) {
    const tokenFormat: TokenFormat = 'base64url';
    const tokenLength = 32;
    this.state = new Observable<InspectorState>({
      tab: 'inspect',
      input: '',
      generate: {
        values: Object.fromEntries(
          GENERATED.map((kind) => [kind, this.fresh(kind, tokenFormat, tokenLength)]),
        ) as Record<GeneratedKind, string>,
        tokenFormat,
        tokenLength,
      },
      regex: { pattern: '', flags: 'gm', replacement: '', useDocument: true, custom: '', result: null },
    });
    featureEvents(app, 'devinspector').on('activeEditorChanged', () => this.documentChanged(true));
    app.views.onDidUpdate(({ doc, transactions }) => {
      if (doc && doc.id === app.docs.active()?.id && transactions.some((tr) => tr.docChanged))
        this.documentChanged(false);
    });
  }

  private fresh(kind: GeneratedKind, format: TokenFormat, length: number): string {
    const now = Date.now();
    switch (kind) {
      case 'uuidV7':
        return uuidV7(now);
      case 'uuidV4':
        return uuidV4();
      case 'ulid':
        return ulid(now);
      case 'iso':
        return new Date(now).toISOString();
      case 'epoch':
        return String(Math.floor(now / 1000));
      case 'token':
        return secureToken(format, length);
    }
  }

  setTab(tab: InspectorTab): void {
    this.state.update((s) => ({ ...s, tab }));
  }

  setInput(input: string): void {
    this.state.update((s) => ({ ...s, input }));
  }

  /** The active editor's selection, or the cursor's line when nothing is selected. */
  selectionText(): string | null {
    const view = this.app.docs.activeView();
    const doc = this.app.docs.active();
    if (!view || !doc || doc.paged) return null;
    const { from, to, empty, head } = view.state.selection.main;
    return empty ? view.state.doc.lineAt(head).text : view.state.sliceDoc(from, to);
  }

  /** Puts the selection (or the cursor's line) into the Inspect tab; false without an editor. */
  inspectSelection(): boolean {
    const text = this.selectionText();
    if (text === null) return false;
    this.state.update((s) => ({ ...s, tab: 'inspect', input: text }));
    return true;
  }

  regenerate(kind: GeneratedKind): void {
    this.state.update((s) => ({
      ...s,
      generate: {
        ...s.generate,
        values: { ...s.generate.values, [kind]: this.fresh(kind, s.generate.tokenFormat, s.generate.tokenLength) },
      },
    }));
  }

  setToken(format: TokenFormat, length: number): void {
    this.state.update((s) => ({
      ...s,
      generate: {
        tokenFormat: format,
        tokenLength: length,
        values: { ...s.generate.values, token: this.fresh('token', format, length) },
      },
    }));
  }

  updateRegex(change: Partial<Omit<RegexLabState, 'result'>>): void {
    this.state.update((s) => ({ ...s, regex: { ...s.regex, ...change } }));
    void this.runRegex();
  }

  /** Called by the panel while it is shown; the lab follows the document only then. */
  attach(): Disposable {
    this.attached++;
    void this.runRegex();
    return {
      dispose: () => {
        this.attached--;
      },
    };
  }

  private documentChanged(now: boolean): void {
    const { regex } = this.state.get();
    if (this.attached === 0 || !regex.useDocument) return;
    if (now) {
      void this.runRegex();
      return;
    }
    if (this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.runRegex();
    }, DOCUMENT_READ_MS);
  }

  private testText(regex: RegexLabState): string {
    if (!regex.useDocument) return regex.custom;
    const doc = this.app.docs.active();
    if (!doc || doc.paged || doc.largeFile?.mode === 'paged') return '';
    // One character past the cap is enough to know the text was cut.
    return doc.state.doc.sliceString(0, MAX_TEXT + 1);
  }

  async runRegex(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const { regex } = this.state.get();
    const result = await this.runner.run({
      pattern: regex.pattern,
      flags: regex.flags,
      text: this.testText(regex),
      replacement: regex.replacement === '' ? null : regex.replacement,
    });
    if (result === SUPERSEDED) return;
    this.state.update((s) => ({ ...s, regex: { ...s.regex, result } }));
  }

  dispose(): void {
    this.runner.dispose();
  }
}
