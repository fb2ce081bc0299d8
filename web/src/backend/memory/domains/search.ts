// Find in files over the in-memory file system.
import { findInMemFs, type FindControl } from '../find-in-files';
import { MemoryWatch } from './watch';
import type * as T from '../../types';

export class MemorySearch extends MemoryWatch implements T.SearchBackend {
  private readonly searches = new Map<string, FindControl>();
  async findInFiles(id: string, request: T.JsonObject, onEvent: (event: T.FindInFilesEvent) => void) {
    this.record('findInFiles', id, request);
    // A new search under the same id replaces the old one.
    const earlier = this.searches.get(id);
    if (earlier) earlier.cancelled = true;
    const control = { cancelled: false };
    this.searches.set(id, control);
    let failure: { error: unknown } | null = null;
    try {
      await findInMemFs(
        this.fs,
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
      if (this.searches.get(id) === control) this.searches.delete(id);
    }
    if (failure) throw (failure as { error: unknown }).error;
  }
  async cancelFindInFiles(id: string) {
    this.record('cancelFindInFiles', id);
    const control = this.searches.get(id);
    if (control) control.cancelled = true;
  }
}
