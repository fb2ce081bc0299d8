// Find in files over the in-memory file system.
import { findInMemFs, type FindControl } from '../find-in-files';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemorySearch = ReturnType<typeof memorySearch>;

export function memorySearch({ fs, record }: MemoryContext) {
  const searches = new Map<string, FindControl>();
  return domainObject<T.SearchBackend>()({
    async findInFiles(id: string, request: T.JsonObject, onEvent: (event: T.FindInFilesEvent) => void) {
      record('findInFiles', id, request);
      // A new search under the same id replaces the old one.
      const earlier = searches.get(id);
      if (earlier) earlier.cancelled = true;
      const control = { cancelled: false };
      searches.set(id, control);
      let failure: { error: unknown } | null = null;
      try {
        await findInMemFs(
          fs,
          request,
          (event) => {
            if (failure) return;
            try {
              onEvent(event);
            } catch (error) {
              failure = { error };
              if (event.type !== 'done') control.cancelled = true;
            }
          },
          control,
        );
      } finally {
        if (searches.get(id) === control) searches.delete(id);
      }
      if (failure) throw (failure as { error: unknown }).error;
    },
    async cancelFindInFiles(id: string) {
      record('cancelFindInFiles', id);
      const control = searches.get(id);
      if (control) control.cancelled = true;
    },
  });
}
