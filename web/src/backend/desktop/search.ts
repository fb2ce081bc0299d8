// Find in files: events arrive on a channel until the "done" event.
import type { SearchBackend } from '../domains/search';
import type { DesktopCaller } from './caller';

export function desktopSearch(io: DesktopCaller): SearchBackend {
  return {
    findInFiles: async (id, request, onEvent) => {
      let failure: { error: unknown } | null = null;
      let markDone!: () => void;
      const done = new Promise<void>((ok) => (markDone = ok));
      const channel = io.channel('find_in_files_start', (event) => {
        const isDone = event?.type === 'done';
        if (!failure) {
          try {
            onEvent(event);
          } catch (error) {
            failure = { error };
            if (!isDone) io.call('find_in_files_cancel', { id }).catch(() => undefined);
          }
        }
        if (isDone) markDone();
      });
      try {
        await io.call('find_in_files_start', { id, request, onEvent: channel });
        await done;
      } finally {
        channel.close();
      }
      if (failure) throw (failure as { error: unknown }).error;
    },
    cancelFindInFiles: async (id) => {
      await io.call('find_in_files_cancel', { id });
    },
  };
}
