// How the text is displayed (texts under "viewopts"): what the editor draws besides the text,
// hidden lines, the fold-level commands and the document map, with their commands, menus and
// toolbar buttons.
import { indentationMarkers } from '@replit/codemirror-indentation-markers';
import { Compartment, type Extension, type StateEffect } from '@codemirror/state';
import { ListIndentIncrease, Map as MapIcon, Pilcrow } from 'lucide-react';
import { createElement, type ComponentType } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { DocMeta } from '../../services/documents/format';
import type { EditorDocument } from '../../services/editor/editor-service';
import { foldCommands, LEVELS, viewOptionCommands } from './commands';
import { loadOnce } from '../../base/load-once';
import { edgeColumns } from './edge-columns';
import { eolStateField, eolSymbols, setEolState, type EolState } from './eol-symbols';
import { hiddenLabels, hiddenLines, type HiddenLabels } from './hidden-lines';
import { invisibleChars } from './invisible-chars';
import { computeOptions, VIEWOPTS_DEFAULTS, VIEWOPTS_KEYS, type ViewOptions, type ViewSettingKey } from './options';
import { tagMatching } from './tag-matching';
import { colour, viewTheme } from './theme';
import { wrapIndent, wrapSymbols } from './wrapping';
import english from './locales/en.json';

/** The JSON text of the options a document's editor was last configured with. */
export const APPLIED_KEY = 'viewopts.applied';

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

const icon = (component: ComponentType<{ size: number; strokeWidth: number; 'aria-hidden': boolean }>) =>
  createElement(component, { size: 16, strokeWidth: 1.75, 'aria-hidden': true });

export function registerViewOptions(app: App): void {
  const { docs, settings, i18n } = app;
  i18n.addBundle('viewopts', { en: english });
  settings.registerDefaults({ ...VIEWOPTS_DEFAULTS });

  // One object per UI language, so an unchanged language reconfigures nothing.
  let labels: HiddenLabels = makeLabels();
  function makeLabels(): HiddenLabels {
    return { marker: (count) => app.t('viewopts:hidden.lines', { count }), tooltip: app.t('viewopts:hidden.tooltip') };
  }

  // The document map's code arrives when a document first shows a map; the editors that asked for
  // it are configured again then.
  const mapCode = loadOnce(() => import('./document-map'));
  let mapAsked = false;
  const documentMap = (): Extension => {
    if (mapCode.loaded) return mapCode.loaded.documentMap;
    if (!mapAsked) {
      mapAsked = true;
      mapCode().then(
        () => {
          for (const doc of docs.all()) doc.data.delete(APPLIED_KEY);
          applyAll();
        },
        (error: unknown) => {
          mapAsked = false;
          console.error('[vantorel] the document map did not load', error);
        },
      );
    }
    return [];
  };
  const contentsFor = (options: ViewOptions) => contents(options, labels, options.documentMap ? documentMap() : []);

  const optionsOf = (doc: EditorDocument): ViewOptions =>
    computeOptions(
      (key: ViewSettingKey) =>
        key === 'view.documentMap' ? settings.get(key) : settings.get(key, doc.meta.languageId),
      doc.largeFile?.mode === 'restricted',
      i18n.locale,
    );

  app.editor.registerExtension((doc) => {
    const options = optionsOf(doc);
    doc.data.set(APPLIED_KEY, JSON.stringify(options));
    const content = contentsFor(options);
    return [
      NAMES.map((name) => VIEW_COMPARTMENTS[name].of(content[name])),
      hiddenLines,
      eolStateField.init(() => eolOf(doc)),
      viewTheme,
    ];
  });

  const apply = (doc: Document, withEol: boolean) => {
    const effects: StateEffect<unknown>[] = [];
    const options = optionsOf(doc);
    const json = JSON.stringify(options);
    if (doc.data.get(APPLIED_KEY) !== json) {
      doc.data.set(APPLIED_KEY, json);
      const content = contentsFor(options);
      effects.push(...NAMES.map((name) => VIEW_COMPARTMENTS[name].reconfigure(content[name])));
    }
    if (withEol) {
      const current = doc.state.field(eolStateField, false);
      const wanted = eolOf(doc);
      if (current && (current.eol !== wanted.eol || current.preserved !== wanted.preserved))
        effects.push(setEolState.of(wanted));
    }
    if (effects.length > 0) doc.dispatch({ effects });
  };
  const applyAll = () => {
    for (const doc of docs.all()) apply(doc, false);
  };

  settings.onDidChange(({ keys }) => {
    if (keys.some((k) => (VIEWOPTS_KEYS as string[]).includes(k))) applyAll();
  });
  docs.onDidChangeMeta((doc) => apply(doc, true));
  i18n.onDidChangeLocale(() => {
    labels = makeLabels();
    applyAll();
  });

  app.commands.registerAll([...viewOptionCommands(app), ...foldCommands(app)]);
  registerMenus(app);
}

function registerMenus(app: App): void {
  const { menus, toolbar } = app;
  menus.addSubmenu('view/symbols', 'viewopts:menu.symbols', { group: '2_symbols' });
  menus.add(
    'view/symbols',
    { command: 'view.toggleShowEol', group: '1_whitespace', order: 20 },
    { command: 'view.toggleShowNonPrinting', group: '1_whitespace', order: 30 },
    { command: 'view.toggleShowAllCharacters', group: '1_whitespace', order: 40 },
    { command: 'view.toggleIndentGuides', group: '2_guides', order: 10 },
    { command: 'view.toggleWrapSymbol', group: '2_guides', order: 20 },
  );
  menus.add(
    'view',
    { command: 'view.hideLines', group: '3_wrap', order: 30 },
    { command: 'view.foldAll', group: '4_fold', order: 10 },
    { command: 'view.unfoldAll', group: '4_fold', order: 20 },
    { command: 'view.collapseCurrentLevel', group: '4_fold', order: 30 },
    { command: 'view.uncollapseCurrentLevel', group: '4_fold', order: 40 },
    { command: 'view.toggleFold', group: '4_fold', order: 50 },
    { command: 'view.toggleDocumentMap', group: '6_panels', order: 10 },
  );
  menus.addSubmenu('view/collapseLevel', 'viewopts:menu.collapseLevel', { group: '4_fold', order: 60 });
  menus.addSubmenu('view/uncollapseLevel', 'viewopts:menu.uncollapseLevel', { group: '4_fold', order: 70 });
  for (const kind of ['collapse', 'uncollapse'] as const) {
    menus.add(
      `view/${kind}Level`,
      ...LEVELS.map((n) => ({ command: `view.${kind}Level${n}`, label: String(n), order: n })),
    );
  }
  toolbar.add(
    { group: '6_view', order: 3, command: 'view.toggleShowAllCharacters', icon: icon(Pilcrow) },
    { group: '6_view', order: 4, command: 'view.toggleIndentGuides', icon: icon(ListIndentIncrease) },
    { group: '6_view', order: 5, command: 'view.toggleDocumentMap', icon: icon(MapIcon) },
  );
}
