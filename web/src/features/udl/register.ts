// The feature registration `udl`: the user-defined languages of the configuration folder, their
// commands and menus, and the editor panel; the runtime is also offered to other features.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { serviceKey } from '../../services/extension-points';
import { UDL_STORE } from '../../services/points/udl';
import { toDisposable, type Disposable } from '../../base/events';
import { EDITOR_OPEN, HAS_LANGUAGES, udlCommands } from './commands';
import { UdlPanel } from './panel-state';
import { UdlRuntime, type UdlLanguages } from './runtime';
import { UdlService } from './service';
import { ContributedUdls } from './contributed';
import { udlLanguageDefinition } from './language';
import english from './locales/en.json';
import type { UdlDefinition } from './model';

export { UdlRuntime, type UdlLanguages } from './runtime';

export const UDL_LANGUAGES = serviceKey<UdlLanguages>('udl.languages');
export const UDL_SERVICE = serviceKey<UdlService>('udl.service');
export const UDL_EDITOR_OVERLAY = 'udl.editor';
const LOAD_STARTUP_ORDER = 7;

function registerMenus(app: App, service: UdlService): Disposable[] {
  const { menus } = app;
  let names = service.names();
  service.version.subscribe(() => {
    const next = service.names();
    if (next.length === names.length && next.every((n, i) => n === names[i])) return;
    names = next;
    menus.invalidate();
  });
  return [
    menus.addSubmenu('language/udl', 'udl:menu.udl', { group: '9_udl', order: 0 }),
    menus.add(
      'language/udl',
      { command: 'udl.define', group: '1_define', order: 1 },
      { command: 'udl.openFolder', group: '1_define', order: 2 },
      { command: 'udl.import', label: 'udl:menu.import', group: '2_io', order: 1 },
      { command: 'udl.export', label: 'udl:menu.export', group: '2_io', order: 2 },
    ),
    menus.addProvider('language', () =>
      service.names().map((name, i) => ({
        command: 'language.set',
        args: { id: `udl:${name}` },
        label: name,
        literal: true,
        group: '9_udl',
        order: i + 1,
      })),
    ),
  ];
}

export function registerUdl(app: App): Disposable {
  app.i18n.addBundle('udl', { en: english });
  const runtime = new UdlRuntime(app);
  const service = new UdlService(app, runtime);
  const panel = new UdlPanel();
  panel.onClosed = () => app.docs.activeView()?.focus();

  const syncContext = () => {
    app.context.set(HAS_LANGUAGES, service.names().length > 0);
    app.context.set(EDITOR_OPEN, panel.isOpen());
  };
  syncContext();
  service.version.subscribe(syncContext);

  // The panel's code loads when it is first opened.
  let shown: Disposable | null = null;
  panel.state.subscribe(() => {
    syncContext();
    if (panel.isOpen() && !shown) {
      import('./UdlEditor').then(
        ({ UdlEditor }) => {
          if (!panel.isOpen() || shown) return;
          shown = app.overlays.show({
            id: UDL_EDITOR_OVERLAY,
            render: () => createElement(UdlEditor, { app, service, panel }),
          });
        },
        (error: unknown) => {
          // Without its code the panel cannot show: it closes, and the next open tries again.
          console.error('[vantorel] the user-defined language editor failed to load', error);
          panel.close();
        },
      );
    } else if (!panel.isOpen() && shown) {
      shown.dispose();
      shown = null;
    }
  });
  // While the panel is open it shows the active document's definition.
  app.docs.onDidChangeActive(() => {
    const id = app.docs.active()?.meta.languageId;
    if (panel.isOpen() && id?.startsWith('udl:') && service.has(id.slice(4))) panel.select(id.slice(4));
  });

  const contributed = new ContributedUdls(app.languages);
  const disposables: Disposable[] = [
    app.provide(UDL_LANGUAGES, runtime),
    app.provide(UDL_SERVICE, service),
    app.provide(UDL_STORE, {
      // The XML reader arrives with the first import.
      read: async (text, defaultName) => (await import('./xml-read')).readUdlXml(text, defaultName),
      find: (name) => service.find(name),
      replace: (definition) => service.replace(definition as UdlDefinition),
      flush: () => service.flush(),
      languageId: (definition) => udlLanguageDefinition(definition as UdlDefinition, false, '').id,
      contribute: (definition) => contributed.contribute(definition as UdlDefinition),
    }),
    app.commands.registerAll(udlCommands(app, service, panel)),
    ...registerMenus(app, service),
    app.onBeforeQuit(() => service.flush()),
  ];
  app.onStartup(LOAD_STARTUP_ORDER, async () => {
    const failed = await service.load();
    for (const file of new Set(failed)) app.notifications.warn(app.t('udl:loadFailed', { file }));
  });
  return toDisposable(() => {
    disposables.forEach((d) => d.dispose());
    shown?.dispose();
    service.dispose();
  });
}
