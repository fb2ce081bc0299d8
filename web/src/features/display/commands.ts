// The view option toggles, Hide Lines, the fold-level commands and the document map toggle.
import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { App } from '../../services/app';
import type { Command, KeyEntry } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import {
  currentFoldable,
  currentFolded,
  foldedList,
  foldRangesWithLevels,
  foldSpec,
  parseUpTo,
  unfoldSpec,
} from './fold-levels';
import { hideLinesSpec } from '../../services/editor/drawing/hidden-lines';
import { MAP_SIZE_LIMIT } from './map-geometry';

const CATEGORY = 'common:menu.view';
const FOLD_WHEN = 'hasDocument && !largeFile && !pagedDocument';
export const LEVELS = [1, 2, 3, 4, 5, 6, 7, 8] as const;

const key = (key: string, mac: string): KeyEntry => ({ key, mac });

export function viewOptionCommands(app: App): Command[] {
  const { settings } = app;
  const toggle = (id: string, setting: string): Command => ({
    id,
    title: `viewopts:cmd.${id.slice('view.'.length)}`,
    category: CATEGORY,
    run: () => settings.set(setting, settings.get(setting) !== true),
    checked: () => settings.get(setting) === true,
  });
  // Show All Characters is the editor's own (services/editor/drawing).
  return [
    toggle('view.toggleShowEol', 'editor.showEol'),
    toggle('view.toggleShowNonPrinting', 'editor.showNonPrinting'),
    toggle('view.toggleIndentGuides', 'editor.indentGuides'),
    toggle('view.toggleWrapSymbol', 'editor.wrapSymbol'),
    {
      id: 'view.toggleDocumentMap',
      title: 'viewopts:cmd.documentMap',
      category: CATEGORY,
      run: () => {
        const on = settings.get('view.documentMap') !== true;
        settings.set('view.documentMap', on);
        const doc = app.docs.active();
        if (on && doc && doc.state.doc.length > MAP_SIZE_LIMIT) {
          app.notifications.info(app.t('viewopts:documentMap.tooLarge', { size: MAP_SIZE_LIMIT / (1024 * 1024) }));
        }
      },
      checked: () => settings.get('view.documentMap') === true,
    },
  ];
}

export function foldCommands(app: App): Command[] {
  /** Runs on the active document, its syntax tree parsed up to `upto` first. */
  const onDoc =
    (
      build: (state: EditorState) => TransactionSpec | null,
      upto: (state: EditorState) => number = (s) => s.doc.length,
    ) =>
    () => {
      const doc: Document | null = app.docs.active();
      if (!doc) return false;
      if (parseUpTo(doc.state, upto(doc.state))) doc.dispatch({});
      const spec = build(doc.state);
      if (spec) doc.dispatch(spec);
      return true;
    };
  const cursorLineEnd = (s: EditorState) => s.doc.lineAt(s.selection.main.head).to;
  const command = (id: string, run: () => boolean, keys?: KeyEntry[]): Command => ({
    id,
    title: `viewopts:cmd.${id.slice('view.'.length)}`,
    category: CATEGORY,
    when: FOLD_WHEN,
    ...(keys ? { keys } : {}),
    run,
  });
  const collapseCurrent = (s: EditorState) => {
    const range = currentFoldable(s);
    return range ? foldSpec(s, [range]) : null;
  };
  return [
    {
      id: 'view.hideLines',
      title: 'viewopts:cmd.hideLines',
      category: CATEGORY,
      when: 'hasDocument',
      keys: [key('Alt-h', 'Ctrl-Cmd-h')],
      run: () => {
        const doc = app.docs.active();
        if (!doc) return false;
        const spec = hideLinesSpec(doc.state);
        if (spec) doc.dispatch(spec);
        return true;
      },
    },
    command(
      'view.foldAll',
      onDoc((s) => foldSpec(s, foldRangesWithLevels(s))),
      [key('Alt-0', 'Cmd-Alt-0')],
    ),
    command(
      'view.unfoldAll',
      onDoc((s) => unfoldSpec(foldedList(s))),
      [key('Alt-Shift-0', 'Cmd-Alt-Shift-0')],
    ),
    command('view.collapseCurrentLevel', onDoc(collapseCurrent, cursorLineEnd), [key('Ctrl-Alt-f', 'Cmd-Alt-[')]),
    command(
      'view.uncollapseCurrentLevel',
      onDoc((s) => {
        const range = currentFolded(s);
        return range ? unfoldSpec([range]) : null;
      }, cursorLineEnd),
      [key('Ctrl-Alt-Shift-f', 'Cmd-Alt-]')],
    ),
    command(
      'view.toggleFold',
      onDoc((s) => {
        const folded = currentFolded(s);
        const line = s.doc.lineAt(s.selection.main.head);
        if (folded && folded.from >= line.from && folded.from <= line.to) return unfoldSpec([folded]);
        return collapseCurrent(s);
      }, cursorLineEnd),
    ),
    ...LEVELS.map((n) =>
      command(
        `view.collapseLevel${n}`,
        onDoc((s) =>
          foldSpec(
            s,
            foldRangesWithLevels(s).filter((r) => r.level === n),
          ),
        ),
        [key(`Alt-${n}`, `Cmd-Alt-${n}`)],
      ),
    ),
    ...LEVELS.map((n) =>
      command(
        `view.uncollapseLevel${n}`,
        onDoc((s) => {
          const folded = new Set(foldedList(s).map((r) => `${r.from}:${r.to}`));
          return unfoldSpec(foldRangesWithLevels(s).filter((r) => r.level === n && folded.has(`${r.from}:${r.to}`)));
        }),
        [key(`Alt-Shift-${n}`, `Cmd-Alt-Shift-${n}`)],
      ),
    ),
  ];
}
