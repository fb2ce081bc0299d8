// The feature registration `diagnostics`: live checks of open documents, their marks in the
// editor, the Problems panel, the stepping commands and the status summary.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';
import { ProblemsModel } from './problems';
import { DiagnosticsService } from './service';
import { SETTING_LIVE_DIAGNOSTICS } from './marks';
import { DiagnosticsSummary } from './DiagnosticsSummary';
import './diagnostics.css';

export const PANEL_ID = 'problemsPanel';
export const PANEL_COMMAND = 'tools.problemsPanel';
const STEP_WHEN = 'hasDocument && !pagedDocument';

export function registerDiagnostics(app: App): DiagnosticsService {
  app.i18n.addBundle('diagnostics', { en: english });
  const service = new DiagnosticsService(app);
  const model = new ProblemsModel(app, service);
  app.commands.registerAll([
    {
      id: 'view.toggleLiveDiagnostics',
      title: 'diagnostics:cmd.toggle',
      category: 'common:menu.view',
      run: () => app.settings.set(SETTING_LIVE_DIAGNOSTICS, app.settings.get(SETTING_LIVE_DIAGNOSTICS) !== true),
      checked: () => app.settings.get(SETTING_LIVE_DIAGNOSTICS) === true,
    },
    {
      id: PANEL_COMMAND,
      title: 'diagnostics:cmd.problems',
      category: 'diagnostics:category',
      recordable: false,
      run: () => app.panels.toggle(PANEL_ID),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: 'tools.nextProblem',
      title: 'diagnostics:cmd.next',
      category: 'diagnostics:category',
      recordable: false,
      when: STEP_WHEN,
      keys: [{ key: 'Alt-F8' }],
      run: () => service.step(1),
    },
    {
      id: 'tools.prevProblem',
      title: 'diagnostics:cmd.prev',
      category: 'diagnostics:category',
      recordable: false,
      when: STEP_WHEN,
      keys: [{ key: 'Alt-Shift-F8' }],
      run: () => service.step(-1),
    },
  ]);
  app.menus.add('view', { command: 'view.toggleLiveDiagnostics', group: '2_wrap', order: 6 });
  app.menus.add(
    'tools/devStudio',
    { command: PANEL_COMMAND, group: '1_inspect', order: 55 },
    { command: 'tools.nextProblem', group: '1_inspect', order: 56 },
    { command: 'tools.prevProblem', group: '1_inspect', order: 57 },
  );
  app.panels.register({
    id: PANEL_ID,
    title: 'diagnostics:panel.title',
    region: 'bottom',
    toggleCommand: PANEL_COMMAND,
    render: lazyView(async () => {
      const { ProblemsPanel } = await import('./ProblemsPanel');
      return () => createElement(ProblemsPanel, { model });
    }),
  });
  app.statusBar.add({
    id: 'diagnostics.summary',
    align: 'left',
    order: 28,
    render: () => createElement(DiagnosticsSummary, { app, service, open: () => app.panels.open(PANEL_ID) }),
  });
  return service;
}
