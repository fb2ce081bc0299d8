// Letting the work a test started finish before its environment goes. A chunk still loading, or
// a mounted React root whose scheduler runs on, fails after the file ends (no window, no module
// loader any more), from outside every test. The React roots the code creates are kept for that.
import type * as ReactDomClient from 'react-dom/client';
import type { App } from '../../src/services/app';
import { contributionRegistry, loadsOnceStarted } from '../../src/services/contributions/registry';

const roots: ReactDomClient.Root[] = [];

/** For `vi.mock('react-dom/client', …)`: the real module, keeping each root it creates. */
export function keepingRoots(real: typeof ReactDomClient): typeof ReactDomClient {
  return {
    ...real,
    createRoot: (...args) => {
      const root = real.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
}

/** Unmounts every root created so far. */
export function unmountRoots(): void {
  for (const root of roots.splice(0)) root.unmount();
}

/** Waits for the code Remote Files loads as it starts, which its start does not wait for. */
export async function remoteCodeLoaded(): Promise<void> {
  await import('../../src/features/remote/activation');
}

/**
 * Waits for the work a booted app starts once its first screen is up (the features that load
 * then, which may mount roots of their own), then unmounts every root.
 */
export async function settleBooted(app: App): Promise<void> {
  await remoteCodeLoaded();
  await new Promise<void>((resolve) => app.afterStartup(resolve));
  const registry = contributionRegistry(app);
  await Promise.allSettled(
    registry
      .declarations()
      .filter(loadsOnceStarted)
      .map(({ name }) => registry.activate(name)),
  );
  unmountRoots();
}
