// A view whose code is loaded the first time it is shown (a panel's body, a preference editor):
// the shell renders nothing until the code has arrived, then the view in place, with the
// arguments of the render call.
import { lazy, Suspense, type ReactNode } from 'react';

export function lazyView<A extends unknown[] = []>(
  load: () => Promise<(...args: A) => ReactNode>,
): (...args: A) => ReactNode {
  const View = lazy(async () => {
    const render = await load();
    return { default: ({ args }: { args: A }) => render(...args) };
  });
  return (...args: A) => (
    <Suspense fallback={null}>
      <View args={args} />
    </Suspense>
  );
}
