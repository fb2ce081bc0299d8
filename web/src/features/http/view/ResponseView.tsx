// The response view: idle, sending, a failure, or the response with its bar, tabs and body. A
// body is only ever shown as text in a code editor.
import { useEffect, useMemo, useState } from 'react';
import type { HttpClient } from '../controller';
import type { HttpClientResponse, ResponseState } from '../model/client';
import type { WireRequest } from '../model/wire';
import {
  formatSize,
  formatTime,
  hexDump,
  languageOfKind,
  presentBody,
  prettyText,
  statusClass,
  statusReason,
} from '../format';
import { copyText } from '../../../services/editor/tool-text';
import { CodeEditor } from './CodeEditor';

type Tab = 'body' | 'headers' | 'raw';

function Elapsed({ since }: { since: number }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 100);
    return () => clearInterval(timer);
  }, []);
  return <span className="vl-http-elapsed">{formatTime(Math.max(0, now - since))}</span>;
}

function timingTooltip(client: HttpClient, response: HttpClientResponse): string {
  const t = response.timing;
  const rows: Array<[string, number | null | undefined]> = [
    ['response.dns', t?.dnsMs],
    ['response.tcp', t?.connectMs],
    ['response.tls', t?.tlsMs],
    ['response.firstByte', t?.ttfbMs],
    ['response.download', t?.downloadMs],
  ];
  const lines = rows
    .filter(([, v]) => v !== null && v !== undefined)
    .map(([key, v]) => `${client.t(key)}: ${formatTime(v!)}`);
  lines.push(`${client.t('response.total')}: ${formatTime(t?.totalMs ?? 0)}`);
  return lines.join('\n');
}

function DoneView({ client, response, wire }: { client: HttpClient; response: HttpClientResponse; wire: WireRequest }) {
  const { app } = client;
  const t = (key: string, vars?: Record<string, unknown>) => client.t(key, vars);
  const [tab, setTab] = useState<Tab>('body');
  const [pretty, setPretty] = useState(true);
  const [wrap, setWrap] = useState(false);
  const presented = useMemo(() => presentBody(response.body, response.headers), [response]);
  const canPretty = presented.kind === 'json' || presented.kind === 'xml';
  const shownText = presented.binary
    ? hexDump(response.body)
    : pretty
      ? prettyText(presented.kind, presented.text)
      : presented.text;
  const language = languageOfKind(presented.kind);
  const reason = statusReason(response.status, response.statusText);
  const raw = [
    `${response.httpVersion} ${response.status}${response.statusText ? ` ${response.statusText}` : ''}`,
    ...response.headers.map((h) => `${h.name}: ${h.value}`),
    '',
    presented.binary ? hexDump(response.body) : presented.text,
  ].join('\n');

  const copy = async () => {
    if (await copyText(presented.text)) app.notifications.success(t('response.copied'));
    else app.notifications.error(t('response.copyFailed'));
  };
  const openInEditor = () => {
    const text = presented.binary ? hexDump(response.body, Infinity) : shownText;
    const doc = app.docs.newDocument(app.docs.activePane(), text);
    app.docs.setLanguage(doc, language);
  };

  return (
    <div className="vl-http-done">
      <div className="vl-http-status-bar">
        <span className={`vl-http-status ${statusClass(response.status)}`} data-status={response.status}>
          {response.status}
          {reason ? ` ${reason}` : ''}
        </span>
        <span className="vl-http-time" title={timingTooltip(client, response)}>
          {formatTime(response.timing?.totalMs ?? 0)}
        </span>
        <span className="vl-http-size">{formatSize(response.bodySize)}</span>
        {response.redirects > 0 ? (
          <span
            className="vl-http-redirects"
            title={response.redirectChain.map((r) => `${r.status} → ${r.location}`).join('\n')}
          >
            {t('response.redirect', { count: response.redirects })}
          </span>
        ) : null}
        {!wire.verifyTls && /^https:/i.test(wire.url) ? (
          <span className="vl-http-unchecked">{t('response.unchecked')}</span>
        ) : null}
        <span className="vl-http-spacer" />
        <button type="button" className="vl-btn" disabled={presented.binary} onClick={() => void copy()}>
          {t('response.copy')}
        </button>
        <button type="button" className="vl-btn" onClick={openInEditor}>
          {t('response.openInEditor')}
        </button>
      </div>
      {response.truncated ? (
        <div className="vl-http-notice">{t('response.truncated', { size: formatSize(response.body.length) })}</div>
      ) : null}
      <div className="vl-http-tabs" role="tablist">
        {(['body', 'headers', 'raw'] as Tab[]).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={tab === id}
            className={tab === id ? 'active' : ''}
            onClick={() => setTab(id)}
          >
            {t(`response.${id}`)}
            {id === 'headers' ? <span className="vl-http-badge">{response.headers.length}</span> : null}
          </button>
        ))}
        <span className="vl-http-spacer" />
        {tab === 'body' && canPretty ? (
          <label>
            <input type="checkbox" checked={pretty} onChange={(e) => setPretty(e.target.checked)} />
            {t('response.pretty')}
          </label>
        ) : null}
        {tab !== 'headers' ? (
          <label>
            <input type="checkbox" checked={wrap} onChange={(e) => setWrap(e.target.checked)} />
            {t('response.wrap')}
          </label>
        ) : null}
      </div>
      <div className="vl-http-response-content">
        {tab === 'body' ? (
          <CodeEditor
            app={app}
            text={shownText}
            language={language}
            readOnly
            wrap={wrap}
            className="vl-http-response-body"
          />
        ) : null}
        {tab === 'headers' ? (
          <table className="vl-http-headers">
            <tbody>
              {response.headers.map((h, i) => (
                <tr key={i}>
                  <th>{h.name}</th>
                  <td>{h.value}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null}
        {tab === 'raw' ? <CodeEditor app={app} text={raw} language="text" readOnly wrap={wrap} /> : null}
      </div>
    </div>
  );
}

export function ResponseView({ client, state }: { client: HttpClient; state: ResponseState }) {
  const t = (key: string) => client.t(key);
  if (state.kind === 'idle') return <div className="vl-http-response vl-http-idle">{t('response.idle')}</div>;
  if (state.kind === 'sending') {
    return (
      <div className="vl-http-response vl-http-sending">
        <span className="vl-spinner" aria-hidden="true" />
        {t('response.sending')}
        <Elapsed since={state.startedAt} />
        <button type="button" className="vl-btn" onClick={() => client.model.cancel()}>
          {t('response.cancel')}
        </button>
      </div>
    );
  }
  if (state.kind === 'error') {
    return (
      <div className="vl-http-response vl-http-error" role="alert">
        <strong>{state.code === 'cancelled' ? t('response.stopped') : t('response.failed')}</strong>
        <div className="vl-http-error-message">{state.message}</div>
      </div>
    );
  }
  return (
    <div className="vl-http-response">
      <DoneView client={client} response={state.response} wire={state.wire} />
    </div>
  );
}
