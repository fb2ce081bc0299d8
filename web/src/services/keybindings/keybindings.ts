import { Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap, type KeyBinding as EditorKeyBinding } from '@codemirror/view';
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import type { CommandRegistry } from '../commands/commands';
import { evaluateWhen, type ContextLookup } from '../context/when';
import { KeyHold } from './key-hold';
import {
  acceleratorFor,
  canonicalKey,
  editorMatchedStrokes,
  isAltGrEvent,
  keyLabelFor,
  layoutIndependentStroke,
  strokesForEvent,
  type KeyEventLike,
  type KeyOs,
} from './keys';

/** A binding after resolution. `key` is canonical, `raw` as written. */
export interface Keybinding {
  key: string;
  raw: string;
  command: string;
  when?: string;
  args?: unknown;
  source: 'default' | 'user';
}

/** One element of "keybindings.json". A command beginning with "-" removes default bindings. */
export interface UserKeybinding {
  key?: string;
  command: string;
  when?: string;
  args?: unknown;
}

/** An element region with its own rules for which bindings may run inside it (the terminal). */
export interface KeyScope {
  contains(element: Element): boolean;
  allows(binding: Keybinding): boolean;
}

const ALL_KEYS = '\u0000all';

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Strokes allowed from a text field: with Ctrl, Alt or Meta, function keys, Escape. */
function allowedInTextField(stroke: string): boolean {
  if (/(^|-)(Ctrl|Alt|Meta)-/.test(stroke)) return true;
  if (/^(Shift-)?F\d{1,2}$/.test(stroke)) return true;
  return stroke === 'Escape';
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * Resolves default, contributed and user bindings into one ordered list and runs them.
 * A change only marks the list stale and announces itself once per batch (in a microtask);
 * the list is rebuilt by the first query after that. A boot that registers a thousand
 * commands before any editor or menu asks for a key therefore rebuilds once, when the first
 * document's editor needs its keymap.
 */
export class KeybindingService {
  private userBindings: UserKeybinding[] = [];
  private readonly extraBindings = new Map<string, UserKeybinding[]>();
  private readonly scopes: KeyScope[] = [];
  private resolved: Keybinding[] = [];
  private declared: Keybinding[] = [];
  private byKey = new Map<string, Keybinding[]>();
  private byCommand = new Map<string, Keybinding[]>();
  private stale = true;
  private scheduled = false;
  /** The editor keymap of the current list; dropped with the list. */
  private editorExtension: Extension | null = null;
  /** Key strings met so far and their canonical form: the same strings come back on every rebuild. */
  private readonly canonical = new Map<string, string | null>();
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;
  private readonly keyHold = new KeyHold();

  constructor(
    private readonly commands: CommandRegistry,
    private readonly lookup: ContextLookup,
    readonly os: KeyOs,
  ) {
    commands.onDidChange(() => this.invalidate());
    this.invalidate();
  }

  setUserBindings(list: readonly UserKeybinding[]): void {
    this.userBindings = list.map((b) => ({ ...b }));
    this.invalidate();
  }

  getUserBindings(): UserKeybinding[] {
    return this.userBindings.map((b) => ({ ...b }));
  }

  setExtraBindings(owner: string, list: readonly UserKeybinding[]): void {
    const previous = this.extraBindings.get(owner);
    if (list.length === 0) {
      if (!previous) return;
      this.extraBindings.delete(owner);
    } else {
      if (previous && sameJson(previous, list)) return;
      this.extraBindings.set(
        owner,
        list.map((b) => ({ ...b })),
      );
    }
    this.invalidate();
  }

  defaultKeysFor(id: string): Keybinding[] {
    return this.bindingsOf(id).filter((b) => b.source === 'default');
  }

  all(): Keybinding[] {
    this.refresh();
    return [...this.resolved];
  }

  /** The commands' own default bindings, including those the user bindings remove. */
  declaredDefaults(): Keybinding[] {
    this.refresh();
    return [...this.declared];
  }

  /** The resolved bindings of one command, in resolution order; menus ask this for every item. */
  private bindingsOf(id: string): readonly Keybinding[] {
    this.refresh();
    return this.byCommand.get(id) ?? [];
  }

  keysFor(id: string): Keybinding[] {
    const own = this.bindingsOf(id);
    const user = own.filter((b) => b.source === 'user').reverse();
    return [...user, ...own.filter((b) => b.source === 'default')];
  }

  labelFor(id: string): string | undefined {
    const first = this.keysFor(id)[0];
    return first ? keyLabelFor(first.key, this.os) : undefined;
  }

  acceleratorFor(id: string): string | undefined {
    const first = this.keysFor(id)[0];
    return first ? acceleratorFor(first.key, this.os) : undefined;
  }

  conflicts(): Map<string, Keybinding[]> {
    this.refresh();
    const result = new Map<string, Keybinding[]>();
    for (const [key, bindings] of this.byKey) {
      const clash = bindings.some((a, i) =>
        bindings.slice(i + 1).some((b) => {
          if (a.command === b.command && sameJson(a.args, b.args)) return false;
          return !(a.source === 'default' && b.source === 'default' && a.when && b.when);
        }),
      );
      if (clash) result.set(key, [...bindings]);
    }
    return result;
  }

  /** Holds the keys typed into editors until the returned function is called. */
  holdKeys(): () => void {
    return this.keyHold.hold();
  }

  /** Runs the bindings of one canonical stroke, latest first; true when one ran. */
  runStroke(stroke: string, scope?: KeyScope): boolean {
    this.refresh();
    const bindings = this.byKey.get(stroke);
    if (!bindings) return false;
    for (let i = bindings.length - 1; i >= 0; i--) {
      const binding = bindings[i];
      if (scope && !scope.allows(binding)) continue;
      if (!this.whenHolds(binding)) continue;
      if (!this.commands.isEnabled(binding.command)) continue;
      if (this.commands.executeSync(binding.command, binding.args, 'key')) return true;
    }
    return false;
  }

  addKeyScope(scope: KeyScope): Disposable {
    this.scopes.push(scope);
    return toDisposable(() => {
      const at = this.scopes.indexOf(scope);
      if (at >= 0) this.scopes.splice(at, 1);
    });
  }

  /** The binding a key event would run; `allows` narrows it as a key scope does. */
  bindingFor(event: KeyEventLike, allows?: (binding: Keybinding) => boolean): Keybinding | undefined {
    this.refresh();
    for (const stroke of strokesForEvent(event)) {
      const bindings = this.byKey.get(stroke) ?? [];
      for (let i = bindings.length - 1; i >= 0; i--) {
        const binding = bindings[i];
        if (allows && !allows(binding)) continue;
        if (this.whenHolds(binding) && this.commands.isEnabled(binding.command)) return binding;
      }
    }
    return undefined;
  }

  /** The window-level key handler; the frame installs it. */
  readonly handleGlobalKeydown = (event: KeyboardEvent): void => {
    if (event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest('.cm-editor')) return;
    if (isAltGrEvent(event, this.os)) return;
    const scope = target ? this.scopes.find((s) => s.contains(target)) : undefined;
    const textField = isTextField(event.target);
    for (const stroke of strokesForEvent(event)) {
      if (textField && !allowedInTextField(stroke)) continue;
      if (this.runStroke(stroke, scope)) {
        event.preventDefault();
        event.stopPropagation();
        return;
      }
    }
  };

  /** Editor extensions that run the bindings inside the editor, at the highest precedence. */
  editorKeymap(): Extension {
    this.refresh();
    this.editorExtension ??= this.buildEditorKeymap();
    return this.editorExtension;
  }

  private buildEditorKeymap(): Extension {
    const keys = new Set(this.byKey.keys());
    const entries: EditorKeyBinding[] = [];
    for (const key of keys) {
      // The editor refuses a stroke that is both a binding and the start of a chord; the single stroke wins.
      const strokes = key.split(' ');
      const shadowed = strokes.some((_, i) => i > 0 && keys.has(strokes.slice(0, i).join(' ')));
      if (shadowed) {
        console.warn(`[vantorel] chord "${key}" starts with a bound key and is skipped in the editor`);
        continue;
      }
      entries.push({ key, run: () => this.runStroke(key) });
    }
    const fallback = EditorView.domEventHandlers({
      keydown: (event) => this.runLayoutFallback(event),
    });
    return [Prec.highest(keymap.of(entries)), Prec.highest(fallback)];
  }

  /**
   * Catches strokes that the editor's own matching misses because of the keyboard layout
   * (Ctrl plus a physical key on a non-Latin layout).
   */
  private runLayoutFallback(event: KeyboardEvent): boolean {
    if (event.isComposing || event.keyCode === 229) return false;
    if (!(event.ctrlKey || event.altKey || event.metaKey)) return false;
    if (isAltGrEvent(event, this.os)) return false;
    const stroke = layoutIndependentStroke(event);
    if (!stroke) return false;
    const matched = editorMatchedStrokes(event, this.os);
    if (matched.includes(stroke) && !(event.shiftKey && !matched[0].includes('Shift-'))) return false;
    const ran = this.runStroke(stroke);
    if (ran) event.preventDefault();
    return ran;
  }

  private whenHolds(binding: Keybinding): boolean {
    try {
      return evaluateWhen(binding.when, this.lookup);
    } catch (error) {
      console.error(`[vantorel] key binding of ${binding.command} has a bad when clause`, error);
      return false;
    }
  }

  private invalidate(): void {
    this.stale = true;
    if (this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => {
      this.scheduled = false;
      this.changed.fire();
    });
  }

  private refresh(): void {
    if (!this.stale) return;
    this.stale = false;
    this.editorExtension = null;
    this.rebuild();
  }

  private canonicalKey(raw: string): string | null {
    let key = this.canonical.get(raw);
    if (key === undefined) {
      key = canonicalKey(raw, this.os);
      this.canonical.set(raw, key);
    }
    return key;
  }

  private rebuild(): void {
    const removals = new Map<string, Set<string>>();
    for (const user of this.userBindings) {
      if (typeof user.command !== 'string' || !user.command.startsWith('-')) continue;
      const id = user.command.slice(1);
      let key: string | null = ALL_KEYS;
      if (typeof user.key === 'string' && user.key !== '') key = this.canonicalKey(user.key);
      if (key === null) continue;
      if (!removals.has(id)) removals.set(id, new Set());
      removals.get(id)!.add(key);
    }

    const declared: Keybinding[] = [];
    for (const command of this.commands.all()) {
      for (const entry of command.keys ?? []) {
        const field = this.os === 'macos' ? entry.mac : this.os === 'windows' ? entry.win : entry.linux;
        const raw = field ?? entry.key;
        if (!raw) continue;
        const key = this.canonicalKey(raw);
        if (key === null) {
          console.warn(`[vantorel] bad key "${raw}" for ${command.id}`);
          continue;
        }
        declared.push(withOptional({ key, raw, command: command.id, source: 'default' }, entry.when, entry.args));
      }
    }
    const resolved = declared.filter((binding) => {
      const removed = removals.get(binding.command);
      return !(removed && (removed.has(ALL_KEYS) || removed.has(binding.key)));
    });

    const contributed = [...this.extraBindings.values()].flat();
    for (const user of [...contributed, ...this.userBindings]) {
      if (typeof user.command !== 'string' || user.command.startsWith('-')) continue;
      if (typeof user.key !== 'string' || user.key === '') continue;
      const key = this.canonicalKey(user.key);
      if (key === null) {
        console.warn(`[vantorel] bad user key "${user.key}"`);
        continue;
      }
      resolved.push(withOptional({ key, raw: user.key, command: user.command, source: 'user' }, user.when, user.args));
    }

    const byKey = new Map<string, Keybinding[]>();
    const byCommand = new Map<string, Keybinding[]>();
    for (const binding of resolved) {
      const list = byKey.get(binding.key);
      if (list) list.push(binding);
      else byKey.set(binding.key, [binding]);
      const own = byCommand.get(binding.command);
      if (own) own.push(binding);
      else byCommand.set(binding.command, [binding]);
    }
    this.declared = declared;
    this.resolved = resolved;
    this.byKey = byKey;
    this.byCommand = byCommand;
  }
}

function withOptional(binding: Keybinding, when: string | undefined, args: unknown): Keybinding {
  if (when !== undefined) binding.when = when;
  if (args !== undefined) binding.args = args;
  return binding;
}
