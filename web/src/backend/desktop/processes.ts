// Captured runs of a command line; output is acknowledged so the back end can pace it.
import { DesktopHex } from './hex';
import type * as T from '../types';

export class DesktopProcesses extends DesktopHex implements T.ProcessesBackend {
  async runProcess(id: string, request: T.JsonObject, onEvent: (event: T.ProcessEvent) => void) {
    let pending = 0;
    let scheduled = false;
    const acknowledge = () => {
      scheduled = false;
      const count = pending;
      pending = 0;
      if (count > 0) this.call('process_ack', { id, count }).catch(() => undefined);
    };
    // The run's events follow the reply, so the channel stays open until its "exit" event.
    const channel = this.host.channel((message) => {
      // The channel carries this domain's events only.
      const event = message as T.ProcessEvent;
      if (event?.type === 'exit') {
        channel.close();
        onEvent(event);
        return;
      }
      try {
        onEvent(event);
      } finally {
        pending++;
        if (!scheduled) {
          scheduled = true;
          setTimeout(acknowledge, 0);
        }
      }
    });
    try {
      return await this.call('process_run', { id, request, onEvent: channel });
    } catch (error) {
      channel.close();
      throw error;
    }
  }
  async killProcess(id: string) {
    await this.call('process_kill', { id });
  }
}
