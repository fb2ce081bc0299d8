// A view whose code arrives on first show: the panel, tab or dialog renders nothing until then.
import { Suspense, lazy, type ReactNode } from 'react';
import { withViewTexts } from '../../../i18n/view-texts';

/**
 * A render function for code loaded on first render; `load` resolves to the real render
 * function, which then gets the arguments of each render call. The view's texts arrive with it.
 */
export function lazyView<A extends unknown[]>(
  load: () => Promise<(...args: A) => ReactNode>,
): (...args: A) => ReactNode {
  const View = lazy(async () => {
    const render = await withViewTexts(load());
    return { default: ({ args }: { args: A }) => render(...args) };
  });
  return (...args) => (
    <Suspense fallback={null}>
      <View args={args} />
    </Suspense>
  );
}
