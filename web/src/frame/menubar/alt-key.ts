// The Alt key outside macOS: a tap reveals the menu bar (view.showMenuBar); Alt plus a top
// menu's mnemonic opens that menu, unless something earlier (an editor binding) handled the key.
import type { FrameApp } from '../deps';
import { eventMnemonicKey } from './mnemonics';

export interface AltKeyOptions {
  /** The mnemonic keys of the top menus, by menu id. */
  topMnemonics(): Array<{ id: string; key: string | null }>;
  /** Whether a modal dialog or an overlay is open. */
  blocked(): boolean;
}

function isAltGraph(event: KeyboardEvent): boolean {
  return (
    event.key === 'AltGraph' || (typeof event.getModifierState === 'function' && event.getModifierState('AltGraph'))
  );
}

export function installAltKey(app: FrameApp, options: AltKeyOptions): () => void {
  let armed: { x: number; y: number } | null = null;
  const disarm = () => {
    armed = null;
  };
  const keydown = (event: KeyboardEvent) => {
    if (event.key === 'Alt') {
      if (event.repeat && armed) return;
      if (event.ctrlKey || event.shiftKey || event.metaKey || event.isComposing || isAltGraph(event)) {
        armed = null;
        return;
      }
      armed = { x: window.screenX, y: window.screenY };
      return;
    }
    armed = null;
  };
  // Bubble phase, after the key bindings: an Alt-letter that a binding handled is not a mnemonic.
  const mnemonicKeydown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || !event.altKey || event.key === 'Alt') return;
    if (event.ctrlKey || event.metaKey || event.repeat || event.isComposing || isAltGraph(event)) return;
    if (options.blocked()) return;
    const key = eventMnemonicKey(event);
    if (!key) return;
    const menu = options.topMnemonics().find((m) => m.key === key);
    if (!menu || !app.commands.isEnabled('view.showMenuBar')) return;
    event.preventDefault();
    event.stopPropagation();
    void app.commands.execute('view.showMenuBar', { menu: menu.id }, 'key');
  };
  const keyup = (event: KeyboardEvent) => {
    if (event.key !== 'Alt' || !armed) return;
    const moved = armed.x !== window.screenX || armed.y !== window.screenY;
    armed = null;
    if (moved || options.blocked() || !app.commands.isEnabled('view.showMenuBar')) return;
    event.preventDefault();
    void app.commands.execute('view.showMenuBar', undefined, 'key');
  };
  window.addEventListener('keydown', keydown, true);
  window.addEventListener('keydown', mnemonicKeydown);
  window.addEventListener('keyup', keyup, true);
  const disarmEvents = ['pointermove', 'pointerdown', 'wheel', 'blur'] as const;
  for (const name of disarmEvents) window.addEventListener(name, disarm, true);
  document.documentElement.addEventListener('pointerleave', disarm);
  return () => {
    window.removeEventListener('keydown', keydown, true);
    window.removeEventListener('keydown', mnemonicKeydown);
    window.removeEventListener('keyup', keyup, true);
    for (const name of disarmEvents) window.removeEventListener(name, disarm, true);
    document.documentElement.removeEventListener('pointerleave', disarm);
  };
}
