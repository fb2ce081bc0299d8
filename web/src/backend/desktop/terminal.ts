// Terminal sessions on a pseudo-terminal.
import type { TerminalBackend } from '../domains/terminal';
import type { DesktopCaller } from './caller';

export function desktopTerminal(io: DesktopCaller): TerminalBackend {
  return {
    ptySpawn: async (id, request, onEvent) => {
      // The terminal's channel lives as long as the session: its "exit" event is the last one.
      const channel = io.channel('pty_spawn', (event) => {
        if (event?.type === 'exit') channel.close();
        onEvent(event);
      });
      try {
        await io.call('pty_spawn', { id, request, onEvent: channel });
      } catch (error) {
        channel.close();
        throw error;
      }
    },
    ptyAck: (id, count) => {
      if (count > 0) io.call('pty_ack', { id, count }).catch(() => undefined);
    },
    ptyWrite: async (id, data) => {
      await io.call('pty_write', { id, data });
    },
    ptyResize: async (id, cols, rows) => {
      await io.call('pty_resize', { id, cols, rows });
    },
    ptyKill: async (id) => {
      await io.call('pty_kill', { id });
    },
    findProgram: (program) => io.call('pty_which', { program }),
  };
}
