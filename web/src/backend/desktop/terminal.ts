// Terminal sessions on a pseudo-terminal.
import { DesktopProcesses } from './processes';
import type * as T from '../types';

export class DesktopTerminal extends DesktopProcesses implements T.TerminalBackend {
  async ptySpawn(id: string, request: T.JsonObject, onEvent: (event: T.TerminalEvent) => void) {
    // The terminal's channel lives as long as the session: its "exit" event is the last one.
    const channel = this.host.channel((message) => {
      // The channel carries this domain's events only.
      const event = message as T.TerminalEvent;
      if (event?.type === 'exit') channel.close();
      onEvent(event);
    });
    try {
      await this.call('pty_spawn', { id, request, onEvent: channel });
    } catch (error) {
      channel.close();
      throw error;
    }
  }
  ptyAck(id: string, count: number) {
    if (count > 0) this.call('pty_ack', { id, count }).catch(() => undefined);
  }
  async ptyWrite(id: string, data: string) {
    await this.call('pty_write', { id, data });
  }
  async ptyResize(id: string, cols: number, rows: number) {
    await this.call('pty_resize', { id, cols, rows });
  }
  async ptyKill(id: string) {
    await this.call('pty_kill', { id });
  }
  findProgram(program: string) {
    return this.call('pty_which', { program });
  }
}
