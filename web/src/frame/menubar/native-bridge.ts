// Sends the native application menu model when the Backend has a native menu, and runs the
// commands chosen from it.
import { evaluateWhen } from '../../services/context/when';
import { TOP_MENUS } from '../../services/ui/menus';
import type { FrameApp } from '../deps';
import { menuContext, menuLabel } from './menu-context';
import { buildNativeModel, handleNativeCommand, type NativeCommandTarget } from './native-model';
import { WINDOW } from '../../services/backend-domains';

const REBUILD_MS = 150;

function isTextField(element: Element | null): boolean {
  if (!element || element.closest('.cm-editor')) return false;
  return (
    element instanceof HTMLInputElement ||
    element instanceof HTMLTextAreaElement ||
    (element as HTMLElement).isContentEditable === true
  );
}

export function nativeCommandTarget(app: FrameApp): NativeCommandTarget {
  return {
    quit: () => void app.quit(),
    focusInTextField: () => isTextField(document.activeElement),
    pageUndo: (redo) => {
      document.execCommand(redo ? 'redo' : 'undo');
    },
    hasAccelerator: (id) => app.keybindings.acceleratorFor(id) !== undefined,
    firstBindingWhen: (id) => app.keybindings.keysFor(id)[0]?.when,
    whenHolds: (clause) => {
      const focus = document.activeElement;
      const editorFocus =
        !app.dialogs.isOpen &&
        app.docs.active() !== null &&
        (focus === null || focus === document.body || focus.closest('.cm-editor') !== null);
      try {
        return evaluateWhen(clause, (key) => (key === 'editorFocus' ? editorFocus : app.context.lookup(key)));
      } catch {
        return false;
      }
    },
    execute: (command, args) => app.commands.execute(command, args, 'menu'),
  };
}

export function installNativeMenu(app: FrameApp): () => void {
  if (!app.service(WINDOW).capabilities().nativeMenu) return () => undefined;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const send = () => {
    timer = null;
    let model;
    try {
      model = buildNativeModel({
        isMac: app.os === 'macos',
        topMenus: TOP_MENUS,
        resolve: (id) => app.menus.resolve(id, menuContext(app)),
        label: (key) => menuLabel(app, key),
        hasCommand: (id) => app.commands.has(id),
        hasCheckedState: (id) => app.commands.get(id)?.checked !== undefined,
        isEnabled: (id) => app.commands.isEnabled(id),
        accelerator: (id) => app.keybindings.acceleratorFor(id),
      });
    } catch (error) {
      console.error('[vantorel] building the native menu failed', error);
      return;
    }
    app
      .service(WINDOW)
      .setAppMenu(model)
      .catch((error: unknown) => console.error('[vantorel] native menu update failed', error));
  };
  const schedule = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(send, REBUILD_MS);
  };
  const subscriptions = [
    app.menus.onDidChange(schedule),
    app.commands.onDidChange(schedule),
    app.keybindings.onDidChange(schedule),
    app.i18n.onDidChangeLocale(schedule),
    app.settings.onDidChange(schedule),
    app.context.onDidChange(schedule),
    app.docs.onDidChangeActive(schedule),
    app.docs.onDidChangeMeta(schedule),
    app.views.onDidUpdate((update) => {
      if (update.transactions.some((tr) => tr.docChanged || tr.selection !== undefined)) schedule();
    }),
  ];
  const unsubscribeDocs = app.docs.state.subscribe(schedule);
  const unsubscribeDialogs = app.dialogs.stack.subscribe(schedule);
  const target = nativeCommandTarget(app);
  const offMenu = app.service(WINDOW).onMenuCommand((id) => {
    handleNativeCommand(id, target);
    schedule();
  });
  schedule();
  return () => {
    if (timer !== null) clearTimeout(timer);
    subscriptions.forEach((s) => s.dispose());
    unsubscribeDocs();
    unsubscribeDialogs();
    offMenu();
  };
}
