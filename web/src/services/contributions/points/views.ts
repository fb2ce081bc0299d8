// Panels' places: a panel is listed, can be toggled and keeps its region from the first frame. A
// feature's code registers the panel's view under the same id as it arrives, which takes the
// place (its first show asks for that code); a plugin's view is its panel page, with a toggle
// command of its own.
import { toDisposable, type Disposable } from '../../../base/events';
import type { App } from '../../app';
import type { ContributionPoint } from './point';
import { registerOwn } from './commands';

export const viewsPoint: ContributionPoint<'views'> = {
  key: 'views',
  part: 'panels',
  apply(owner, views, add) {
    const { app } = owner;
    for (const view of views) {
      if (owner.kind === 'plugin' && app.panels.get(view.id)) throw new Error(`the panel ${view.id} exists`);
      const { toggleCommand } = view;
      add(
        app.panels.register({
          id: view.id,
          title: view.title,
          region: view.region,
          ...(toggleCommand !== undefined ? { toggleCommand } : {}),
          render: () => owner.renderView?.(view.id) ?? null,
        }),
      );
      if (view.openSetting !== undefined) add(followSetting(app, view.id, view.openSetting));
      if (toggleCommand === undefined) continue;
      if (owner.kind === 'feature') {
        // The toggle standing in for the feature's own is checked while the panel shows, as that one is.
        const standIn = app.commands.isDeclared(toggleCommand) ? app.commands.get(toggleCommand) : undefined;
        if (standIn && !standIn.checked) standIn.checked = () => app.panels.isOpen(view.id);
        continue;
      }
      const toggle = registerOwn(owner, {
        id: toggleCommand,
        title: view.title,
        ...(owner.category !== undefined ? { category: owner.category } : {}),
        ...(view.when !== undefined ? { when: view.when } : {}),
        recordable: false,
        ...(owner.source !== undefined ? { source: owner.source } : {}),
        checked: () => app.panels.isOpen(view.id),
        run: () => app.panels.toggle(view.id),
      });
      if (toggle) add(toggle);
    }
  },
};

/** After the session's documents, so the panel opens beside them. */
const OPEN_AT_START_ORDER = 40;

/**
 * The panel `id` opens at start while `setting` is true, and the two follow each other after
 * that: the setting says whether the panel shows, and a change of either moves the other.
 */
function followSetting(app: App, id: string, setting: string): Disposable {
  const { panels, settings } = app;
  const wanted = () => settings.get<unknown>(setting) === true;
  let following = false;
  const follow = (move: () => void) => {
    if (following) return;
    following = true;
    try {
      move();
    } finally {
      following = false;
    }
  };
  const open = () => {
    if (wanted() && !panels.isOpen(id)) follow(() => panels.open(id, false));
  };
  if (app.hasStarted) open();
  else app.onStartup(OPEN_AT_START_ORDER, open);
  const layout = panels.layout.subscribe(() => {
    const shown = panels.isOpen(id);
    if (wanted() !== shown) follow(() => settings.set(setting, shown));
  });
  const changed = settings.onDidChange(() => {
    if (wanted() !== panels.isOpen(id)) follow(() => (wanted() ? panels.open(id, false) : panels.close(id)));
  });
  return toDisposable(() => {
    layout();
    changed.dispose();
  });
}
