// Captured runs of a command line; output is acknowledged so the back end can pace it.
import type { ProcessesBackend } from '../domains/processes';
import type { DesktopCaller } from './caller';

export function desktopProcesses(io: DesktopCaller): ProcessesBackend {
  return {
    runProcess: async (id, request, onEvent) => {
      let pending = 0;
      let scheduled = false;
      const acknowledge = () => {
        scheduled = false;
        const count = pending;
        pending = 0;
        if (count > 0) io.call('process_ack', { id, count }).catch(() => undefined);
      };
      // The run's events follow the reply, so the channel stays open until its "exit" event.
      const channel = io.channel('process_run', (event) => {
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
        await io.call('process_run', { id, request, onEvent: channel });
      } catch (error) {
        channel.close();
        throw error;
      }
    },
    killProcess: async (id) => {
      await io.call('process_kill', { id });
    },
  };
}
