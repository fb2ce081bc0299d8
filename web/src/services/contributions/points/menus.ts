// Menu items and submenus. A plugin's items name only the commands it did register (a taken id
// belongs to someone else); every change is shown at once.
import type { MenuItem } from '../../ui/menus';
import type { ContributionPoint } from './point';
import { toDisposable } from '../../../base/events';

export const menusPoint: ContributionPoint<'menus'> = {
  key: 'menus',
  part: 'menu entries',
  apply(owner, menus, add) {
    const { app } = owner;
    const own = (item: MenuItem) =>
      owner.kind === 'feature' || item.command === undefined || owner.owned.has(item.command);
    // Shown again once the items are gone.
    add(toDisposable(() => app.menus.invalidate()));
    for (const [menuId, items] of Object.entries(menus)) {
      const kept = items.filter(own).map((item) => ({ ...item }));
      if (kept.length > 0) add(app.menus.add(menuId, ...kept));
    }
    app.menus.invalidate();
  },
};

export const submenusPoint: ContributionPoint<'submenus'> = {
  key: 'submenus',
  part: 'submenus',
  apply({ app }, submenus, add) {
    for (const submenu of submenus) add(app.menus.addSubmenu(submenu.id, submenu.label, submenu.item, submenu.parent));
  },
};
