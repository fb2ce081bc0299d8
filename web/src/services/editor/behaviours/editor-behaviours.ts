// What the editing settings change inside every editor from the first one on: links, word
// characters, smart highlighting, right-click selection and scrolling past the last line.
import { getSearchQuery } from '@codemirror/search';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { EditorView, scrollPastEnd } from '@codemirror/view';
import type { I18nService } from '../../../i18n/i18n';
import type { DocumentManager } from '../../documents/manager';
import type { SettingsService } from '../../settings';
import type { EditorDocument, EditorService } from '../editor-service';
import { PANES } from '../../documents/document';
import { linkExtension, refreshLinks } from './link-view';
import { linkPattern, linkSchemes } from '../../links/links';
import { openLink, type LinkOpenerHost } from '../../links/open-link';
import { refreshSmartHighlight, smartHighlighter, type SmartOptions } from './smart-highlight';
import './behaviours.css';

/** What the editor behaviours need of the App (they are made as it is built). */
export interface BehaviourHost extends LinkOpenerHost {
  readonly os: string;
  readonly settings: SettingsService;
  readonly docs: DocumentManager;
  readonly editor: EditorService;
  readonly i18n: Pick<I18nService, 'onDidChangeLocale'>;
}

/** The settings the editor behaviours read, with their defaults. */
export const BEHAVIOUR_DEFAULTS = {
  'delimiter.wordCharsMode': 'default',
  'delimiter.extraWordChars': '',
  'editor.scrollBeyondLastLine': false,
  'editor.rightClickKeepsSelection': false,
  'highlight.smart.matchCase': false,
  'highlight.smart.wholeWord': true,
  'highlight.smart.useFindSettings': false,
  'highlight.smart.otherView': false,
  'link.enabled': true,
  'link.customSchemes': 'ssh:// sftp:// git:// svn:// smb:// tel:',
} as const;

/** The characters of the extra-word-characters text that are not word characters already, each once. */
export function extraWordChars(mode: unknown, text: unknown): string {
  if (mode !== 'custom' || typeof text !== 'string') return '';
  const out = new Set<string>();
  for (const ch of text) {
    if (/\s/u.test(ch) || /[\p{L}\p{M}\p{N}_]/u.test(ch)) continue;
    out.add(ch);
  }
  return [...out].join('');
}

/** A press that moves the caret only when it lands outside the selection, as the setting says. */
export function rightClickSelection(app: Pick<BehaviourHost, 'os' | 'settings'>): Extension {
  return EditorView.domEventHandlers({
    mousedown(event, view) {
      const secondary =
        event.button === 2 || (app.os === 'macos' && event.button === 0 && event.ctrlKey && !event.metaKey);
      if (!secondary) return false;
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      const inside = pos !== null && view.state.selection.ranges.some((r) => !r.empty && r.from <= pos && pos <= r.to);
      if (!inside && pos !== null && app.settings.get('editor.rightClickKeepsSelection') !== true) {
        view.dispatch({ selection: { anchor: pos }, userEvent: 'select.pointer' });
      }
      view.focus();
      if (!(inside && event.button === 2)) event.preventDefault();
      return true;
    },
  });
}

const LINK_KEYS = ['link.enabled', 'link.customSchemes'];
const WORD_KEYS = ['delimiter.wordCharsMode', 'delimiter.extraWordChars'];

/** Installs the editor behaviours of the App as it is built. */
export function installEditorBehaviours(app: BehaviourHost): void {
  const { settings, docs } = app;
  settings.registerDefaults({ ...BEHAVIOUR_DEFAULTS });
  const compartment = new Compartment();
  let pattern = linkPattern(linkSchemes(settings.get('link.customSchemes')));
  const tooltip = () => app.t(app.os === 'macos' ? 'prefs:link.tooltipMac' : 'prefs:link.tooltip');
  const links = linkExtension({
    pattern: () => pattern,
    tooltip,
    isMac: app.os === 'macos',
    open: (url) => void openLink(app, url),
  });
  const rightClick = rightClickSelection(app);

  const content = (doc: EditorDocument): Extension => {
    const chars = extraWordChars(settings.get('delimiter.wordCharsMode'), settings.get('delimiter.extraWordChars'));
    return [
      settings.get('link.enabled') === true && doc.largeFile?.mode !== 'paged' ? links : [],
      chars ? EditorState.languageData.of(() => [{ wordChars: chars }]) : [],
      settings.get('editor.scrollBeyondLastLine') === true ? scrollPastEnd() : [],
      rightClick,
    ];
  };
  app.editor.registerExtension((doc) => compartment.of(content(doc)));
  const reconfigureAll = () => {
    for (const doc of docs.all()) doc.dispatch({ effects: compartment.reconfigure(content(doc)) });
  };

  // Smart highlighting: the active view's query, mirrored into the other pane when asked.
  let activeQuery: string | null = null;
  let refreshQueued = false;
  const visibleViews = (): EditorView[] =>
    PANES.flatMap((pane) => {
      const doc = docs.activeIn(pane);
      const view = doc ? docs.editorIn(doc, pane)?.view : null;
      return view ? [view] : [];
    });
  const refreshSmart = () => {
    if (refreshQueued) return;
    refreshQueued = true;
    queueMicrotask(() => {
      refreshQueued = false;
      for (const view of visibleViews()) view.dispatch({ effects: refreshSmartHighlight.of(null) });
    });
  };
  const smartOptions = (view: EditorView): SmartOptions => {
    if (settings.get('highlight.smart.useFindSettings') === true) {
      const query = getSearchQuery(view.state);
      return { matchCase: query.caseSensitive, wholeWord: query.wholeWord };
    }
    return {
      matchCase: settings.get('highlight.smart.matchCase') === true,
      wholeWord: settings.get('highlight.smart.wholeWord') === true,
    };
  };
  app.editor.setSmartHighlight(
    smartHighlighter({
      options: smartOptions,
      isActive: (view) => docs.activeView() === view,
      report: (_view, query) => {
        if (query === activeQuery) return;
        activeQuery = query;
        if (settings.get('highlight.smart.otherView') === true) refreshSmart();
      },
      mirrored: () => (settings.get('highlight.smart.otherView') === true ? activeQuery : null),
    }),
  );
  docs.onDidChangeActive(refreshSmart);

  settings.onDidChange(({ keys }) => {
    if (keys.some((key) => key === 'link.customSchemes'))
      pattern = linkPattern(linkSchemes(settings.get('link.customSchemes')));
    if (keys.some((key) => [...LINK_KEYS, ...WORD_KEYS, 'editor.scrollBeyondLastLine'].includes(key))) reconfigureAll();
    if (keys.some((key) => key.startsWith('highlight.smart.') || key.startsWith('delimiter.'))) {
      activeQuery = null;
      app.editor.reconfigureAll();
      refreshSmart();
    }
  });
  app.i18n.onDidChangeLocale(() => {
    for (const view of visibleViews()) view.dispatch({ effects: refreshLinks.of(null) });
  });
}
