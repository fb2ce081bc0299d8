// The viewer for huge files cannot print: its print key is swallowed with a note instead of
// falling through to the page or the web view, which would print the screen. The print command
// does not reach it: its `when` leaves paged documents out.
import type { Disposable } from '../../base/events';
import type { App } from '../../services/app';
import { strokesForEvent } from '../../services/keybindings/keys';

/** The print command, whose code loads with its first use: its key binding is here from the start. */
const PRINT_COMMAND = 'file.print';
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
      app.notifications.show({ kind: 'info', message: app.t('largefile:printRefused'), timeout: NOTE_MS });
  };
  window.addEventListener('keydown', listener, true);
  return { dispose: () => window.removeEventListener('keydown', listener, true) };
}
