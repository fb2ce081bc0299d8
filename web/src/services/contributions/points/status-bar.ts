// Status-bar items: drawn from their data, so each is in its place from the first frame.
import { createElement } from 'react';
import { DeclaredStatusButton } from '../../ui/react/DeclaredStatusButton';
import type { ContributionPoint } from './point';

export const statusBarPoint: ContributionPoint<'statusBar'> = {
  key: 'statusBar',
  part: 'status-bar items',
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
