// The help documents: the user guide and the keyboard shortcut reference as read-only Markdown
// tabs, and "Report an Issue".
import type { App } from '../../services/app';
import { environmentSummary } from '../../frame/environment-summary';
import { builtInHelpAssets, type HelpAssets } from './assets';
import { NS, HelpDocuments } from './help-tabs';
import { reportBody, reportIssueUrl } from './report';
import english from './locales/en.json';
import { WINDOW } from '../../services/backend-domains';

export function registerDocs(app: App, assets: HelpAssets = builtInHelpAssets()): HelpDocuments {
  app.i18n.addBundle(NS, { en: english });
  const help = new HelpDocuments(app, assets);
  // Help tabs a session restored become help tabs again once the app is up (at once when help's
  // code arrives after start); opening one once the app has started waits for that.
  const adopted = app.whenStarted(() => help.adoptRestored());
  const open = async (kind: 'userGuide' | 'keyboardShortcuts') => {
    if (app.hasStarted) await adopted;
    return help.open(kind);
  };
  const category = 'common:menu.help';
  app.commands.registerAll([
    {
      id: 'help.userGuide',
      title: 'docs:commands.userGuide',
      category,
      recordable: false,
      keys: [{ key: 'Shift-F1' }],
      run: () => open('userGuide'),
    },
    {
      id: 'help.keyboardShortcuts',
      title: 'docs:commands.keyboardShortcuts',
      category,
      recordable: false,
      run: () => open('keyboardShortcuts'),
    },
    {
      id: 'help.reportIssue',
      title: 'docs:commands.reportIssue',
      category,
      recordable: false,
      run: async () => {
        const texts = {
          happened: app.t('docs:report.happened'),
          expected: app.t('docs:report.expected'),
          steps: app.t('docs:report.steps'),
          environment: app.t('docs:report.environment'),
        };
        const url = reportIssueUrl(reportBody(texts, environmentSummary(app)));
        await app
          .service(WINDOW)
          .openExternal(url)
          .catch((error: unknown) => app.docs.reportError(error));
      },
    },
  ]);
  app.menus.add(
    'help',
    { command: 'help.userGuide', group: '0_docs', order: 1 },
    { command: 'help.keyboardShortcuts', group: '0_docs', order: 2 },
    { command: 'help.reportIssue', group: '1_web', order: 10 },
  );
  app.i18n.onDidChangeLocale(() => void help.reloadAll());
  return help;
}
