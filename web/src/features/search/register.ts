// The feature registration `search`: the Find dialog, its actions and commands, the Go To
// dialog, the match highlighting and the Search results panel.
import { createElement } from 'react';
import { lazyView } from '../../services/ui/react/lazy-view';
import type { App } from '../../services/app';
import { findMarkField } from '../../services/editor/find-marks';
import { SEARCH_SERVICE } from '../../services/points/search';
import { refreshHighlightEffect, searchHighlighter } from '../../services/search/highlight';
import { registerSearchMenus, RESULTS_PANEL, searchCommands, type SearchCode } from './commands';
import { loadOnce } from '../../base/load-once';
import { ResultsJumper } from './jump';
import { SearchService, SETTINGS } from '../../services/search/service';
import { parseRowId } from '../../services/search/results';
import english from './locales/en.json';
import './search.css';

export function registerSearch(app: App): SearchService {
  app.i18n.addBundle('search', { en: english });
  app.settings.registerDefaults({
    [SETTINGS.history]: [],
    [SETTINGS.replaceHistory]: [],
    [SETTINGS.dialogPos]: null,
  });
  const service = new SearchService(app);
  app.provide(SEARCH_SERVICE, service);
  // The actions and dialogs load with the first command that needs them, or once start-up is
  // done, whichever comes first: the first Ctrl+F of a session finds them ready.
  const code = loadOnce(async (): Promise<SearchCode> => {
    const [{ SearchActions }, { FindDialog }, { showGoTo }] = await Promise.all([
      import('./actions'),
      import('./FindDialog'),
      import('./GoToDialog'),
    ]);
    return { actions: new SearchActions(app, service), FindDialog, showGoTo };
  });
  // A failed load is tried again by the first command.
  app.whenStarted(() => code().catch(() => undefined));
  const jumper = new ResultsJumper(app, service.results);

  app.editor.registerExtension([findMarkField, searchHighlighter(() => service.highlightQuery())]);
  service.onHighlightChange(() => {
    for (const doc of app.docs.all()) if (!doc.paged) doc.dispatch({ effects: refreshHighlightEffect.of(null) });
  });

  // Hits bound to a document follow its edits; a closed document's entries keep their path.
  app.docs.onDidChangeContent(({ doc, transactions }) => {
    for (const tr of transactions) {
      if (tr.docChanged) service.results.mapDocument(doc.id, tr.changes, (pos) => tr.state.doc.lineAt(pos));
    }
  });
  app.docs.onDidClose((doc) => service.results.unbindDocument(doc.id));

  let dialogShown: { dispose(): void } | null = null;
  const showDialog = ({ FindDialog }: SearchCode) => {
    if (!service.dialog.get().open || dialogShown) return;
    dialogShown = app.overlays.show({
      id: 'search.dialog',
      render: () => createElement(FindDialog, { app, service }),
    });
  };
  service.dialog.subscribe(() => {
    const open = service.dialog.get().open;
    if (open && !dialogShown) {
      // Opened by another feature before the dialog's code came: it shows once it has.
      if (code.loaded) showDialog(code.loaded);
      else
        code().then(showDialog, (error: unknown) => {
          service.close();
          const detail = error instanceof Error ? error.message : String(error);
          app.notifications.error(
            app.t('common:featureLoadFailed', { command: app.t('search:commands.find') }),
            detail,
          );
        });
    } else if (!open && dialogShown) {
      dialogShown.dispose();
      dialogShown = null;
    }
  });

  app.commands.registerAll(searchCommands(app, service, code, jumper));
  registerSearchMenus(app);
  // What the results panel's context menu offers follows these, before its commands' code arrives.
  app.context.set('searchResultsAny', () => service.results.sets.get().length > 0);
  app.context.set('searchResultsSelected', () =>
    [...service.results.selection.get().rows].some((r) => {
      const { set, file, hit } = parseRowId(r);
      const s = service.results.get(set);
      return !!s && (file < 0 || (!!s.files[file] && (hit < 0 || !!s.files[file]!.hits[hit])));
    }),
  );
  app.panels.register({
    id: RESULTS_PANEL,
    title: 'search:results.title',
    region: 'bottom',
    toggleCommand: 'search.toggleResults',
    // The panel's code loads on its first show.
    render: lazyView(async () => {
      const { ResultsPanel } = await import('./ResultsPanel');
      return () => createElement(ResultsPanel, { app, results: service.results, jumper });
    }),
  });
  return service;
}
