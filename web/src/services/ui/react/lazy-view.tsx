// A view whose code is loaded the first time it is shown (a panel's or a dialog's body): the
// shell renders nothing until the code has arrived, then the view in place.
import { lazy, Suspense, type ReactNode } from 'react';

export function lazyView(load: () => Promise<() => ReactNode>): () => ReactNode {
  const View = lazy(async () => {
    const render = await load();
    return { default: () => render() };
  });
  return () => (
    <Suspense fallback={null}>
      <View />
    </Suspense>
  );
}
