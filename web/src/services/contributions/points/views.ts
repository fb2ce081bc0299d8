// Panels' places: a panel is listed, can be toggled and keeps its region from the first frame. A
// feature's code registers the panel's view under the same id as it arrives, which takes the
// place (its first show asks for that code); a plugin's view is its panel page, with a toggle
// command of its own.
import { toDisposable, type Disposable } from '../../../base/events';
import type { App } from '../../app';
import type { ContributionPoint } from './point';
import { registerOwn } from './commands';

/** The setting `key` says whether the panel `id` is open, both ways; on now, the panel opens. */
function mirrorSetting(app: App, id: string, key: string): Disposable {
  let mirroring = false;
  const mirror = (fn: () => void) => {
    if (mirroring) return;
    mirroring = true;
    try {
      fn();
    } finally {
      mirroring = false;
    }
  };
  const wanted = () => app.settings.get<unknown>(key) === true;
  const layout = app.panels.layout.subscribe(() => {
    const open = app.panels.isOpen(id);
    if (wanted() !== open) mirror(() => app.settings.set(key, open));
  });
  const settings = app.settings.onDidChange(() => {
    if (wanted() !== app.panels.isOpen(id)) mirror(() => (wanted() ? app.panels.open(id) : app.panels.close(id)));
  });
  if (wanted()) app.panels.open(id);
  return toDisposable(() => {
    layout();
    settings.dispose();
  });
}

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
      if (view.setting !== undefined) add(mirrorSetting(app, view.id, view.setting));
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
