// The side bar: the collections tree, the history and the environments.
import { MoreHorizontal } from 'lucide-react';
import { useState, type MouseEvent } from 'react';
import { useObservable } from '../../../services/ui/react/hooks';
import { requestLabel, type HttpClient } from '../controller';
import { ITEM_MENU } from '../client-doc';
import type { CollectionNode, HistoryEntry } from '../model/records';
import { formatTime } from '../format';
import { KeyValueTable } from './KeyValueTable';

type Tab = 'collections' | 'history' | 'environments';

/** The method cut to five characters and "…" when longer than six. */
export function methodBadge(method: string): string {
  return method.length > 6 ? `${method.slice(0, 5)}…` : method;
}

function Method({ method }: { method: string }) {
  return (
    <span className="vl-http-method" data-method={method}>
      {methodBadge(method)}
    </span>
  );
}

function Collections({ client }: { client: HttpClient }) {
  const { store, model, app } = client;
  const state = useObservable(store.state);
  const origin = useObservable(model.origin);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const t = (key: string) => client.t(key);
  const toggle = (id: string) =>
    setCollapsed((old) => {
      const next = new Set(old);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const openMenu = (event: MouseEvent, collectionId: string, nodeId: string | null) => {
    event.preventDefault();
    event.stopPropagation();
    client.menuTarget = { collectionId, nodeId };
    app.contextMenu.show(ITEM_MENU, event.clientX, event.clientY);
  };
  const more = (collectionId: string, nodeId: string | null) => (
    <button
      type="button"
      className="vl-icon-btn vl-http-more"
      title={t('side.moreActions')}
      aria-label={t('side.moreActions')}
      onClick={(e) => openMenu(e, collectionId, nodeId)}
    >
      <MoreHorizontal size={14} />
    </button>
  );
  const indent = (level: number) => ({ paddingInlineStart: 8 + 14 * level });
  const rows = (collectionId: string, nodes: CollectionNode[], level: number): React.ReactNode[] =>
    nodes.flatMap((node) => {
      if (node.kind === 'folder') {
        const open = !collapsed.has(node.id);
        return [
          <div
            key={node.id}
            className="vl-http-tree-row folder"
            style={indent(level)}
            onClick={() => toggle(node.id)}
            onContextMenu={(e) => openMenu(e, collectionId, node.id)}
          >
            <span className="vl-http-twisty vl-mirror-rtl">{open ? '▾' : '▸'}</span>
            <span className="vl-http-tree-name">{node.name}</span>
            {more(collectionId, node.id)}
          </div>,
          ...(open ? rows(collectionId, node.children, level + 1) : []),
        ];
      }
      const spec = node.request;
      const active = origin?.collectionId === collectionId && origin.nodeId === node.id;
      return [
        <div
          key={node.id}
          className={`vl-http-tree-row request${active ? ' active' : ''}`}
          style={indent(level)}
          title={`${spec.method} ${spec.url}`}
          onClick={() => client.itemOpen({ collectionId, nodeId: node.id })}
          onContextMenu={(e) => openMenu(e, collectionId, node.id)}
        >
          <Method method={spec.method} />
          <span className="vl-http-tree-name">{requestLabel(spec)}</span>
          {more(collectionId, node.id)}
        </div>,
      ];
    });
  return (
    <div className="vl-http-side-section">
      <div className="vl-http-side-actions">
        <button type="button" className="vl-btn" onClick={() => void client.newCollection()}>
          {t('side.new')}
        </button>
        <button type="button" className="vl-btn" onClick={() => void client.importPostman()}>
          {t('side.import')}
        </button>
      </div>
      {state.collections.length === 0 ? <p className="vl-http-hint">{t('side.noCollections')}</p> : null}
      <div className="vl-http-tree" role="tree">
        {state.collections.map((collection) => {
          const open = !collapsed.has(collection.id);
          return [
            <div
              key={collection.id}
              className="vl-http-tree-row collection"
              style={indent(0)}
              onClick={() => toggle(collection.id)}
              onContextMenu={(e) => openMenu(e, collection.id, null)}
            >
              <span className="vl-http-twisty vl-mirror-rtl">{open ? '▾' : '▸'}</span>
              <span className="vl-http-tree-name">{collection.name || t('side.unnamed')}</span>
              {more(collection.id, null)}
            </div>,
            ...(open
              ? collection.children.length === 0
                ? [
                    <div key={`${collection.id}-empty`} className="vl-http-tree-row empty" style={indent(1)}>
                      {t('side.empty')}
                    </div>,
                  ]
                : rows(collection.id, collection.children, 1)
              : []),
          ];
        })}
      </div>
    </div>
  );
}

function historyTooltip(entry: HistoryEntry, locale: string): string {
  const when = new Date(entry.at).toLocaleString(locale);
  return entry.error ? `${when}\n${entry.error}` : when;
}

function History({ client }: { client: HttpClient }) {
  const { store, model, app } = client;
  const { history } = useObservable(store.state);
  const t = (key: string) => client.t(key);
  return (
    <div className="vl-http-side-section">
      <div className="vl-http-side-actions">
        <button type="button" className="vl-btn" disabled={history.length === 0} onClick={() => store.clearHistory()}>
          {t('side.clearHistory')}
        </button>
      </div>
      {history.length === 0 ? <p className="vl-http-hint">{t('side.noHistory')}</p> : null}
      <div className="vl-http-history">
        {history.map((entry) => (
          <div
            key={entry.id}
            className="vl-http-history-row"
            title={historyTooltip(entry, app.i18n.locale)}
            onClick={() => model.load(entry.request)}
          >
            <Method method={entry.request.method} />
            <span className="vl-http-history-url">{entry.request.url}</span>
            <span className="vl-http-history-status">
              {entry.status ?? '—'}
              {entry.timeMs !== null ? ` · ${formatTime(entry.timeMs)}` : ''}
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}

function Environments({ client }: { client: HttpClient }) {
  const { store } = client;
  const state = useObservable(store.state);
  const t = (key: string) => client.t(key);
  const [selected, setSelected] = useState<string | null>(null);
  const env =
    state.environments.find((e) => e.id === selected) ??
    state.environments.find((e) => e.id === state.activeEnvironmentId) ??
    state.environments[0] ??
    null;
  return (
    <div className="vl-http-side-section">
      <div className="vl-http-side-actions">
        <button type="button" className="vl-btn" onClick={() => void client.newEnvironment()}>
          {t('side.new')}
        </button>
      </div>
      {state.environments.length === 0 ? (
        <p className="vl-http-hint">{client.t('side.noEnvironments', { example: '{{baseUrl}}' })}</p>
      ) : null}
      <div className="vl-http-envs">
        {state.environments.map((e) => (
          <div
            key={e.id}
            className={`vl-http-env-row${env?.id === e.id ? ' selected' : ''}`}
            onClick={() => setSelected(e.id)}
          >
            <input
              type="radio"
              name="activeEnvironment"
              title={t('side.useEnvironment')}
              aria-label={t('side.useEnvironment')}
              checked={state.activeEnvironmentId === e.id}
              onClick={(event) => event.stopPropagation()}
              onChange={() => store.setActiveEnvironment(e.id)}
            />
            <span>{e.name || t('side.unnamed')}</span>
          </div>
        ))}
      </div>
      {env ? (
        <div className="vl-http-env-editor">
          <div className="vl-http-env-head">
            <strong>{env.name}</strong>
            <button type="button" className="vl-btn" onClick={() => void client.renameEnvironment(env.id)}>
              {t('side.rename')}
            </button>
            <button type="button" className="vl-btn" onClick={() => void client.deleteEnvironment(env.id)}>
              {t('side.delete')}
            </button>
          </div>
          <KeyValueTable
            name="variables"
            rows={env.variables}
            onRows={(variables) => store.updateEnvironment(env.id, { variables })}
            vars={client.model.variables()}
            texts={{ t, undefinedLabel: t('undefinedVars') }}
            keyPlaceholder={t('table.variable')}
          />
        </div>
      ) : null}
    </div>
  );
}

export function SideBar({ client }: { client: HttpClient }) {
  const [tab, setTab] = useState<Tab>('collections');
  return (
    <aside className="vl-http-side">
      <div className="vl-http-tabs" role="tablist">
        {(['collections', 'history', 'environments'] as Tab[]).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={tab === id}
            className={tab === id ? 'active' : ''}
            onClick={() => setTab(id)}
          >
            {client.t(`side.${id}`)}
          </button>
        ))}
      </div>
      {tab === 'collections' ? <Collections client={client} /> : null}
      {tab === 'history' ? <History client={client} /> : null}
      {tab === 'environments' ? <Environments client={client} /> : null}
    </aside>
  );
}
