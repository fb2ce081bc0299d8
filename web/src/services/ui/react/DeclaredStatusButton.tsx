// A declared status-bar button: its text or icon runs its command, shown while its `when` holds.
// It is drawn from data, so it is there from the first frame whether or not its feature's code is.
import type { App } from '../../app';
import { evaluateWhen } from '../../context/when';
import type { DeclaredStatusItem } from '../../contributions/declaration';
import { declaredIcon } from '../../contributions/icons';
import { useEventCount } from './hooks';

export function DeclaredStatusButton({ app, item }: { app: App; item: DeclaredStatusItem }) {
  // What its `when` reads changes with the active document, its language and its name.
  useEventCount(app.docs.onDidChangeActive);
  useEventCount(app.docs.onDidChangeMeta);
  useEventCount(app.docs.onDidRename);
  useEventCount(app.context.onDidChange);
  if (item.when && !evaluateWhen(item.when, app.context.lookup)) return null;
  return (
    <button
      type="button"
      className={item.className}
      title={item.tooltip ? app.t(item.tooltip) : undefined}
      onClick={() => void app.commands.execute(item.command, undefined, 'toolbar')}
    >
      {item.icon ? declaredIcon(item.icon) : null}
      {item.text ? app.t(item.text) : null}
    </button>
  );
}
