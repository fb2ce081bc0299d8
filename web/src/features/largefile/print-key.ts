// The viewer for huge files cannot print: its print key is swallowed with a note instead of
// falling through to the page or the web view, which would print the screen.
import type { Disposable } from '../../base/events';
import type { App } from '../../services/app';
import { strokesForEvent } from '../../services/keybindings/keys';

export const PRINT_COMMAND = 'file.print';
const NOTE_MS = 4000;

export function isPrintKeyOnly(app: App, event: KeyboardEvent): boolean {
  if (event.isComposing) return false;
  if (!(event.ctrlKey || event.metaKey || event.altKey || /^F\d{1,2}$/.test(event.key))) return false;
  const strokes = strokesForEvent(event);
  const bound = app.keybindings
    .all()
    .some((binding) => binding.command === PRINT_COMMAND && strokes.includes(binding.key));
  // Another command that is enabled where the key is pressed keeps it.
  return bound && app.keybindings.bindingFor(event) === undefined;
}

export function installPagedPrintKey(app: App, isPaged: () => boolean): Disposable {
  const listener = (event: KeyboardEvent) => {
    if (event.defaultPrevented || !isPaged() || !isPrintKeyOnly(app, event)) return;
    event.preventDefault();
    event.stopPropagation();
    if (!event.repeat)
      app.notifications.show({ kind: 'info', message: app.t('printexport:pagedViewer'), timeout: NOTE_MS });
  };
  window.addEventListener('keydown', listener, true);
  return { dispose: () => window.removeEventListener('keydown', listener, true) };
}
