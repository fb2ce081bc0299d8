// React access to the App for the frame's components.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import type { Event } from '../base/events';
import { WorkbenchServicesContext } from '../services/ui/react/context';
import type { FrameApp } from './deps';

export const FrameAppContext = createContext<FrameApp | null>(null);

export function useFrameApp(): FrameApp {
  const app = useContext(FrameAppContext);
  if (!app) throw new Error('useFrameApp() outside <FrameAppProvider>');
  return app;
}

export function FrameAppProvider({ app, children }: { app: FrameApp; children: ReactNode }) {
  return (
    <FrameAppContext.Provider value={app}>
      <WorkbenchServicesContext.Provider value={app}>{children}</WorkbenchServicesContext.Provider>
    </FrameAppContext.Provider>
  );
}

/** Re-renders on each of the events; returns a counter. */
export function useEvents(...events: Array<Event<unknown>>): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    const subs = events.map((event) => event(() => setCount((n) => n + 1)));
    return () => subs.forEach((s) => s.dispose());
    // The events themselves are the dependencies.
  }, events);
  return count;
}
