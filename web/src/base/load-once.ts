// Code a feature loads on first use: the import runs once and every caller shares it; a failed
// import is tried again on the next call. The code arrives together with the UI texts of the
// views it shows, so nothing it renders or reports can meet a text not loaded yet.
import { withViewTexts } from '../i18n/view-texts';
import { remember, type Remembered } from './remember';

export interface LoadOnce<T> extends Remembered<T> {
  /** A function that loads first, then runs `body` with the loaded value and its own arguments. */
  use<A extends unknown[], R>(body: (value: T, ...args: A) => R): (...args: A) => Promise<Awaited<R>>;
}

export function loadOnce<T>(load: () => Promise<T>): LoadOnce<T> {
  const get = remember(() => withViewTexts(load()));
  const use =
    <A extends unknown[], R>(body: (value: T, ...args: A) => R) =>
    async (...args: A): Promise<Awaited<R>> =>
      await body(await get(), ...args);
  return Object.defineProperty(get, 'use', { value: use }) as LoadOnce<T>;
}
