import { useEffect, useState, useSyncExternalStore } from 'react';
import type { Event, Observable } from '../../../base/events';

/** Subscribes the component to an observable and returns its value. */
export function useObservable<T>(observable: Observable<T>): T {
  return useSyncExternalStore(observable.subscribe, observable.get, observable.get);
}

/** Re-renders the component whenever the event fires; returns a counter. */
export function useEventCount<T>(event: Event<T>): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    const subscription = event(() => setCount((n) => n + 1));
    return () => subscription.dispose();
  }, [event]);
  return count;
}
