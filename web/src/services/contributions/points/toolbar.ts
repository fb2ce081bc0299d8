// Toolbar buttons: their enabled, checked and shown states are their commands'.
import type { ToolbarItem } from '../../ui/bars';
import { declaredIcon } from '../icons';
import type { ContributionPoint } from './point';
import { any, list, num, record, str } from './point';

export const checkIcon = record({ name: str, node: any, 'props?': any });

export const toolbarPoint: ContributionPoint<'toolbar'> = {
  key: 'toolbar',
  part: 'toolbar',
  check: (value) =>
    list(record({ command: str, group: str, order: num, 'args?': any, 'label?': str, 'icon?': checkIcon }))(
      value,
      'toolbar',
    ),
  apply({ app }, toolbar, add) {
    const items = toolbar.map(({ icon, ...item }): ToolbarItem => ({
      ...item,
      ...(icon ? { icon: declaredIcon(icon) } : {}),
    }));
    add(app.toolbar.add(...items));
  },
};
