// The feature registration `git`: for every open document with a path, its git information,
// the change gutter against HEAD, the branch chip and the git commands.
import type { StateEffectType } from '@codemirror/state';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { BranchChip } from './BranchChip';
import { loadOnce } from '../../base/load-once';
import type { Command } from '../../services/commands/commands';
import { GUTTER_ID, GUTTER_SETTING, gitGutterExtension, setGitGutter } from './gutter';
import { declaredGutter, fillGutter } from '../../services/contributions/gutter-slots';
import declaration from './contributes.json';
import { GitTracker } from './tracker';
import english from './locales/en.json';
import { COMMANDS, type CompareToText } from './names';
import { GIT } from '../../services/backend-domains';
import './git.css';
import { featureEvents } from '../../services/contributions/registry';

export interface GitFeatureOptions {
  /** The compare view's entry point; until it is built in, comparing only logs that it is missing. */
  compareToText?: CompareToText;
}

export interface GitFeature {
  tracker: GitTracker;
  dispose(): void;
}

const missingCompareView: CompareToText = () => {
  console.warn('[vantorel] the compare view is not available');
};

export function registerGit(app: App, options: GitFeatureOptions = {}): GitFeature {
  const { docs, settings, menus } = app;
  app.i18n.addBundle('git', { en: english });
  settings.registerDefaults({ [GUTTER_SETTING]: true });
  docs.registerMirroredEffect(setGitGutter as StateEffectType<unknown>);

  const tracker = new GitTracker(docs, app.service(GIT));
  // The column whose place was held from the first frame.
  const gutters = fillGutter(app, declaredGutter(declaration, GUTTER_ID), gitGutterExtension);
  const sync = (doc: Document, force: boolean) => {
    if (!doc.paged && gutters.sync(GUTTER_ID, doc, force)) tracker.repush(doc);
  };
  // A setting or language changed while the code was loading.
  for (const doc of docs.all()) sync(doc, false);

  const fetchIfPath = (doc: Document) => {
    if (doc.path !== null) void tracker.refresh(doc);
  };
  const subscriptions = [
    featureEvents(app, 'git').on('documentOpened', fetchIfPath),
    featureEvents(app, 'git').on('documentSaved', ({ doc }) => fetchIfPath(doc)),
    featureEvents(app, 'git').on('documentRenamed', ({ doc }) => {
      if (doc.path === null) tracker.drop(doc);
      else void tracker.refresh(doc);
    }),
    featureEvents(app, 'git').on('activeEditorChanged', (doc) => {
      if (doc && doc.path !== null && !tracker.knows(doc)) void tracker.refresh(doc);
    }),
    docs.onDidChangeContent(({ doc }) => tracker.schedule(doc)),
    featureEvents(app, 'git').on('documentClosed', (doc) => tracker.forget(doc)),
    featureEvents(app, 'git').on('documentChanged', (doc) => sync(doc, false)),
    featureEvents(app, 'git').on('configurationChanged', ({ keys }) => {
      if (keys.includes(GUTTER_SETTING)) for (const doc of docs.all()) sync(doc, true);
    }),
  ];

  const runs = loadOnce(async () =>
    (await import('./commands')).gitCommandRuns(app, {
      tracker,
      compareToText: () => options.compareToText ?? missingCompareView,
    }),
  );
  app.commands.registerAll([
    {
      id: 'view.toggleGitGutter',
      title: 'git:commands.toggleGutter',
      category: 'common:menu.view',
      recordable: false,
      checked: () => settings.get(GUTTER_SETTING) === true,
      run: () => settings.set(GUTTER_SETTING, settings.get(GUTTER_SETTING) !== true),
    },
    ...COMMANDS.map(([id, name, when]): Command => ({
      id,
      title: `git:commands.${name}`,
      category: 'git:category',
      when,
      recordable: false,
      run: runs.use((run) => run[name]()),
    })),
  ]);
  menus.add('view', { command: 'view.toggleGitGutter', group: '3_wrap', order: 60 });
  menus.addSubmenu('tools/git', 'git:menu.git', { group: '2_smartops', order: 35 });
  menus.add(
    'tools/git',
    { command: 'tools.gitCompareHead', group: '1_diff', order: 1 },
    { command: 'tools.gitBlameLine', group: '1_diff', order: 2 },
    { command: 'tools.gitRevertHunk', group: '1_diff', order: 3 },
    { command: 'tools.gitExportPatch', group: '1_diff', order: 4 },
    { command: 'tools.gitNextChange', group: '2_nav', order: 1 },
    { command: 'tools.gitPrevChange', group: '2_nav', order: 2 },
    { command: 'tools.gitRefresh', group: '3_sync', order: 1 },
  );
  app.statusBar.add({
    id: 'gitBranch',
    align: 'left',
    order: 15,
    render: () => createElement(BranchChip, { app, tracker }),
  });

  // Documents already open (a restored session) are fetched like newly opened ones.
  for (const doc of docs.all()) fetchIfPath(doc);

  return {
    tracker,
    dispose: () => {
      for (const s of subscriptions) s.dispose();
      tracker.dispose();
    },
  };
}
