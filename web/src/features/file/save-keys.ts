// Keeps the web view's own save from starting on a save key whose command cannot run now.
import { strokesForEvent } from '../../services/keybindings/keys';
import { evaluateWhen } from '../../services/context/when';
import type { FrameApp } from '../../frame/deps';

const SAVE_COMMANDS = new Set(['file.save', 'file.saveAs', 'file.saveCopyAs', 'file.saveAll']);

export function shouldBlockSaveKey(app: FrameApp, event: KeyboardEvent): boolean {
  if (!(event.ctrlKey || event.metaKey || event.altKey) || event.isComposing) return false;
  const strokes = new Set(strokesForEvent(event));
  const bindings = app.keybindings.all().filter((b) => strokes.has(b.key));
  if (!bindings.some((b) => SAVE_COMMANDS.has(b.command))) return false;
  const runnable = bindings.some((b) => {
    let holds: boolean;
    try {
      holds = evaluateWhen(b.when, app.context.lookup);
    } catch {
      holds = false;
    }
    return holds && app.commands.isEnabled(b.command);
  });
  return !runnable;
}

export function installSaveKeyGuard(target: Window, app: FrameApp): () => void {
  const listener = (event: KeyboardEvent) => {
    if (shouldBlockSaveKey(app, event)) event.preventDefault();
  };
  target.addEventListener('keydown', listener, true);
  return () => target.removeEventListener('keydown', listener, true);
}
