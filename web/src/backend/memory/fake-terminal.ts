// The browser preview's stand-in for terminal sessions: a line-editing prompt over the fake
// shell's commands, sending what a pseudo-terminal would show as "data" events.
import { BackendError } from '../errors';
import type * as T from '../types';
import { Interruptible, runFakeCommandLine } from './fake-shell';
import { normalizePath, type MemFs } from './memfs';

const SHELLS = new Set(['sh', 'bash', 'zsh', 'fish']);
const ERASE = '\b \b';

export interface TerminalConfig {
  /** Programs that run (and succeed without output) and that `findProgram` finds. */
  programs: string[];
}

export interface RecordedTerminal {
  id: string;
  request: T.JsonObject;
  /** Everything written to the session, in order. */
  input: string[];
  /** The command lines it ran. */
  lines: string[];
  size: { cols: number; rows: number };
  exit: T.TerminalExit | null;
}

interface Session {
  record: RecordedTerminal;
  cwd: string;
  line: string;
  busy: boolean;
  ended: boolean;
  interrupted: boolean;
  timer: Interruptible;
  emit(event: T.TerminalEvent): void;
}

const clampSize = (v: unknown) =>
  Math.min(1000, Math.max(1, typeof v === 'number' && Number.isFinite(v) ? Math.floor(v) : 1));
const toTerminal = (text: string) => text.replace(/\r?\n/g, '\r\n');

export class FakeTerminal {
  readonly terminals: RecordedTerminal[] = [];
  private readonly sessions = new Map<string, Session>();
  private config: TerminalConfig = { programs: [] };

  constructor(
    private readonly fs: MemFs,
    private readonly homeDir: string,
  ) {}

  configure(config: Partial<TerminalConfig>): void {
    this.config = { ...this.config, ...config };
  }

  async spawn(id: string, request: T.JsonObject, onEvent: (event: T.TerminalEvent) => void): Promise<void> {
    if (this.sessions.has(id)) throw new BackendError('alreadyExists', `terminal ${id} is still running`);
    const shell = typeof request.shell === 'string' ? request.shell.trim() : '';
    const stem = shell.slice(Math.max(shell.lastIndexOf('/'), shell.lastIndexOf('\\')) + 1).toLowerCase();
    if (shell && !SHELLS.has(stem)) throw new BackendError('notFound', `the shell was not found: ${shell}`);
    const asked = typeof request.cwd === 'string' && request.cwd.trim() ? normalizePath(request.cwd.trim()) : '';
    // A folder that does not exist falls back to the home folder without a word, as the desktop does.
    const cwd = asked && this.fs.isFolder(asked) ? asked : this.homeDir;
    const record: RecordedTerminal = {
      id,
      request: JSON.parse(JSON.stringify(request)) as T.JsonObject,
      input: [],
      lines: [],
      size: { cols: clampSize(request.cols), rows: clampSize(request.rows) },
      exit: null,
    };
    this.terminals.push(record);
    const session: Session = {
      record,
      cwd,
      line: '',
      busy: false,
      ended: false,
      interrupted: false,
      timer: new Interruptible(),
      emit: (event) => {
        if (!session.ended) onEvent(event);
      },
    };
    this.sessions.set(id, session);
    const command = typeof request.command === 'string' && request.command.trim() ? request.command : null;
    // Output follows the reply, as it does from the desktop back end.
    setTimeout(() => {
      if (command === null) this.prompt(session);
      else
        void this.execute(session, command).then((result) => this.end(session, { type: 'exit', code: result.status }));
    }, 0);
  }

  async write(id: string, data: string): Promise<void> {
    const session = this.sessions.get(id);
    if (!session) throw new BackendError('notFound', `no terminal ${id}`);
    session.record.input.push(data);
    for (const c of data) {
      if (session.ended) return;
      if (c === '\x03') {
        session.interrupted = true;
        session.timer.interrupt();
        session.line = '';
        if (!session.busy) {
          session.emit({ type: 'data', data: '^C\r\n' });
          this.prompt(session);
        }
      } else if (session.busy) continue;
      else if (c === '\r' || c === '\n') {
        const line = session.line;
        session.line = '';
        session.emit({ type: 'data', data: '\r\n' });
        void this.runLine(session, line);
      } else if (c === '\x7f' || c === '\b') {
        if (session.line) {
          session.line = session.line.slice(0, -1);
          session.emit({ type: 'data', data: ERASE });
        }
      } else if (c === '\x04' && session.line === '') {
        this.end(session, { type: 'exit', code: 0 });
      } else if (c >= ' ' || c === '\t') {
        session.line += c;
        session.emit({ type: 'data', data: c });
      }
    }
  }

  async resize(id: string, cols: number, rows: number): Promise<void> {
    const session = this.sessions.get(id);
    if (!session) throw new BackendError('notFound', `no terminal ${id}`);
    session.record.size = { cols: clampSize(cols), rows: clampSize(rows) };
  }

  kill(id: string): void {
    const session = this.sessions.get(id);
    if (!session) return;
    session.timer.interrupt();
    this.end(session, { type: 'exit', code: null, signal: 'Hangup' });
  }

  findProgram(program: string): T.ProgramLookup {
    const name = program.trim();
    return { path: this.config.programs.includes(name) ? `/usr/local/bin/${name}` : null, loginPathSearched: true };
  }

  private prompt(session: Session): void {
    const home = this.homeDir;
    const shown =
      session.cwd === home
        ? '~'
        : session.cwd.startsWith(`${home}/`)
          ? `~${session.cwd.slice(home.length)}`
          : session.cwd;
    session.emit({ type: 'data', data: `\x1b[1;32muser@fennimar-plus\x1b[0m:\x1b[1;34m${shown}\x1b[0m$ ` });
  }

  private async runLine(session: Session, line: string): Promise<void> {
    if (line.trim() === '') {
      this.prompt(session);
      return;
    }
    const result = await this.execute(session, line);
    if (result.exited) this.end(session, { type: 'exit', code: result.status });
    else if (!session.ended) this.prompt(session);
  }

  private async execute(session: Session, line: string): Promise<{ status: number; exited: boolean }> {
    session.record.lines.push(line);
    session.busy = true;
    session.interrupted = false;
    try {
      const result = await runFakeCommandLine(line, session.cwd, {
        write: async (_stream, text) => session.emit({ type: 'data', data: toTerminal(text) }),
        stopped: () => session.ended || session.interrupted,
        timer: session.timer,
        knows: (name) => this.config.programs.includes(name),
      });
      if (session.interrupted && !session.ended) {
        session.emit({ type: 'data', data: '^C\r\n' });
        return { status: 130, exited: false };
      }
      return result;
    } finally {
      session.busy = false;
    }
  }

  private end(session: Session, exit: T.TerminalExit): void {
    if (session.ended) return;
    session.emit(exit);
    session.ended = true;
    session.record.exit = exit;
    if (this.sessions.get(session.record.id) === session) this.sessions.delete(session.record.id);
  }
}
