import { EditorView, runScopeHandlers } from '@codemirror/view';

/** The longest keys wait for a feature to arrive; after it they go on as if nothing loaded. */
const LONGEST_HOLD_MS = 10_000;

interface HeldKey {
  view: EditorView;
  init: KeyboardEventInit;
}

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

/**
 * Keys typed into an editor while a key's command waits for its feature's code are held, and
 * run in the order they were typed once the command has started: a macro recording started by
 * its key records what is typed right after it, however long the code takes to arrive.
 */
export class KeyHold {
  private readonly held: HeldKey[] = [];
  private holds = 0;
  private listening = false;
  private replaying = false;

  constructor(
    private readonly target: EventTarget | undefined = globalThis.window,
    private readonly longestHoldMs = LONGEST_HOLD_MS,
  ) {}

  /** Holds editor keys from now on; the returned function lets them go (once). */
  hold(): () => void {
    if (!this.target) return () => {};
    this.holds++;
    if (!this.listening) {
      this.listening = true;
      this.target.addEventListener('keydown', this.capture as EventListener, true);
    }
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      clearTimeout(timer);
      this.holds--;
      queueMicrotask(() => this.replay());
    };
    const timer = setTimeout(release, this.longestHoldMs);
    return release;
  }

  private readonly capture = (event: KeyboardEvent): void => {
    if (event.isComposing || MODIFIER_KEYS.has(event.key)) return;
    const host = event.target instanceof Element ? event.target.closest('.cm-editor') : null;
    const view = host instanceof HTMLElement ? EditorView.findFromDOM(host) : null;
    if (!view) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const { key, code, keyCode, ctrlKey, shiftKey, altKey, metaKey, repeat } = event;
    this.held.push({ view, init: { key, code, keyCode, ctrlKey, shiftKey, altKey, metaKey, repeat } });
  };

  private replay(): void {
    if (this.replaying) return;
    this.replaying = true;
    try {
      // A replayed key may start another load: the keys after it wait for that one in turn.
      while (this.holds === 0 && this.held.length > 0) replayKey(this.held.shift()!);
    } finally {
      this.replaying = false;
    }
    if (this.holds === 0 && this.listening) {
      this.listening = false;
      this.target?.removeEventListener('keydown', this.capture as EventListener, true);
    }
  }
}

/** Runs one held key in its editor as the editor would have: its key bindings, else the text it types. */
function replayKey({ view, init }: HeldKey): void {
  if (!view.dom.isConnected) return;
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  if (runScopeHandlers(view, event, 'editor')) return;
  const key = init.key ?? '';
  if ([...key].length !== 1 || init.ctrlKey || init.metaKey) return;
  typeText(view, key);
}

/** Types `text` over the selections through the editor's input handlers, as a typed key does. */
function typeText(view: EditorView, text: string): void {
  if (view.state.readOnly) return;
  const { from, to } = view.state.selection.main;
  const insert = () =>
    view.state.update(view.state.replaceSelection(text), { userEvent: 'input.type', scrollIntoView: true });
  for (const handler of view.state.facet(EditorView.inputHandler)) {
    if (handler(view, from, to, text, insert)) return;
  }
  view.dispatch(insert());
}
