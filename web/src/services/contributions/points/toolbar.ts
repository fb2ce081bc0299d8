// Toolbar buttons: their enabled, checked and shown states are their commands'.
import type { ToolbarItem } from '../../ui/bars';
import { declaredIcon } from '../icons';
import type { ContributionPoint } from './point';

export const toolbarPoint: ContributionPoint<'toolbar'> = {
  key: 'toolbar',
  part: 'toolbar',
  apply({ app }, toolbar, add) {
    const items = toolbar.map(({ icon, ...item }): ToolbarItem => ({
      ...item,
      ...(icon ? { icon: declaredIcon(icon) } : {}),
    }));
    add(app.toolbar.add(...items));
  },
};
