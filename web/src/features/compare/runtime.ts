// The compare code that arrives with the first compare: the sessions, their editor state, the
// status summary, and what follows the settings, the linked scrolling and the UI language.
import { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { SCROLL_LINK } from '../../services/points/scroll-link';
import type { PreviousActive } from './previous-active';
import { CompareStatus } from './StatusItem';
import { navigationBar } from './view/navbar';
import { CompareSessions } from './view/sessions';
import { compareField } from './view/state';
import { featureEvents } from '../../services/contributions/registry';

export function startCompare(app: App, previousActive: PreviousActive): CompareSessions {
  const sessions = new CompareSessions(app, previousActive);

  app.editor.registerExtension(() => [
    compareField,
    navigationBar,
    // Wrapped lines and font changes move the equal lines apart again: align after them.
    EditorView.updateListener.of((update) => {
      if (!update.geometryChanged && !update.heightChanged) return;
      const value = update.state.field(compareField, false);
      if (value) sessions.queueAlign(value.session);
    }),
  ]);

  const updateContext = () => {
    app.context.set('compareActive', sessions.active() !== null);
    app.context.set('compareAny', sessions.sessions.length > 0);
  };
  sessions.onDidChange(updateContext);
  updateContext();

  featureEvents(app, 'compare').on('configurationChanged', ({ keys }) => {
    if (keys.includes('compare.showOnlyDiffs') || keys.includes('compare.navigationBar')) sessions.redrawAll();
    if (keys.includes('compare.syncScroll')) sessions.syncNow();
  });

  // Equal offsets in both panes: the spacers keep equal lines at equal heights. The split view
  // may register after this feature, so the link is installed once it is there.
  let linked = false;
  const link = () => {
    const service = linked ? undefined : app.service(SCROLL_LINK);
    if (!service) return;
    linked = true;
    service.setLink({ map: (_pane, from) => sessions.linkedOffsets(from) });
  };
  link();
  sessions.onDidChange(link);
  // The folded runs' labels are in the UI language.
  app.i18n.onDidChangeLocale(() => sessions.redrawAll());

  app.statusBar.add({
    id: 'compare',
    align: 'left',
    order: 30,
    render: () => createElement(CompareStatus, { app, sessions }),
  });
  return sessions;
}
