// The menu context the frame resolves menus with.
import { evaluateWhen } from '../../services/context/when';
import type { MenuResolveContext } from '../../services/ui/menus';
import type { FrameApp } from '../deps';

const KEY_SHAPE = /^[A-Za-z0-9_-]+:[A-Za-z0-9_.-]+$/;

export function menuLabel(app: FrameApp, text: string): string {
  const i18n = app.i18n as { label?: (text: string) => string };
  if (typeof i18n.label === 'function') return i18n.label(text);
  return KEY_SHAPE.test(text) ? app.t(text) : text;
}

export function menuContext(app: FrameApp): MenuResolveContext {
  const label = (text: string) => menuLabel(app, text);
  return {
    when: (clause) => {
      if (!clause) return true;
      try {
        return evaluateWhen(clause, app.context.lookup);
      } catch (error) {
        console.error('[vantorel] bad when clause in a menu', clause, error);
        return false;
      }
    },
    label,
    commandTitle: (id) => {
      const command = app.commands.get(id);
      return command ? label(command.title) : undefined;
    },
    isEnabled: (id) => app.commands.isEnabled(id),
    isChecked: (id, args) => app.commands.isChecked(id, args),
    keyLabel: (id) => app.keybindings.labelFor(id),
  };
}
