import { Emitter, toDisposable, type Disposable } from '../../base/events';
import { evaluateWhen, type ContextLookup } from '../context/when';

export type CommandSource = 'api' | 'key' | 'menu' | 'toolbar' | 'palette' | 'macro' | 'plugin';

/** A default key of a command; the platform field, when present, replaces `key`. */
export interface KeyEntry {
  key: string;
  mac?: string;
  win?: string;
  linux?: string;
  when?: string;
  args?: unknown;
}

export interface Command {
  id: string;
  /** A UI text key or a literal label. */
  title: string;
  category?: string;
  /** A UI text key or a literal: other words a user may look for the command by, comma-separated. */
  keywords?: string;
  when?: string;
  keys?: KeyEntry[];
  /** Answering false means the command did not handle the call. */
  run(args: unknown, source: CommandSource): unknown;
  checked?(args: unknown): boolean;
  recordable?: boolean;
  palette?: boolean;
  /** The feature that added the command when it is not built in: "run", or "plugin:" and the plugin id. */
  source?: string;
}

export interface ExecutionRecord {
  id: string;
  args: unknown;
  source: CommandSource;
  /** Ids of the commands running synchronously when this one started, outermost first. */
  callers?: string[];
}

const shownFailures = new WeakSet<object>();

/**
 * Marks the error a command fails with as already shown to the user by the command itself, and
 * gives it back to throw. Whoever ran the command (a menu, the palette, a macro, another command)
 * stops as for any failure, but shows nothing more.
 */
export function failureShown<E>(error: E): E {
  if (typeof error === 'object' && error !== null) shownFailures.add(error);
  return error;
}

/** Whether a command already showed this failure to the user. */
export function isFailureShown(error: unknown): boolean {
  return typeof error === 'object' && error !== null && shownFailures.has(error);
}

export class CommandRegistry {
  private readonly commands = new Map<string, Command>();
  /** Commands that stand for a feature not loaded yet; the feature's own command replaces each in place. */
  private readonly declared = new Set<Command>();
  private readonly running: string[] = [];
  private readonly changed = new Emitter<void>();
  private readonly executed = new Emitter<ExecutionRecord>();
  readonly onDidChange = this.changed.event;
  readonly onDidExecute = this.executed.event;

  constructor(private readonly lookup: ContextLookup) {}

  register(command: Command): Disposable {
    const existing = this.commands.get(command.id);
    if (existing && !this.declared.delete(existing)) throw new Error(`Command already registered: ${command.id}`);
    // Replacing a declared command keeps its place in the order, as if the feature had been there from the start.
    this.commands.set(command.id, command);
    this.changed.fire();
    return toDisposable(() => {
      if (this.commands.get(command.id) !== command) return;
      this.commands.delete(command.id);
      this.declared.delete(command);
      this.changed.fire();
    });
  }

  /** Registers a stand-in for a command whose feature is not loaded yet; `register` of the same id replaces it. */
  declare(command: Command): Disposable {
    const registered = this.register(command);
    this.declared.add(command);
    return registered;
  }

  /** True while `id` is only a declared stand-in. */
  isDeclared(id: string): boolean {
    const command = this.commands.get(id);
    return command !== undefined && this.declared.has(command);
  }

  registerAll(commands: readonly Command[]): Disposable {
    const disposables = commands.map((command) => this.register(command));
    return toDisposable(() => disposables.forEach((d) => d.dispose()));
  }

  get(id: string): Command | undefined {
    return this.commands.get(id);
  }

  has(id: string): boolean {
    return this.commands.has(id);
  }

  /** In registration order (a Map keeps insertion order). */
  all(): Command[] {
    return [...this.commands.values()];
  }

  isEnabled(id: string): boolean {
    const command = this.commands.get(id);
    return command !== undefined && evaluateWhen(command.when, this.lookup);
  }

  isChecked(id: string, args?: unknown): boolean {
    const command = this.commands.get(id);
    return command?.checked !== undefined && command.checked(args) === true;
  }

  async execute(id: string, args?: unknown, source: CommandSource = 'api'): Promise<unknown> {
    const command = this.commands.get(id);
    if (!command) {
      console.warn(`[vantorel] unknown command ${id}`);
      return undefined;
    }
    if (!evaluateWhen(command.when, this.lookup)) return undefined;
    const { result, callers } = this.invoke(command, args, source);
    const value = await result;
    if (command.recordable !== false) this.fireExecuted(id, args, source, callers);
    return value;
  }

  executeSync(id: string, args?: unknown, source: CommandSource = 'key'): boolean {
    const command = this.commands.get(id);
    if (!command || !evaluateWhen(command.when, this.lookup)) return false;
    const { result, callers } = this.invoke(command, args, source);
    if (result instanceof Promise) {
      result.catch((error: unknown) => {
        if (!isFailureShown(error)) console.error(`[vantorel] command ${id} failed`, error);
      });
    }
    if (command.recordable !== false) this.fireExecuted(id, args, source, callers);
    return result !== false;
  }

  /** Runs the synchronous part of a command with its id on the call stack. */
  private invoke(command: Command, args: unknown, source: CommandSource): { result: unknown; callers?: string[] } {
    const callers = this.running.length > 0 ? [...this.running] : undefined;
    this.running.push(command.id);
    try {
      return { result: command.run(args, source), callers };
    } finally {
      this.running.pop();
    }
  }

  private fireExecuted(id: string, args: unknown, source: CommandSource, callers?: string[]): void {
    this.executed.fire(callers ? { id, args, source, callers } : { id, args, source });
  }
}
