// Find in files: events arrive on a channel until the "done" event.
import { DesktopWatch } from './watch';
import type * as T from '../types';

export class DesktopSearch extends DesktopWatch implements T.SearchBackend {
  async findInFiles(id: string, request: T.JsonObject, onEvent: (event: T.FindInFilesEvent) => void) {
    let failure: { error: unknown } | null = null;
    let markDone!: () => void;
    const done = new Promise<void>((ok) => (markDone = ok));
    const channel = this.host.channel((message) => {
      // The channel carries this domain's events only.
      const event = message as T.FindInFilesEvent;
      const isDone = event?.type === 'done';
      if (!failure) {
        try {
          onEvent(event);
        } catch (error) {
          failure = { error };
          if (!isDone) this.call('find_in_files_cancel', { id }).catch(() => undefined);
        }
      }
      if (isDone) markDone();
    });
    try {
      await this.call('find_in_files_start', { id, request, onEvent: channel });
      await done;
    } finally {
      channel.close();
    }
    if (failure) throw (failure as { error: unknown }).error;
  }
  async cancelFindInFiles(id: string) {
    await this.call('find_in_files_cancel', { id });
  }
}
