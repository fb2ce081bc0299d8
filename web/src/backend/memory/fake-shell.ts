// The browser preview's stand-in for the process runner: a tiny shell that understands a few
// commands, streams their output as run events and answers stops with signal 15.
import { BackendError } from '../errors';
import type * as T from '../types';
import { normalizePath, type MemFs } from './memfs';

const SHELLS = new Set(['sh', 'bash', 'zsh', 'fish']);
const LAUNCHERS = new Set([
  'xdg-open',
  'open',
  'start',
  'firefox',
  'google-chrome',
  'microsoft-edge',
  'chrome',
  'msedge',
]);
const SIGTERM = 15;
// The desktop runner merges output into events of at most this size.
const EVENT_CHARS = 65_536;

export interface RecordedProcess {
  id: string;
  request: T.JsonObject;
  /** The run's "exit" event once it has ended. */
  exit: T.ProcessExit | null;
}

/** A sleep that an interruption ends early. */
export class Interruptible {
  private wake: (() => void) | null = null;

  sleep(ms: number): Promise<void> {
    if (!(ms > 0)) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        this.wake = null;
        resolve();
      };
      const timer = setTimeout(done, ms);
      this.wake = done;
    });
  }

  interrupt(): void {
    this.wake?.();
  }
}

interface Running {
  killed: boolean;
  timer: Interruptible;
}

/** Where the fake commands write, and what they ask of the run that hosts them. */
export interface FakeIo {
  write(stream: 'stdout' | 'stderr', text: string): Promise<void>;
  stopped(): boolean;
  timer: Interruptible;
  /** Further program names that run and succeed without output. */
  knows?(name: string): boolean;
}

/** Runs a command line of the fake commands; `exited` is set when `exit` ended it. */
export async function runFakeCommandLine(
  line: string,
  cwd: string,
  io: FakeIo,
): Promise<{ status: number; exited: boolean }> {
  let status = 0;
  for (const { words, after } of parseCommandLine(line)) {
    if (io.stopped()) break;
    if ((after === '&&' && status !== 0) || (after === '||' && status === 0)) continue;
    const [name, ...args] = words;
    switch (name) {
      case 'echo':
        await io.write('stdout', echo(args));
        status = 0;
        break;
      case 'echoerr':
        await io.write('stderr', echo(args));
        status = 0;
        break;
      case 'pwd':
        await io.write('stdout', `${cwd}\n`);
        status = 0;
        break;
      case 'sleep':
        await io.timer.sleep(Number(args[0] ?? 0) * 1000);
        status = 0;
        break;
      case 'exit':
        return { status: args.length ? Number.parseInt(args[0], 10) & 255 || 0 : status, exited: true };
      case 'true':
        status = 0;
        break;
      case 'false':
        status = 1;
        break;
      default:
        if (LAUNCHERS.has(name) || io.knows?.(name)) status = 0;
        else {
          await io.write('stderr', `fake-shell: ${name}: command not found\n`);
          status = 127;
        }
    }
  }
  return { status, exited: false };
}

type Connector = ';' | '&&' | '||';
interface Step {
  words: string[];
  /** How this step joins the one before it. */
  after: Connector;
}

/** Splits a command line into words and connectors, honouring quotes and backslashes. */
export function parseCommandLine(line: string): Step[] {
  const steps: Step[] = [];
  let words: string[] = [];
  let word = '';
  let inWord = false;
  let after: Connector = ';';
  const endWord = () => {
    if (inWord) words.push(word);
    word = '';
    inWord = false;
  };
  const endStep = (next: Connector) => {
    endWord();
    if (words.length) steps.push({ words, after });
    words = [];
    after = next;
  };
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === "'") {
      const close = line.indexOf("'", i + 1);
      const end = close < 0 ? line.length : close;
      word += line.slice(i + 1, end);
      inWord = true;
      i = end;
    } else if (c === '"') {
      inWord = true;
      for (i++; i < line.length && line[i] !== '"'; i++) {
        if (line[i] === '\\' && i + 1 < line.length && '"\\$`'.includes(line[i + 1])) i++;
        word += line[i];
      }
    } else if (c === '\\') {
      inWord = true;
      if (i + 1 < line.length && line[i + 1] !== '\n') word += line[++i];
      else i++;
    } else if (c === ';' || c === '\n') endStep(';');
    else if ((c === '&' || c === '|') && line[i + 1] === c) {
      endStep(c === '&' ? '&&' : '||');
      i++;
    } else if (/\s/.test(c)) endWord();
    else {
      word += c;
      inWord = true;
    }
  }
  endStep(';');
  return steps;
}

function unescapeEcho(text: string): string {
  const map: Record<string, string> = { n: '\n', t: '\t', r: '\r', e: '\x1b', a: '\x07', '\\': '\\', '0': '\0' };
  return text.replace(/\\([ntre a\\0])/g, (_m, c: string) => map[c] ?? c);
}

function echo(args: string[]): string {
  let newline = true;
  let escapes = false;
  while (args.length && /^-[ne]+$/.test(args[0])) {
    const flags = args.shift()!;
    if (flags.includes('n')) newline = false;
    if (flags.includes('e')) escapes = true;
  }
  const text = args.join(' ');
  return (escapes ? unescapeEcho(text) : text) + (newline ? '\n' : '');
}

const stemOf = (program: string) =>
  program.slice(Math.max(program.lastIndexOf('/'), program.lastIndexOf('\\')) + 1).toLowerCase();

export class FakeShell {
  readonly processes: RecordedProcess[] = [];
  private readonly running = new Map<string, Running>();

  constructor(
    private readonly fs: MemFs,
    private readonly homeDir: string,
  ) {}

  async run(id: string, request: T.JsonObject, onEvent: (event: T.ProcessEvent) => void): Promise<null> {
    const commandLine = typeof request.commandLine === 'string' ? request.commandLine : '';
    const capture = request.capture === true;
    if (capture && this.running.has(id)) throw new BackendError('alreadyExists', `run ${id} is still going`);
    const shell = typeof request.shell === 'string' ? request.shell.trim() : '';
    const program = shell.split(/\s+/)[0] ?? '';
    if (program && !SHELLS.has(stemOf(program)))
      throw new BackendError('notFound', `could not start ${program}: No such file or directory`);
    const requested = typeof request.cwd === 'string' ? request.cwd.trim() : '';
    const cwd = requested ? normalizePath(requested) : this.homeDir;
    if (requested && !this.fs.isFolder(cwd))
      throw new BackendError('notFound', `the working directory does not exist: ${requested}`, requested);

    const record: RecordedProcess = { id, request: JSON.parse(JSON.stringify(request)) as T.JsonObject, exit: null };
    this.processes.push(record);
    const state: Running = { killed: false, timer: new Interruptible() };
    if (capture) this.running.set(id, state);
    // Large output arrives in several events, each in a task of its own, as it does from the desktop.
    const send = async (type: 'stdout' | 'stderr', text: string) => {
      for (let at = 0; at < text.length && capture && !state.killed;) {
        if (at > 0) await new Promise((resolve) => setTimeout(resolve, 0));
        let end = Math.min(text.length, at + EVENT_CHARS);
        // A character is never split between two events.
        if (end < text.length && /[\ud800-\udbff]/.test(text[end - 1])) end--;
        onEvent({ type, text: text.slice(at, end) });
        at = end;
      }
    };
    const started = performance.now();
    // Events follow the reply, as they do from the desktop back end.
    setTimeout(() => {
      void runFakeCommandLine(commandLine, cwd, { write: send, stopped: () => state.killed, timer: state.timer }).then(
        ({ status: code }) => {
          if (this.running.get(id) === state) this.running.delete(id);
          const durationMs = Math.max(0, Math.floor(performance.now() - started));
          const exit: T.ProcessExit = state.killed
            ? { type: 'exit', code: null, signal: SIGTERM, durationMs }
            : { type: 'exit', code, durationMs };
          record.exit = exit;
          onEvent(exit);
        },
      );
    }, 0);
    return null;
  }

  kill(id: string): void {
    const state = this.running.get(id);
    if (!state) return;
    state.killed = true;
    state.timer.interrupt();
  }
}
