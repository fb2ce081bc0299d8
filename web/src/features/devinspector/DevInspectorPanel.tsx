// The Dev Inspector panel: the tab strip and the Inspect, Generate and Regex Lab tabs.
import { Check, ClipboardPaste, Copy, RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { App } from '../../services/app';
import { copyText, insertText } from '../../services/editor/tool-text';
import { useObservable } from '../../services/ui/react/hooks';
import { useWorkbench } from '../../services/ui/react/context';
import { inspectCron } from './cron';
import { encodingRows } from './encodings';
import { TOKEN_FORMATS, TOKEN_LENGTHS, type TokenFormat } from './generate';
import { parseColorCard, parseJwt, parseTimestamp } from './inspect';
import { FLAG_LETTERS, LISTED_MATCHES } from './regex';
import { GENERATED, TABS, type DevInspectorModel, type InspectorTab } from './model';

export const COPIED_MS = 1200;

type T = (key: string, values?: Record<string, unknown>) => string;

function ValueActions({ app, value }: { app: App; value: string }) {
  const { t } = useWorkbench();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    if (!(await copyText(value))) return;
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <span className="vl-devinspector-actions">
      <button
        type="button"
        className={`vl-devinspector-action${copied ? ' copied' : ''}`}
        title={t('devinspector:copy')}
        aria-label={t('devinspector:copy')}
        onClick={() => void copy()}
      >
        {copied ? <Check size={12} aria-hidden /> : <Copy size={12} aria-hidden />}
      </button>
      <button
        type="button"
        className="vl-devinspector-action"
        title={t('devinspector:insert')}
        aria-label={t('devinspector:insert')}
        onClick={() => insertText(app, value, { focus: true })}
      >
        <ClipboardPaste size={12} aria-hidden />
      </button>
    </span>
  );
}

function ValueRow({ app, label, value, block }: { app: App; label: string; value: string; block?: boolean }) {
  return (
    <div className={`vl-devinspector-row${block ? ' block' : ''}`} data-label={label}>
      <span className="vl-devinspector-label">{label}</span>
      {block ? (
        <pre className="vl-devinspector-value">{value}</pre>
      ) : (
        <span className="vl-devinspector-value">{value}</span>
      )}
      <ValueActions app={app} value={value} />
    </div>
  );
}

function Card({ title, children, extra }: { title: string; children: ReactNode; extra?: ReactNode }) {
  return (
    <section className="vl-devinspector-card" aria-label={title}>
      <header className="vl-devinspector-card-title">
        <span>{title}</span>
        {extra}
      </header>
      {children}
    </section>
  );
}

function Cards({ app, text, t }: { app: App; text: string; t: T }) {
  const locale = app.i18n.locale;
  const cards = useMemo(() => {
    const now = Date.now();
    const jwt = parseJwt(text, now);
    const time = jwt ? null : parseTimestamp(text, locale);
    const color = jwt || time ? null : parseColorCard(text);
    const cron = jwt || time || color ? null : inspectCron(text, new Date(now));
    return { jwt, time, color, cron, rows: encodingRows(text) };
  }, [text, locale]);
  const iso = (ms: number | undefined) => (ms === undefined ? '' : new Date(ms).toISOString());
  const { jwt, time, color, cron, rows } = cards;
  return (
    <>
      {jwt && (
        <Card
          title={t('devinspector:jwt.title')}
          extra={<span className={`vl-devinspector-status ${jwt.status}`}>{t(`devinspector:jwt.${jwt.status}`)}</span>}
        >
          {jwt.alg !== undefined && <ValueRow app={app} label={t('devinspector:jwt.alg')} value={jwt.alg} />}
          {jwt.iatMs !== undefined && <ValueRow app={app} label={t('devinspector:jwt.iat')} value={iso(jwt.iatMs)} />}
          {jwt.expMs !== undefined && <ValueRow app={app} label={t('devinspector:jwt.exp')} value={iso(jwt.expMs)} />}
          <ValueRow app={app} label={t('devinspector:jwt.header')} value={jwt.headerJson} block />
          <ValueRow app={app} label={t('devinspector:jwt.payload')} value={jwt.payloadJson} block />
        </Card>
      )}
      {time && (
        <Card
          title={t('devinspector:time.title')}
          extra={<span className="vl-devinspector-unit">{t(`devinspector:time.${time.unit}`)}</span>}
        >
          <ValueRow app={app} label={t('devinspector:time.utc')} value={time.iso} />
          <ValueRow app={app} label={t('devinspector:time.local')} value={time.local} />
          <ValueRow app={app} label={t('devinspector:time.unixS')} value={String(time.unixSeconds)} />
          <ValueRow app={app} label={t('devinspector:time.unixMs')} value={String(time.unixMs)} />
        </Card>
      )}
      {color && (
        <Card title={t('devinspector:color.title')}>
          <div className="vl-devinspector-swatch" style={{ background: color.css }} />
          <ValueRow app={app} label={t('devinspector:color.hex')} value={color.hex} />
          <ValueRow app={app} label={t('devinspector:color.rgb')} value={color.rgb} />
          <ValueRow app={app} label={t('devinspector:color.hsl')} value={color.hsl} />
          {(['vsWhite', 'vsBlack'] as const).map((key) => (
            <div key={key} className={`vl-devinspector-contrast ${color[key].grade}`}>
              {t(`devinspector:color.${key}`, {
                ratio: color[key].ratio,
                grade: t(`devinspector:color.${color[key].grade}`),
              })}
            </div>
          ))}
        </Card>
      )}
      {cron && (
        <Card title={t('devinspector:cron.title')}>
          <div className="vl-devinspector-cron-expr">{cron.expression}</div>
          {cron.runs.length === 0 ? (
            <div className="vl-devinspector-muted">{t('devinspector:cron.none')}</div>
          ) : (
            cron.runs.map((run, i) => (
              <ValueRow
                key={run.getTime()}
                app={app}
                label={t('devinspector:cron.run', { n: i + 1 })}
                value={run.toLocaleString(locale)}
              />
            ))
          )}
        </Card>
      )}
      <Card title={t('devinspector:encodings')}>
        {rows.map((row) => (
          <ValueRow key={row.id} app={app} label={t(`devinspector:enc.${row.id}`)} value={row.value} />
        ))}
      </Card>
    </>
  );
}

function InspectTab({ app, model, t }: { app: App; model: DevInspectorModel; t: T }) {
  const { input } = useObservable(model.state);
  const text = input.trim();
  return (
    <div className="vl-devinspector-tab">
      <div className="vl-devinspector-toolbar">
        <span className="vl-devinspector-badge">{t('devinspector:offline')}</span>
        <button type="button" className="vl-btn" onClick={() => model.inspectSelection()}>
          {t('devinspector:fromSelection')}
        </button>
        <button type="button" className="vl-btn" onClick={() => model.setInput('')}>
          {t('devinspector:clear')}
        </button>
      </div>
      <textarea
        className="vl-devinspector-input"
        aria-label={t('devinspector:input')}
        spellCheck={false}
        value={input}
        onChange={(event) => model.setInput(event.target.value)}
      />
      {text === '' ? (
        <div className="vl-devinspector-muted">{t('devinspector:empty')}</div>
      ) : (
        <Cards app={app} text={text} t={t} />
      )}
    </div>
  );
}

function GenerateTab({ app, model, t }: { app: App; model: DevInspectorModel; t: T }) {
  const { generate } = useObservable(model.state);
  return (
    <div className="vl-devinspector-tab">
      {GENERATED.map((kind) => (
        <Card
          key={kind}
          title={t(`devinspector:gen.${kind}`)}
          extra={
            <button
              type="button"
              className="vl-devinspector-action"
              title={t('devinspector:generateNew')}
              aria-label={t('devinspector:generateNew')}
              onClick={() => model.regenerate(kind)}
            >
              <RefreshCw size={12} aria-hidden />
            </button>
          }
        >
          {kind === 'token' && (
            <div className="vl-devinspector-toolbar">
              <select
                aria-label={t('devinspector:gen.format')}
                value={generate.tokenFormat}
                onChange={(event) => model.setToken(event.target.value as TokenFormat, generate.tokenLength)}
              >
                {TOKEN_FORMATS.map((format) => (
                  <option key={format} value={format}>
                    {t(`devinspector:gen.${format}`)}
                  </option>
                ))}
              </select>
              <select
                aria-label={t('devinspector:gen.length')}
                value={generate.tokenLength}
                onChange={(event) => model.setToken(generate.tokenFormat, Number(event.target.value))}
              >
                {TOKEN_LENGTHS.map((length) => (
                  <option key={length} value={length}>
                    {length}
                  </option>
                ))}
              </select>
            </div>
          )}
          <ValueRow app={app} label={t(`devinspector:gen.${kind}`)} value={generate.values[kind]} />
        </Card>
      ))}
    </div>
  );
}

function RegexTab({ app, model, t }: { app: App; model: DevInspectorModel; t: T }) {
  const { regex } = useObservable(model.state);
  const result = regex.result;
  const toggleFlag = (flag: string) =>
    model.updateRegex({ flags: regex.flags.includes(flag) ? regex.flags.replace(flag, '') : regex.flags + flag });
  return (
    <div className="vl-devinspector-tab">
      <input
        type="text"
        className="vl-devinspector-pattern"
        aria-label={t('devinspector:regex.pattern')}
        placeholder={t('devinspector:regex.pattern')}
        spellCheck={false}
        value={regex.pattern}
        onChange={(event) => model.updateRegex({ pattern: event.target.value })}
      />
      <div className="vl-devinspector-toolbar" role="group" aria-label={t('devinspector:regex.flags')}>
        {FLAG_LETTERS.map((flag) => (
          <button
            key={flag}
            type="button"
            className={`vl-devinspector-flag${regex.flags.includes(flag) ? ' on' : ''}`}
            aria-pressed={regex.flags.includes(flag)}
            onClick={() => toggleFlag(flag)}
          >
            {flag}
          </button>
        ))}
      </div>
      <input
        type="text"
        className="vl-devinspector-replacement"
        aria-label={t('devinspector:regex.replacement')}
        placeholder={t('devinspector:regex.replacement')}
        spellCheck={false}
        value={regex.replacement}
        onChange={(event) => model.updateRegex({ replacement: event.target.value })}
      />
      <label className="vl-devinspector-check">
        <input
          type="checkbox"
          checked={regex.useDocument}
          onChange={(event) => model.updateRegex({ useDocument: event.target.checked })}
        />
        {t('devinspector:regex.useDocument')}
      </label>
      {!regex.useDocument && (
        <textarea
          className="vl-devinspector-input"
          aria-label={t('devinspector:regex.custom')}
          spellCheck={false}
          value={regex.custom}
          onChange={(event) => model.updateRegex({ custom: event.target.value })}
        />
      )}
      {result && !result.ok && (
        <div className="vl-devinspector-error" role="alert">
          {result.timedOut ? t('devinspector:regex.timeout') : result.error}
        </div>
      )}
      {result?.ok && (
        <>
          <div className="vl-devinspector-summary">
            {t('devinspector:regex.matches', { count: result.matches.length })}
            {result.truncated ? ` (${t('devinspector:regex.capped')})` : ''}
          </div>
          {result.replaced !== undefined && (
            <Card title={t('devinspector:regex.preview')}>
              <ValueRow app={app} label={t('devinspector:regex.preview')} value={result.replaced} block />
            </Card>
          )}
          {result.matches.length > 0 && (
            <Card title={t('devinspector:regex.list')}>
              {result.matches.slice(0, LISTED_MATCHES).map((match) => (
                <div key={match.index} className="vl-devinspector-match">
                  <span className="vl-devinspector-label">@{match.index}</span>
                  <span className="vl-devinspector-value">{match.text === '' ? '""' : match.text}</span>
                  {match.groups.map((group, i) => (
                    <span key={i} className="vl-devinspector-group">
                      ${i + 1}: {group ?? ''}
                    </span>
                  ))}
                </div>
              ))}
            </Card>
          )}
        </>
      )}
    </div>
  );
}

export function DevInspectorPanel({ app, model }: { app: App; model: DevInspectorModel }) {
  const { t } = useWorkbench();
  const { tab } = useObservable(model.state);
  useEffect(() => {
    const attached = model.attach();
    return () => attached.dispose();
  }, [model]);
  const tabRefs = useRef(new Map<InspectorTab, HTMLButtonElement>());
  const go = (next: InspectorTab) => {
    model.setTab(next);
    tabRefs.current.get(next)?.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const at = TABS.indexOf(tab);
    const target: Record<string, InspectorTab> = {
      ArrowLeft: TABS[(at + TABS.length - 1) % TABS.length]!,
      ArrowRight: TABS[(at + 1) % TABS.length]!,
      Home: TABS[0]!,
      End: TABS[TABS.length - 1]!,
    };
    const next = target[event.key];
    if (!next) return;
    event.preventDefault();
    go(next);
  };
  return (
    <div className="vl-devinspector">
      <div className="vl-devinspector-tabs" role="tablist" onKeyDown={onKeyDown}>
        {TABS.map((id) => (
          <button
            key={id}
            ref={(element) => {
              if (element) tabRefs.current.set(id, element);
              else tabRefs.current.delete(id);
            }}
            type="button"
            role="tab"
            id={`vl-devinspector-tab-${id}`}
            aria-selected={tab === id}
            tabIndex={tab === id ? 0 : -1}
            className={`vl-devinspector-tabbtn${tab === id ? ' active' : ''}`}
            onClick={() => model.setTab(id)}
          >
            {t(`devinspector:tab.${id}`)}
          </button>
        ))}
      </div>
      <div className="vl-devinspector-body" role="tabpanel" aria-labelledby={`vl-devinspector-tab-${tab}`}>
        {tab === 'inspect' && <InspectTab app={app} model={model} t={t} />}
        {tab === 'generate' && <GenerateTab app={app} model={model} t={t} />}
        {tab === 'regex' && <RegexTab app={app} model={model} t={t} />}
      </div>
    </div>
  );
}
