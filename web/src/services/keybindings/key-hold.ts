import { EditorView, runScopeHandlers } from '@codemirror/view';

/** The longest keys wait for a feature to arrive; after it they go on as if nothing loaded. */
export const LONGEST_HOLD_MS = 10_000;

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

/** Resolves when focus next moves to an element, or after `limitMs`: a dialog the held keys are meant for has taken it. */
export function nextFocus(limitMs: number, target: Document | undefined = globalThis.document): Promise<void> {
  if (!target) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      target.removeEventListener('focusin', done, true);
      resolve();
    };
    const timer = setTimeout(done, limitMs);
    target.addEventListener('focusin', done, true);
  });
}

/** The text field outside every editor that has focus now: a dialog opened by the key that held the rest. */
function focusedField(): HTMLInputElement | HTMLTextAreaElement | null {
  const active = globalThis.document?.activeElement;
  if (!(active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement)) return null;
  if (active.closest('.cm-editor') || active.readOnly || active.disabled) return null;
  return active;
}

/** Runs one held key in the field that took focus as a browser would: its text typed, or its keydown. */
function replayInField(field: HTMLInputElement | HTMLTextAreaElement, init: KeyboardEventInit): void {
  const key = init.key ?? '';
  const printable = [...key].length === 1 && !init.ctrlKey && !init.metaKey && !init.altKey;
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  if (!field.dispatchEvent(event) || !printable) {
    if (!event.defaultPrevented && key === 'Backspace') document.execCommand('delete');
    return;
  }
  // Typed through the editing command, so the page's input handlers see it as typing.
  if (!document.execCommand('insertText', false, key)) {
    field.setRangeText(
      key,
      field.selectionStart ?? field.value.length,
      field.selectionEnd ?? field.value.length,
      'end',
    );
    field.dispatchEvent(new InputEvent('input', { bubbles: true, data: key, inputType: 'insertText' }));
  }
}

/**
 * Runs one held key where the user meant it: in a text field that took focus meanwhile (a dialog
 * the held key opened), else in its editor as the editor would have: its key bindings, else the
 * text it types.
 */
function replayKey({ view, init }: HeldKey): void {
  const field = focusedField();
  if (field) return replayInField(field, init);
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
