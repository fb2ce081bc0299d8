// Status-bar items: drawn from their data, so each is in its place from the first frame.
import { createElement } from 'react';
import { DeclaredStatusButton } from '../../ui/react/DeclaredStatusButton';
import type { ContributionPoint } from './point';
import { list, num, oneOf, record, str } from './point';
import { checkIcon } from './toolbar';

export const statusBarPoint: ContributionPoint<'statusBar'> = {
  key: 'statusBar',
  part: 'status-bar items',
  check: (value) =>
    list(
      record({
        id: str,
        align: oneOf('left', 'right'),
        order: num,
        'text?': str,
        'icon?': checkIcon,
        'tooltip?': str,
        command: str,
        'when?': str,
        'className?': str,
      }),
    )(value, 'statusBar'),
  apply({ app }, items, add) {
    for (const item of items)
      add(
        app.statusBar.add({
          id: item.id,
          align: item.align,
          order: item.order,
          render: () => createElement(DeclaredStatusButton, { app, item }),
        }),
      );
  },
};
