// The editor service: builds each document's CodeMirror state with a fixed set of extensions
// and keeps the setting-driven parts in named compartments.
import { closeBrackets, closeBracketsKeymap } from '@codemirror/autocomplete';
import { history } from '@codemirror/commands';
import {
  bracketMatching,
  codeFolding,
  foldGutter,
  indentOnInput,
  indentUnit,
  syntaxHighlighting,
  type LanguageSupport,
} from '@codemirror/language';
import { highlightSelectionMatches, search } from '@codemirror/search';
import {
  Compartment,
  EditorState,
  Facet,
  Text,
  type Extension,
  type StateEffect,
  type TransactionSpec,
} from '@codemirror/state';
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  highlightWhitespace,
  keymap,
  lineNumbers,
  rectangularSelection,
} from '@codemirror/view';
import { toDisposable, type Disposable } from '../../base/events';
import { formatHistory, lineBreakOf } from '../documents/format';
import { fineChanges } from './changed-ranges';
import type { SettingsReader } from '../documents/deps';
import { longLineInput } from './long-line';
import { slicedParse } from './sliced-parse';
import { editorHighlightStyle, editorTheme } from './theme';

export interface LargeFileMode {
  mode: 'restricted' | 'paged';
  size: number;
}

/** What the editor needs of a document. */
export interface EditorDocument {
  readonly id: string;
  readonly meta: { languageId: string };
  readonly largeFile: LargeFileMode | null;
  readonly data: Map<string, unknown>;
  readonly state: EditorState;
  isReadOnly(): boolean;
  dispatch(...specs: TransactionSpec[]): void;
}

export type AutoIndentMode = 'none' | 'basic' | 'advanced';
export type DocumentExtension = Extension | ((doc: EditorDocument) => Extension);

export const EDITOR_SETTINGS = {
  'editor.fontFamily': "ui-monospace, 'SF Mono', Menlo, Consolas, 'DejaVu Sans Mono', 'Liberation Mono', monospace",
  'editor.fontSize': 13,
  'editor.lineHeight': 1.45,
  'editor.tabSize': 4,
  'editor.insertSpaces': false,
  'editor.wordWrap': false,
  'editor.lineNumbers': true,
  'editor.highlightActiveLine': true,
  'editor.foldGutter': true,
  'editor.bracketMatching': true,
  'editor.autoCloseBrackets': false,
  'editor.smartHighlight': true,
  'editor.showWhitespace': false,
  'editor.cursorBlinkRate': 1200,
  'editor.multiCursor': true,
  'editor.autoIndent': 'advanced',
} as const;

/** The document a state belongs to. */
export const owningDocument = Facet.define<EditorDocument, EditorDocument | null>({
  combine: (values) => values[0] ?? null,
});

/** The line break of the document a state belongs to (`lineBreakOf`); "\n" without one. */
export function stateLineBreak(state: EditorState): string {
  const meta = (state.facet(owningDocument) as unknown as { meta?: { eol?: unknown; eolPreserved?: boolean } } | null)
    ?.meta;
  return meta && typeof meta.eol === 'string' ? lineBreakOf(meta as Parameters<typeof lineBreakOf>[0]) : '\n';
}

export const autoIndentFacet = Facet.define<AutoIndentMode, AutoIndentMode>({
  combine: (values) => values[0] ?? 'advanced',
});

/** The restricted large-file mode of a document, or null for an ordinary one. */
export const largeFileFacet = Facet.define<LargeFileMode | null, LargeFileMode | null>({
  combine: (values) => values.find((v) => v !== null && v !== undefined) ?? null,
});

export function autoIndentMode(value: unknown): AutoIndentMode {
  return value === 'none' || value === 'basic' ? value : 'advanced';
}

const COMPARTMENT_NAMES = [
  'language',
  'tabSize',
  'wrap',
  'readOnly',
  'lineNumbers',
  'activeLine',
  'fold',
  'brackets',
  'closeBrackets',
  'smartHighlight',
  'whitespace',
  'multiCursor',
  'keymap',
  'autocomplete',
  'features',
  'history',
  'largeFile',
  'autoIndent',
] as const;
export type CompartmentName = (typeof COMPARTMENT_NAMES)[number];

/** The compartments whose content follows the settings, in their order in the state. */
const DYNAMIC = [
  'tabSize',
  'wrap',
  'readOnly',
  'lineNumbers',
  'activeLine',
  'fold',
  'brackets',
  'closeBrackets',
  'smartHighlight',
  'whitespace',
  'multiCursor',
  'largeFile',
  'autoIndent',
] as const satisfies readonly CompartmentName[];

const LANG_KEY = 'lang';
/** The language whose per-language settings the document's compartments were built for. */
const CONFIGURED_KEY = 'lang.configured';
/**
 * The feature extensions resolved for the document's current state. A provider is resolved once per
 * state build: resolving it again on every later registration would hand CodeMirror new instances,
 * and it would drop their plugins' and fields' state (an open hover, a pending tooltip, marks).
 */
const FEATURES_KEY = 'features.resolved';

function resolve(value: DocumentExtension | null | undefined, doc: EditorDocument): Extension {
  if (value === null || value === undefined) return [];
  return typeof value === 'function' ? value(doc) : value;
}

export class EditorService {
  readonly compartments = Object.fromEntries(COMPARTMENT_NAMES.map((name) => [name, new Compartment()])) as Record<
    CompartmentName,
    Compartment
  >;
  readonly providers: DocumentExtension[] = [];
  /** The key bindings' editor keymap, asked for only when a state is built or reconfigured. */
  private keymap: () => Extension = () => [];
  autocompleteProvider: DocumentExtension = [];
  smartHighlightProvider: DocumentExtension | null = null;
  docs: () => readonly EditorDocument[] = () => [];

  constructor(private readonly settings: SettingsReader) {
    settings.registerDefaults({ ...EDITOR_SETTINGS });
    settings.onDidChange(({ keys }) => {
      if (keys.some((key) => key.startsWith('editor.'))) this.reconfigureAll();
    });
  }

  bindDocuments(list: () => readonly EditorDocument[]): void {
    this.docs = list;
  }

  registerExtension(extension: DocumentExtension): Disposable {
    this.providers.push(extension);
    this.reconfigureFeatures();
    return toDisposable(() => {
      const at = this.providers.indexOf(extension);
      if (at < 0) return;
      this.providers.splice(at, 1);
      this.reconfigureFeatures();
    });
  }

  /** Takes a new keymap source, or the same one after its bindings changed; open documents follow. */
  setKeymap(source: () => Extension): void {
    this.keymap = source;
    this.reconfigureEach(() => this.compartments.keymap.reconfigure(source()));
  }

  setAutocomplete(provider: DocumentExtension): void {
    this.autocompleteProvider = provider;
    this.reconfigureEach((doc) => this.compartments.autocomplete.reconfigure(resolve(provider, doc)));
  }

  setSmartHighlight(provider: DocumentExtension | null): void {
    this.smartHighlightProvider = provider;
    this.reconfigureAll();
  }

  private setting<V>(doc: EditorDocument, key: keyof typeof EDITOR_SETTINGS): V {
    return this.settings.get<V>(key, doc.meta.languageId);
  }

  private restricted(doc: EditorDocument): LargeFileMode | null {
    return doc.largeFile?.mode === 'restricted' ? doc.largeFile : null;
  }

  /** The setting-driven content of each dynamic compartment for a document. */
  private dynamic(doc: EditorDocument): Record<(typeof DYNAMIC)[number], Extension> {
    const large = this.restricted(doc);
    const on = (key: keyof typeof EDITOR_SETTINGS) => this.setting<unknown>(doc, key) === true;
    const tabSize = Math.max(1, Math.floor(Number(this.setting<number>(doc, 'editor.tabSize'))) || 4);
    const mode = autoIndentMode(this.setting(doc, 'editor.autoIndent'));
    const smart = this.smartHighlightProvider
      ? resolve(this.smartHighlightProvider, doc)
      : highlightSelectionMatches({ highlightWordAroundCursor: true, wholeWords: true, minSelectionLength: 1 });
    return {
      tabSize: [EditorState.tabSize.of(tabSize), indentUnit.of(on('editor.insertSpaces') ? ' '.repeat(tabSize) : '\t')],
      wrap: on('editor.wordWrap') && !large ? EditorView.lineWrapping : [],
      readOnly: EditorState.readOnly.of(doc.isReadOnly()),
      lineNumbers: on('editor.lineNumbers') ? [lineNumbers(), highlightActiveLineGutter()] : [],
      activeLine: on('editor.highlightActiveLine') ? highlightActiveLine() : [],
      fold: large ? [] : [codeFolding(), on('editor.foldGutter') ? foldGutter() : []],
      brackets: on('editor.bracketMatching') && !large ? bracketMatching() : [],
      closeBrackets: on('editor.autoCloseBrackets') ? [closeBrackets(), keymap.of(closeBracketsKeymap)] : [],
      smartHighlight: on('editor.smartHighlight') && !large ? smart : [],
      whitespace: on('editor.showWhitespace') ? highlightWhitespace() : [],
      multiCursor:
        this.setting(doc, 'editor.multiCursor') === false ? EditorView.clickAddsSelectionRange.of(() => false) : [],
      largeFile: largeFileFacet.of(large),
      autoIndent: [autoIndentFacet.of(mode), mode === 'advanced' ? indentOnInput() : []],
    };
  }

  createState(doc: EditorDocument, text: string | Text): EditorState {
    const c = this.compartments;
    const dynamic = this.dynamic(doc);
    doc.data.set(CONFIGURED_KEY, doc.meta.languageId);
    const blink = Number(this.setting<number>(doc, 'editor.cursorBlinkRate'));
    return EditorState.create({
      doc: typeof text === 'string' ? Text.of(text.split('\n')) : text,
      extensions: [
        owningDocument.of(doc),
        c.autocomplete.of(resolve(this.autocompleteProvider, doc)),
        c.keymap.of(this.keymap()),
        c.language.of([]),
        DYNAMIC.map((name) => c[name].of(dynamic[name])),
        c.history.of([history(), formatHistory]),
        drawSelection({ cursorBlinkRate: Number.isFinite(blink) ? blink : 1200 }),
        dropCursor(),
        EditorState.allowMultipleSelections.of(true),
        rectangularSelection({ eventFilter: (event) => event.altKey }),
        crosshairCursor({ key: 'Alt' }),
        highlightSpecialChars(),
        longLineInput,
        fineChanges,
        search({ top: true }),
        editorTheme,
        syntaxHighlighting(editorHighlightStyle),
        slicedParse,
        c.features.of(this.featureExtensions(doc, new Map())),
      ],
    });
  }

  reconfigure(doc: EditorDocument): void {
    doc.dispatch({ effects: this.reconfigureEffects(doc) });
  }

  private reconfigureEffects(doc: EditorDocument): StateEffect<unknown>[] {
    doc.data.set(CONFIGURED_KEY, doc.meta.languageId);
    const dynamic = this.dynamic(doc);
    const effects: StateEffect<unknown>[] = DYNAMIC.map((name) => this.compartments[name].reconfigure(dynamic[name]));
    effects.push(this.compartments.autocomplete.reconfigure(resolve(this.autocompleteProvider, doc)));
    return effects;
  }

  reconfigureAll(): void {
    for (const doc of this.docs()) this.reconfigure(doc);
  }

  /** Loads and installs the document's language; a later call for the same document wins. */
  async setLanguage(doc: EditorDocument, loader: (id: string) => Promise<LanguageSupport | undefined>): Promise<void> {
    const id = doc.meta.languageId;
    doc.data.set(LANG_KEY, id);
    const support = this.restricted(doc) ? undefined : await loader(id);
    if (doc.data.get(LANG_KEY) !== id) return;
    // One transaction, and none at all for a plain-text document whose state was built for its
    // language: opening many files then costs no reconfiguration per document.
    const effects: StateEffect<unknown>[] = [];
    const current = this.compartments.language.get(doc.state);
    const empty = current === undefined || (Array.isArray(current) && current.length === 0);
    if (support || !empty) effects.push(this.compartments.language.reconfigure(support ?? []));
    if (doc.data.get(CONFIGURED_KEY) !== id) effects.push(...this.reconfigureEffects(doc));
    if (effects.length > 0) doc.dispatch({ effects });
  }

  private reconfigureFeatures(): void {
    this.reconfigureEach((doc) => this.compartments.features.reconfigure(this.featureExtensions(doc)));
  }

  /** The providers' extensions for `doc`, reusing those already resolved for its state. */
  private featureExtensions(doc: EditorDocument, resolved = doc.data.get(FEATURES_KEY)): Extension[] {
    const known = resolved instanceof Map ? (resolved as Map<DocumentExtension, Extension>) : new Map();
    const next = new Map<DocumentExtension, Extension>();
    for (const provider of this.providers) next.set(provider, known.get(provider) ?? resolve(provider, doc));
    doc.data.set(FEATURES_KEY, next);
    return [...next.values()];
  }

  private reconfigureEach(effect: (doc: EditorDocument) => StateEffect<unknown>): void {
    for (const doc of this.docs()) doc.dispatch({ effects: effect(doc) });
  }
}
