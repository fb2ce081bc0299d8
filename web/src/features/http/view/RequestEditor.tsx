// The request editor's four tabs: params, headers, body and authentication.
import { useState } from 'react';
import {
  activeRows,
  type AuthType,
  type BodyMode,
  type FormPartRow,
  type HttpRequestSpec,
  type RawType,
} from '../model/records';
import type { HttpClient } from '../controller';
import { CodeEditor } from './CodeEditor';
import { KeyValueTable, type TableTexts } from './KeyValueTable';
import { VarField } from './VarField';
import { WINDOW } from '../../../services/backend-domains';

type Tab = 'params' | 'headers' | 'body' | 'auth';
const TABS: Tab[] = ['params', 'headers', 'body', 'auth'];
const MODES: BodyMode[] = ['none', 'raw', 'urlencoded', 'multipart'];
const RAW_TYPES: RawType[] = ['json', 'xml', 'text', 'html'];
const AUTH_TYPES: AuthType[] = ['none', 'bearer', 'basic', 'apikey'];

function badge(tab: Tab, spec: HttpRequestSpec): string {
  if (tab === 'params' || tab === 'headers') {
    const n = activeRows(spec[tab]).length;
    return n > 0 ? String(n) : '';
  }
  if (tab === 'body') return spec.body.mode !== 'none' ? '•' : '';
  return spec.auth.type !== 'none' ? '•' : '';
}

export function RequestEditor({
  client,
  draft,
  vars,
}: {
  client: HttpClient;
  draft: HttpRequestSpec;
  vars: ReadonlyMap<string, string>;
}) {
  const [tab, setTab] = useState<Tab>('params');
  const { model, app } = client;
  const t = (key: string) => client.t(key);
  const texts: TableTexts = { t, undefinedLabel: t('undefinedVars') };
  const field = (label: string, value: string, onValue: (v: string) => void, name: string) => (
    <label className="vl-http-field">
      <span>{label}</span>
      <VarField name={name} value={value} vars={vars} undefinedLabel={texts.undefinedLabel} onValue={onValue} />
    </label>
  );
  const setAuth = (change: Partial<HttpRequestSpec['auth']>) =>
    model.update((d) => ({ ...d, auth: { ...d.auth, ...change } }));
  const setBody = (change: Partial<HttpRequestSpec['body']>) =>
    model.update((d) => ({ ...d, body: { ...d.body, ...change } }));
  const chooseFile = async (index: number) => {
    const paths = await app.service(WINDOW).showOpenDialog({ title: t('table.chooseFile') });
    if (!paths?.[0]) return;
    const parts: FormPartRow[] = [...model.draft.get().body.multipart];
    const row = {
      ...(parts[index] ?? { key: '', enabled: true, kind: 'file' as const }),
      value: paths[0],
      kind: 'file' as const,
    };
    delete row.imported;
    parts[index] = row;
    setBody({ multipart: parts });
  };

  return (
    <div className="vl-http-request">
      <div className="vl-http-tabs" role="tablist">
        {TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={tab === id}
            className={tab === id ? 'active' : ''}
            onClick={() => setTab(id)}
          >
            {t(`tabs.${id}`)}
            {badge(id, draft) ? <span className="vl-http-badge">{badge(id, draft)}</span> : null}
          </button>
        ))}
      </div>
      <div className="vl-http-tab-content">
        {tab === 'params' ? (
          <KeyValueTable
            name="params"
            rows={draft.params}
            onRows={(rows) => model.setParams(rows)}
            vars={vars}
            texts={texts}
          />
        ) : null}
        {tab === 'headers' ? (
          <KeyValueTable
            name="headers"
            rows={draft.headers}
            onRows={(headers) => model.update((d) => ({ ...d, headers }))}
            vars={vars}
            texts={texts}
            keyPlaceholder={t('table.header')}
          />
        ) : null}
        {tab === 'body' ? (
          <div className="vl-http-body">
            <div className="vl-http-modes" role="radiogroup">
              {MODES.map((mode) => (
                <label key={mode}>
                  <input
                    type="radio"
                    name="bodyMode"
                    value={mode}
                    checked={draft.body.mode === mode}
                    onChange={() => setBody({ mode })}
                  />
                  {t(`body.${mode}`)}
                </label>
              ))}
              {draft.body.mode === 'raw' ? (
                <select
                  name="rawType"
                  value={draft.body.rawType}
                  onChange={(e) => setBody({ rawType: e.target.value as RawType })}
                >
                  {RAW_TYPES.map((type) => (
                    <option key={type} value={type}>
                      {t(`body.${type}`)}
                    </option>
                  ))}
                </select>
              ) : null}
            </div>
            {draft.body.mode === 'none' ? <p className="vl-http-hint">{t('body.noBody')}</p> : null}
            {draft.body.mode === 'raw' ? (
              <CodeEditor
                app={app}
                text={draft.body.raw}
                language={draft.body.rawType === 'text' ? 'text' : draft.body.rawType}
                onChange={(raw) => setBody({ raw })}
                className="vl-http-raw"
              />
            ) : null}
            {draft.body.mode === 'urlencoded' ? (
              <KeyValueTable
                name="form"
                rows={draft.body.form}
                onRows={(form) => setBody({ form })}
                vars={vars}
                texts={texts}
              />
            ) : null}
            {draft.body.mode === 'multipart' ? (
              <KeyValueTable
                name="multipart"
                multipart
                rows={draft.body.multipart}
                onRows={(multipart) => setBody({ multipart })}
                vars={vars}
                texts={texts}
                onChooseFile={(i) => void chooseFile(i)}
              />
            ) : null}
          </div>
        ) : null}
        {tab === 'auth' ? (
          <div className="vl-http-auth">
            <label className="vl-http-field">
              <span>{t('auth.type')}</span>
              <select
                name="authType"
                value={draft.auth.type}
                onChange={(e) => setAuth({ type: e.target.value as AuthType })}
              >
                {AUTH_TYPES.map((type) => (
                  <option key={type} value={type}>
                    {t(`auth.${type}`)}
                  </option>
                ))}
              </select>
            </label>
            {draft.auth.type === 'none' ? <p className="vl-http-hint">{t('auth.noneHint')}</p> : null}
            {draft.auth.type === 'bearer'
              ? field(t('auth.token'), draft.auth.token, (token) => setAuth({ token }), 'token')
              : null}
            {draft.auth.type === 'basic' ? (
              <>
                {field(t('auth.username'), draft.auth.username, (username) => setAuth({ username }), 'username')}
                {field(t('auth.password'), draft.auth.password, (password) => setAuth({ password }), 'password')}
              </>
            ) : null}
            {draft.auth.type === 'apikey' ? (
              <>
                {field(t('auth.key'), draft.auth.key, (key) => setAuth({ key }), 'apiKey')}
                {field(t('auth.value'), draft.auth.value, (value) => setAuth({ value }), 'apiValue')}
                <label className="vl-http-field">
                  <span>{t('auth.addTo')}</span>
                  <select
                    name="apiIn"
                    value={draft.auth.in}
                    onChange={(e) => setAuth({ in: e.target.value === 'query' ? 'query' : 'header' })}
                  >
                    <option value="header">{t('auth.header')}</option>
                    <option value="query">{t('auth.query')}</option>
                  </select>
                </label>
              </>
            ) : null}
          </div>
        ) : null}
      </div>
    </div>
  );
}
