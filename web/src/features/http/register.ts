// The feature registration `http`: the switchable "HTTP Client" extension with its client tab,
// commands, menus, preferences and the send markers of ".http" files. The client itself loads
// when one of its commands first runs.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { defineExtension } from '../../services/extensions/registry';
import { toDisposable, type Disposable } from '../../base/events';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import { addPreferencePage } from '../../services/preferences/model';
import type { HttpClient } from './controller';
import { isClientDoc, isHttpFileDoc, ITEM_MENU, NS } from './client-doc';
import { refreshMarkers, sendMarkers } from './io/lens';
import {
  SETTING_DEFAULTS,
  SETTING_MAX_MB,
  SETTING_REDIRECTS,
  SETTING_TIMEOUT,
  SETTING_VERIFY_TLS,
} from './model/settings';
import english from './locales/en.json';
import './http.css';
import { featureEvents } from '../../services/contributions/registry';

export const HTTP_ID = 'vl.http';

const ARROW_ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M4 8h14M14 4l4 4-4 4"/><path d="M20 16H6M10 12l-4 4 4 4"/></svg>';

/** Tree item menus, built for the row they were opened on. */
function itemMenu(client: HttpClient) {
  const target = client.menuTarget;
  if (!target) return [];
  const collection = client.store.collection(target.collectionId);
  if (!collection) return [];
  const args = { ...target };
  const node = target.nodeId ? client.store.request(target.collectionId, target.nodeId) : null;
  const item = (command: string, group: string, order: number) => ({ command, group, order, args });
  const items = [];
  if (node) items.push(item('http.item.open', '1_open', 1), item('http.item.duplicate', '2_edit', 1));
  else items.push(item('http.item.addFolder', '1_add', 1));
  if (!target.nodeId)
    items.push(item('http.item.variables', '3_collection', 1), item('http.item.export', '3_collection', 2));
  items.push(item('http.item.rename', '4_change', 1), item('http.item.delete', '4_change', 2));
  return items;
}

function activate(app: App): Disposable {
  let started: HttpClient | null = null;
  let disposed = false;
  const client = loadOnce(async () => {
    const { HttpClient } = await import('./controller');
    if (disposed) throw new Error('the HTTP client was switched off');
    const created = new HttpClient(app);
    void created.store.load();
    void created.model.loadDraft();
    started = created;
    return created;
  });
  const cmd = (
    id: string,
    use: (client: HttpClient, args: unknown) => unknown,
    extra: { when?: string; keys?: Array<{ key: string }>; palette?: boolean } = {},
  ) => ({
    id,
    title: `${NS}:${id.startsWith('http.item.') ? `item.${id.slice(10)}` : `cmd.${id.slice(5)}`}`,
    category: `${NS}:category`,
    recordable: false,
    run: async (args: unknown) => use(await client(), args),
    ...extra,
  });
  const item = (id: string, use: (client: HttpClient, args: unknown) => unknown) => cmd(id, use, { palette: false });

  const disposables: Disposable[] = [
    app.views.registerPaneContent({
      id: 'http.client',
      matches: (doc) => isClientDoc(doc as Document),
      // A client tab exists only once the client has loaded.
      render: lazyView(async () => {
        const [{ ClientView }, loaded] = await Promise.all([import('./view/ClientView'), client()]);
        return (pane) => createElement(ClientView, { client: loaded, pane });
      }),
    }),
    app.editor.registerExtension(
      sendMarkers({
        label: () => app.t(`${NS}:file.sendLink`),
        // Straight to the flow: the marker's document need not be the active one.
        send: (docId, offset) => void client().then((loaded) => loaded.sendAtCaret({ docId, offset })),
      }),
    ),
    featureEvents(app, 'http').on('documentRenamed', ({ doc }) => doc.dispatch({ effects: refreshMarkers.of(null) })),
    app.i18n.onDidChangeLocale(() => started?.retitle()),
    app.commands.registerAll([
      cmd('http.openClient', (c) => void c.openClient()),
      cmd('http.newRequest', (c) => c.newRequest()),
      cmd('http.send', (c) => c.model.send(), { when: 'httpClient' }),
      cmd('http.cancel', (c) => c.model.cancel(), { when: 'httpClient' }),
      cmd('http.saveRequest', (c) => c.save(), { when: 'httpClient' }),
      cmd('http.saveRequestAs', (c) => c.saveAs(), { when: 'httpClient' }),
      cmd('http.pasteCurl', (c) => c.pasteCurl()),
      cmd('http.copyCurl', (c) => c.copyCurl(), { when: 'httpClient' }),
      cmd('http.importPostman', (c) => c.importPostman()),
      cmd('http.newEnvironment', (c) => c.newEnvironment()),
      cmd('http.sendRequestAtCaret', (c, args) => c.sendAtCaret(args), {
        when: 'httpFile',
        keys: [{ key: 'Mod-Alt-r' }],
      }),
      item('http.item.open', (c, args) => c.itemOpen(args)),
      item('http.item.duplicate', (c, args) => c.itemDuplicate(args)),
      item('http.item.addFolder', (c, args) => c.itemAddFolder(args)),
      item('http.item.rename', (c, args) => c.itemRename(args)),
      item('http.item.delete', (c, args) => c.itemDelete(args)),
      item('http.item.variables', (c, args) => c.itemVariables(args)),
      item('http.item.export', (c, args) => c.itemExport(args)),
    ]),
    app.menus.add(
      'tools',
      { command: 'http.openClient', group: '5_http', order: 1 },
      { command: 'http.newRequest', group: '5_http', order: 2 },
      { command: 'http.pasteCurl', group: '5_http', order: 3 },
      { command: 'http.sendRequestAtCaret', group: '5_http', order: 4, when: 'httpFile' },
    ),
    app.menus.add('editor/context', {
      command: 'http.sendRequestAtCaret',
      group: '0_http',
      order: 1,
      when: 'httpFile',
    }),
    app.menus.addProvider(ITEM_MENU, () => (started ? itemMenu(started) : [])),
    addPreferencePage(app, {
      id: 'http',
      label: () => app.t(`${NS}:prefs.page`),
      group: 'plugins:prefs.group',
      items: [
        {
          key: SETTING_TIMEOUT,
          kind: 'number',
          min: 0,
          max: 3600,
          labelKey: `${NS}:prefs.timeout`,
          hintKey: `${NS}:prefs.timeoutHint`,
        },
        { key: SETTING_REDIRECTS, kind: 'boolean', labelKey: `${NS}:prefs.followRedirects` },
        {
          key: SETTING_VERIFY_TLS,
          kind: 'boolean',
          labelKey: `${NS}:prefs.verifyTls`,
          hintKey: `${NS}:prefs.verifyTlsHint`,
        },
        { key: SETTING_MAX_MB, kind: 'number', min: 1, max: 256, labelKey: `${NS}:prefs.maxResponse` },
      ],
    }),
    app.onBeforeQuit(async () => {
      await started?.store.flush();
      await started?.model.saveDraft();
    }),
  ];
  app.context.set('httpClient', () => isClientDoc(app.docs.active()));
  app.context.set('httpFile', () => isHttpFileDoc(app.docs.active()));

  return toDisposable(() => {
    disposables.forEach((d) => d.dispose());
    app.context.set('httpClient', false);
    app.context.set('httpFile', false);
    disposed = true;
    if (!started) return;
    void started.store.flush();
    void started.model.saveDraft();
    started.dispose();
    started.closeClient();
  });
}

export function registerHttp(app: App): void {
  app.i18n.addBundle(NS, { en: english });
  app.settings.registerDefaults({ ...SETTING_DEFAULTS });
  defineExtension(app, {
    id: HTTP_ID,
    name: `${NS}:ext.name`,
    description: `${NS}:ext.description`,
    icon: ARROW_ICON,
    activate,
  });
}
