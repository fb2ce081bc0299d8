// The feature registration `http`: the switchable "HTTP Client" extension with its client tab,
// commands, menus, preferences and the send markers of ".http" files.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { defineExtension } from '../../services/extensions/registry';
import { toDisposable, type Disposable } from '../../base/events';
import { addPreferencePage } from '../../services/preferences/model';
import { HttpClient, isClientDoc, isHttpFileDoc, NS } from './controller';
import { refreshMarkers, sendMarkers } from './io/lens';
import { SETTING_DEFAULTS, SETTING_MAX_MB, SETTING_REDIRECTS, SETTING_TIMEOUT, SETTING_VERIFY_TLS } from './model/wire';
import { ClientView } from './view/ClientView';
import { ITEM_MENU } from './view/SideBar';
import english from './locales/en.json';
import './http.css';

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
  const client = new HttpClient(app);
  void client.store.load();
  void client.model.loadDraft();
  const cmd = (
    id: string,
    run: (args: unknown) => unknown,
    extra: { when?: string; keys?: Array<{ key: string }>; palette?: boolean } = {},
  ) => ({
    id,
    title: `${NS}:${id.startsWith('http.item.') ? `item.${id.slice(10)}` : `cmd.${id.slice(5)}`}`,
    category: `${NS}:category`,
    recordable: false,
    run,
    ...extra,
  });
  const item = (id: string, run: (args: unknown) => unknown) => cmd(id, run, { palette: false });

  const disposables: Disposable[] = [
    app.views.registerPaneContent({
      id: 'http.client',
      matches: (doc) => isClientDoc(doc as Document),
      render: (pane) => createElement(ClientView, { client, pane }),
    }),
    app.editor.registerExtension(
      sendMarkers({
        label: () => client.t('file.sendLink'),
        // Straight to the flow: the marker's document need not be the active one.
        send: (docId, offset) => void client.sendAtCaret({ docId, offset }),
      }),
    ),
    app.docs.onDidRename(({ doc }) => doc.dispatch({ effects: refreshMarkers.of(null) })),
    app.i18n.onDidChangeLocale(() => client.retitle()),
    app.commands.registerAll([
      cmd('http.openClient', () => void client.openClient()),
      cmd('http.newRequest', () => client.newRequest()),
      cmd('http.send', () => client.model.send(), { when: 'httpClient' }),
      cmd('http.cancel', () => client.model.cancel(), { when: 'httpClient' }),
      cmd('http.saveRequest', () => client.save(), { when: 'httpClient' }),
      cmd('http.saveRequestAs', () => client.saveAs(), { when: 'httpClient' }),
      cmd('http.pasteCurl', () => client.pasteCurl()),
      cmd('http.copyCurl', () => client.copyCurl(), { when: 'httpClient' }),
      cmd('http.importPostman', () => client.importPostman()),
      cmd('http.newEnvironment', () => client.newEnvironment()),
      cmd('http.sendRequestAtCaret', (args) => client.sendAtCaret(args), {
        when: 'httpFile',
        keys: [{ key: 'Mod-Alt-r' }],
      }),
      item('http.item.open', (args) => client.itemOpen(args)),
      item('http.item.duplicate', (args) => client.itemDuplicate(args)),
      item('http.item.addFolder', (args) => client.itemAddFolder(args)),
      item('http.item.rename', (args) => client.itemRename(args)),
      item('http.item.delete', (args) => client.itemDelete(args)),
      item('http.item.variables', (args) => client.itemVariables(args)),
      item('http.item.export', (args) => client.itemExport(args)),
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
    app.menus.addProvider(ITEM_MENU, () => itemMenu(client)),
    addPreferencePage(app, {
      id: 'http',
      label: () => client.t('prefs.page'),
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
      await client.store.flush();
      await client.model.saveDraft();
    }),
  ];
  app.context.set('httpClient', () => isClientDoc(app.docs.active()));
  app.context.set('httpFile', () => isHttpFileDoc(app.docs.active()));

  return toDisposable(() => {
    disposables.forEach((d) => d.dispose());
    app.context.set('httpClient', false);
    app.context.set('httpFile', false);
    void client.store.flush();
    void client.model.saveDraft();
    client.dispose();
    client.closeClient();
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
