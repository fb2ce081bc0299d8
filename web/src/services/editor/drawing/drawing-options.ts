// How each editor draws its text beyond the text itself (line endings, invisible characters,
// indent guides, wrap symbols and indent, edge columns, matching tags, hidden lines), read from the
// settings. It is here from the first frame, so a restored editor is drawn as its settings say;
// the view-option commands and the document map's code arrive later and fill in what is theirs.
import { indentationMarkers } from '@replit/codemirror-indentation-markers';
import { Compartment, type Extension, type StateEffect } from '@codemirror/state';
import type { I18nService } from '../../../i18n/i18n';
import type { CommandRegistry } from '../../commands/commands';
import type { DocumentManager } from '../../documents/manager';
import type { SettingsService } from '../../settings';
import type { ServiceKey } from '../../extension-points';
import type { EditorService } from '../editor-service';
import type { Document } from '../../documents/document';
import type { DocMeta } from '../../documents/format';
import { serviceKey } from '../../extension-points';
import type { EditorDocument } from '../editor-service';

/** What the drawing options need of the App (they are made as it is built). */
export interface DrawingHost {
  readonly docs: DocumentManager;
  readonly settings: SettingsService;
  readonly editor: EditorService;
  readonly i18n: I18nService;
  readonly commands: CommandRegistry;
  t: I18nService['t'];
  whenService<T>(key: ServiceKey<T>): Promise<T>;
}
import { edgeColumns } from './edge-columns';
import { eolStateField, eolSymbols, setEolState, type EolState } from './eol-symbols';
import { hiddenLabels, hiddenLines, type HiddenLabels } from './hidden-lines';
import { invisibleChars } from './invisible-chars';
import { computeOptions, VIEWOPTS_DEFAULTS, VIEWOPTS_KEYS, type ViewOptions, type ViewSettingKey } from './options';
import { tagMatching } from './tag-matching';
import { colour, viewTheme } from './theme';
import { wrapIndent, wrapSymbols } from './wrapping';

/** The JSON text of the options a document's editor was last configured with. */
export const APPLIED_KEY = 'viewopts.applied';

/** Where the document map's code comes from: the feature that draws it provides this. */
export interface DocumentMapSource {
  load(): Promise<Extension>;
}
export const DOCUMENT_MAP = serviceKey<DocumentMapSource>('display.documentMap');

const NAMES = [
  'eol',
  'nonPrinting',
  'indentGuides',
  'wrapSymbol',
  'edge',
  'wrapIndent',
  'matchTags',
  'documentMap',
  'labels',
] as const;
type Slot = (typeof NAMES)[number];
export const VIEW_COMPARTMENTS = Object.fromEntries(NAMES.map((name) => [name, new Compartment()])) as Record<
  Slot,
  Compartment
>;

const indentGuides = indentationMarkers({
  hideFirstIndent: true,
  markerType: 'fullScope',
  thickness: 1,
  colors: {
    light: colour('--vl-indent-guide'),
    dark: colour('--vl-indent-guide'),
    activeLight: colour('--vl-indent-guide-active'),
    activeDark: colour('--vl-indent-guide-active'),
  },
});

function contents(options: ViewOptions, labels: HiddenLabels, documentMap: Extension): Record<Slot, Extension> {
  return {
    eol: options.eol ? eolSymbols : [],
    nonPrinting: options.nonPrinting ? invisibleChars : [],
    indentGuides: options.indentGuides ? indentGuides : [],
    wrapSymbol: options.wrapSymbol ? wrapSymbols : [],
    edge: edgeColumns(options.edgeColumns, options.edgeMode),
    wrapIndent: options.wrapIndent === 'default' ? [] : wrapIndent(options.wrapIndent),
    matchTags: options.matchTags ? tagMatching : [],
    documentMap: options.documentMap ? documentMap : [],
    labels: hiddenLabels.of(labels),
  };
}

/** The line-ending state of a document's format (documents built for tests may carry none). */
function eolOf(doc: EditorDocument): EolState {
  const meta = doc.meta as Partial<DocMeta>;
  return { eol: meta.eol ?? 'lf', preserved: meta.eolPreserved === true };
}

export class DrawingOptions {
  private labels: HiddenLabels;
  private map: Extension | null = null;
  private mapAsked = false;

  constructor(private readonly app: DrawingHost) {
    const { docs, settings, editor, i18n } = app;
    this.labels = this.makeLabels();
    settings.registerDefaults({ ...VIEWOPTS_DEFAULTS });
    editor.registerExtension((doc) => {
      const options = this.optionsOf(doc);
      doc.data.set(APPLIED_KEY, JSON.stringify(options));
      const content = this.contentsFor(options);
      return [
        NAMES.map((name) => VIEW_COMPARTMENTS[name].of(content[name])),
        hiddenLines,
        eolStateField.init(() => eolOf(doc)),
        viewTheme,
      ];
    });
    settings.onDidChange(({ keys }) => {
      if (keys.some((k) => (VIEWOPTS_KEYS as string[]).includes(k))) this.applyAll();
    });
    docs.onDidChangeMeta((doc) => this.apply(doc, true));
    i18n.onDidChangeLocale(() => {
      this.labels = this.makeLabels();
      this.applyAll();
    });
    // Its checked state reads two settings, which a declared command's rule cannot say: the
    // toolbar shows it pressed from the first frame.
    const bothOn = () => settings.get('editor.showWhitespace') === true && settings.get('editor.showEol') === true;
    app.commands.registerAll([
      {
        id: 'view.toggleShowAllCharacters',
        title: 'viewopts:cmd.toggleShowAllCharacters',
        keywords: 'viewopts:keywords.showAllCharacters',
        category: 'common:menu.view',
        run: () => {
          const on = !bothOn();
          settings.setMany({ 'editor.showWhitespace': on, 'editor.showEol': on });
        },
        checked: bothOn,
      },
    ]);
  }

  /** One object per UI language, so an unchanged language reconfigures nothing. */
  private makeLabels(): HiddenLabels {
    const { t } = this.app;
    return { marker: (count) => t('viewopts:hidden.lines', { count }), tooltip: t('viewopts:hidden.tooltip') };
  }

  private optionsOf(doc: EditorDocument): ViewOptions {
    const { settings, i18n } = this.app;
    return computeOptions(
      (key: ViewSettingKey) =>
        key === 'view.documentMap' ? settings.get(key) : settings.get(key, doc.meta.languageId),
      doc.largeFile?.mode === 'restricted',
      i18n.locale,
    );
  }

  private contentsFor(options: ViewOptions): Record<Slot, Extension> {
    return contents(options, this.labels, options.documentMap ? this.documentMap() : []);
  }

  /**
   * The document map, once its code is in; the first document that shows one asks for it, and
   * the editors are configured again as it arrives.
   */
  private documentMap(): Extension {
    if (this.map) return this.map;
    if (!this.mapAsked) {
      this.mapAsked = true;
      this.app
        .whenService(DOCUMENT_MAP)
        .then((source) => source.load())
        .then(
          (map) => {
            this.map = map;
            for (const doc of this.app.docs.all()) doc.data.delete(APPLIED_KEY);
            this.applyAll();
          },
          (error: unknown) => {
            this.mapAsked = false;
            console.error('[vantorel] the document map did not load', error);
          },
        );
    }
    return [];
  }

  private apply(doc: Document, withEol: boolean): void {
    const effects: StateEffect<unknown>[] = [];
    const options = this.optionsOf(doc);
    const json = JSON.stringify(options);
    if (doc.data.get(APPLIED_KEY) !== json) {
      doc.data.set(APPLIED_KEY, json);
      const content = this.contentsFor(options);
      effects.push(...NAMES.map((name) => VIEW_COMPARTMENTS[name].reconfigure(content[name])));
    }
    if (withEol) {
      const current = doc.state.field(eolStateField, false);
      const wanted = eolOf(doc);
      if (current && (current.eol !== wanted.eol || current.preserved !== wanted.preserved))
        effects.push(setEolState.of(wanted));
    }
    if (effects.length > 0) doc.dispatch({ effects });
  }

  /** Configures every editor again where its options changed. */
  applyAll(): void {
    for (const doc of this.app.docs.all()) this.apply(doc, false);
  }
}

// By the App's editor service, whose editors they draw.
const homes = new WeakMap<object, DrawingOptions>();

/** The App's drawing options, made as the App is built. */
export function drawingOptions(app: DrawingHost): DrawingOptions {
  let home = homes.get(app.editor);
  if (!home) homes.set(app.editor, (home = new DrawingOptions(app)));
  return home;
}
