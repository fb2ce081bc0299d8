// The terminal service: the sessions of the Terminal panel, for features that run a program in
// one (the Claude Code launcher). The terminal extension provides it while it is on.
import type { Event } from '../../base/events';
import { serviceKey } from '../extension-points';

/** The id of the terminal's built-in extension, to ask whether it is on or turn it on. */
export const TERMINAL_EXTENSION_ID = 'vl.terminal';
/** The Terminal panel's id. */
export const TERMINAL_PANEL_ID = 'terminal';

export type TerminalKind = 'shell' | 'claude';
export type TerminalState = 'starting' | 'running' | 'exited' | 'failed';

export interface TerminalOpenOptions {
  kind?: TerminalKind;
  title?: string;
  cwd?: string | null;
  command?: string | null;
  focus?: boolean;
}

/** One terminal session as other features see it. */
export interface TerminalSessionView {
  readonly id: string;
  readonly cwd: string | null;
  readonly state: TerminalState;
  /** Whether its process still runs (or is starting). */
  readonly live: boolean;
  readonly onDidExit: Event<number | null>;
  /** Resolves once output came and then paused for `quietMs`, at the limit, or when the session ended. */
  whenIdle(quietMs?: number, limitMs?: number): Promise<void>;
}

export interface TerminalLauncher {
  findKind(kind: TerminalKind): TerminalSessionView | undefined;
  /** The start folder for a mode of the `terminal.cwd` setting (the setting itself by default). */
  defaultCwd(mode?: string): string;
  open(options?: TerminalOpenOptions): TerminalSessionView;
  activate(id: string, focus?: boolean): void;
  close(id: string): void;
  sendText(session: TerminalSessionView, text: string): void;
  paste(session: TerminalSessionView, text: string): void;
}

/** Loads the terminal's code on first use and gives its service; provided while the extension is on. */
export const TERMINAL_SERVICE = serviceKey<() => Promise<TerminalLauncher>>('terminal.service');
