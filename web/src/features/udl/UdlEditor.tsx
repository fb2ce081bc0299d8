// The floating editor panel of user-defined languages: the language choice and its commands on
// top, four tabs of fields below; every edit takes effect at once through the service.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from 'react';
import type { App } from '../../services/app';
import { useObservable } from '../../services/ui/react/hooks';
import { keepFocusInside } from '../../services/ui/react/focus';
import { FOLD_KEYS, NUMBER_KEYS, type UdlDefinition, type UdlStyle, type UdlStyleName } from './model';
import { clampPanelPos, defaultPanelPos, PANEL_WIDTH, type UdlPanel, type UdlTab } from './panel-state';
import type { UdlService } from './service';
import { StylerDialog } from './StylerDialog';
import './udl.css';

const TABS: UdlTab[] = ['folder', 'keywords', 'comment', 'operators'];
const GROUPS = [1, 2, 3, 4, 5, 6, 7, 8];

/** A marker list as shown: its entries separated by blanks. */
export const joinMarkers = (list: readonly string[]) => list.join(' ');
/** A marker list as typed: split at blanks. */
export const splitMarkers = (text: string) => text.split(/\s+/).filter((s) => s !== '');

const windowSize = () => ({ width: window.innerWidth, height: window.innerHeight });

/**
 * A text field that keeps what is typed while it has the focus and follows the value otherwise.
 * What is typed belongs to one definition (`owner`): another one selected shows its own value.
 */
function Field({
  value,
  owner,
  onChange,
  label,
  multiline = false,
  name,
}: {
  value: string;
  owner: string;
  onChange(text: string): void;
  label: string;
  multiline?: boolean;
  name: string;
}) {
  const [draft, setDraft] = useState<{ owner: string; text: string } | null>(null);
  const shown = draft?.owner === owner ? draft.text : value;
  const common = {
    'aria-label': label,
    'data-field': name,
    value: shown,
    onFocus: () => setDraft({ owner, text: value }),
    onBlur: () => setDraft(null),
    onChange: (e: { currentTarget: { value: string } }) => {
      setDraft({ owner, text: e.currentTarget.value });
      onChange(e.currentTarget.value);
    },
  };
  return (
    <label className={`vl-udl-field${multiline ? ' multiline' : ''}`}>
      <span>{label}</span>
      {multiline ? (
        <textarea rows={3} spellCheck={false} {...common} />
      ) : (
        <input type="text" spellCheck={false} {...common} />
      )}
    </label>
  );
}

function Group({
  title,
  children,
  onStyler,
  stylerLabel,
}: {
  title: string;
  children?: ReactNode;
  onStyler?(): void;
  stylerLabel: string;
}) {
  return (
    <fieldset className="vl-udl-group">
      <legend>{title}</legend>
      {onStyler ? (
        <button type="button" className="vl-btn vl-udl-styler" onClick={onStyler}>
          {stylerLabel}
        </button>
      ) : null}
      {children}
    </fieldset>
  );
}

export function UdlEditor({ app, service, panel }: { app: App; service: UdlService; panel: UdlPanel }) {
  const t = (key: string, options?: Record<string, unknown>) => app.t(`udl:${key}`, options);
  const state = useObservable(panel.state);
  useObservable(service.version);
  const boxRef = useRef<HTMLDivElement>(null);
  const names = service.names();
  const selected = state.selected !== undefined && service.has(state.selected) ? state.selected : names[0];
  const def = selected !== undefined ? service.get(selected) : undefined;
  const width = Math.min(PANEL_WIDTH, window.innerWidth - 8);
  const pos = state.pos ?? defaultPanelPos(windowSize());

  useLayoutEffect(() => (boxRef.current ? keepFocusInside(boxRef.current, false) : undefined), []);
  useLayoutEffect(() => {
    if (!boxRef.current?.contains(document.activeElement)) boxRef.current?.focus();
  }, []);
  useEffect(() => {
    const onResize = () =>
      panel.setPos(clampPanelPos(panel.state.get().pos ?? defaultPanelPos(windowSize()), width, windowSize()));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [panel, width]);

  const startDrag = (e: PointerEvent) => {
    if ((e.target as HTMLElement).closest('button')) return;
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, pos };
    const move = (ev: globalThis.PointerEvent) =>
      panel.setPos(
        clampPanelPos(
          { x: start.pos.x + ev.clientX - start.x, y: start.pos.y + ev.clientY - start.y },
          width,
          windowSize(),
        ),
      );
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || app.dialogs.isOpen) return;
    e.preventDefault();
    e.stopPropagation();
    panel.close();
  };

  const edit = (change: (d: UdlDefinition) => void) => {
    if (selected === undefined || !def) return;
    const next = structuredClone(def);
    change(next);
    service.update(selected, next);
  };
  const run = (command: string, args?: unknown) => void app.commands.execute(command, args, 'api');
  const openStyler = async (style: UdlStyleName) => {
    if (!def || selected === undefined) return;
    const result = await app.dialogs.show<UdlStyle | null>(
      (close) => <StylerDialog app={app} styleName={style} style={def.styles[style]} close={close} />,
      null,
    );
    if (result) edit((d) => void (d.styles[style] = result));
  };
  const stylerLabel = t('panel.styler');
  const text = (
    name: string,
    label: string,
    get: (d: UdlDefinition) => string,
    set: (d: UdlDefinition, v: string) => void,
    multiline = false,
  ) =>
    def && selected !== undefined ? (
      <Field
        name={name}
        owner={selected}
        label={label}
        multiline={multiline}
        value={get(def)}
        onChange={(v) => edit((d) => set(d, v))}
      />
    ) : null;
  const markers = (
    name: string,
    label: string,
    get: (d: UdlDefinition) => string[],
    set: (d: UdlDefinition, v: string[]) => void,
  ) =>
    text(
      name,
      label,
      (d) => joinMarkers(get(d)),
      (d, v) => set(d, splitMarkers(v)),
    );
  const check = (label: string, value: boolean, set: (d: UdlDefinition, on: boolean) => void) => (
    <label className="vl-udl-check">
      <input
        type="checkbox"
        checked={value}
        onChange={(e) => {
          const on = e.currentTarget.checked;
          edit((d) => set(d, on));
        }}
      />
      {label}
    </label>
  );
  const radio = (group: string, label: string, checked: boolean, pick: (d: UdlDefinition) => void) => (
    <label className="vl-udl-check">
      <input type="radio" name={group} checked={checked} onChange={() => edit(pick)} />
      {label}
    </label>
  );

  const tabBody = (): ReactNode => {
    if (!def) return null;
    switch (state.tab) {
      case 'folder':
        return (
          <>
            <Group
              title={t('panel.defaultStyle')}
              onStyler={() => void openStyler('DEFAULT')}
              stylerLabel={stylerLabel}
            >
              {check(t('panel.foldCompact'), def.foldCompact, (d, on) => void (d.foldCompact = on))}
            </Group>
            {FOLD_KEYS.map((key) => (
              <Group
                key={key}
                title={t(
                  key === 'code1' ? 'panel.foldCode1' : key === 'code2' ? 'panel.foldCode2' : 'panel.foldComment',
                )}
                onStyler={() =>
                  void openStyler(
                    key === 'code1' ? 'FOLDER IN CODE1' : key === 'code2' ? 'FOLDER IN CODE2' : 'FOLDER IN COMMENT',
                  )
                }
                stylerLabel={stylerLabel}
              >
                {(['open', 'middle', 'close'] as const).map((part) =>
                  text(
                    `folds.${key}.${part}`,
                    t(`panel.${part}`),
                    (d) => d.folds[key][part],
                    (d, v) => void (d.folds[key][part] = v),
                    true,
                  ),
                )}
              </Group>
            ))}
          </>
        );
      case 'keywords':
        return GROUPS.map((n) => (
          <Group
            key={n}
            title={t(`panel.group${n}`)}
            onStyler={() => void openStyler(`KEYWORDS${n}` as UdlStyleName)}
            stylerLabel={stylerLabel}
          >
            {check(t('panel.prefixMode'), def.prefix[n - 1] ?? false, (d, on) => void (d.prefix[n - 1] = on))}
            {text(
              `keywords.${n}`,
              t(`panel.group${n}`),
              (d) => d.keywords[n - 1] ?? '',
              (d, v) => void (d.keywords[n - 1] = v),
              true,
            )}
          </Group>
        ));
      case 'comment':
        return (
          <>
            <Group title={t('panel.lineCommentPosition')} stylerLabel={stylerLabel}>
              {radio('lc', t('panel.allowAnywhere'), def.forcePureLC === 0, (d) => void (d.forcePureLC = 0))}
              {radio('lc', t('panel.forceBeginning'), def.forcePureLC === 1, (d) => void (d.forcePureLC = 1))}
              {radio('lc', t('panel.allowWhitespace'), def.forcePureLC === 2, (d) => void (d.forcePureLC = 2))}
              {check(
                t('panel.allowFoldComments'),
                def.allowFoldOfComments,
                (d, on) => void (d.allowFoldOfComments = on),
              )}
            </Group>
            <Group
              title={t('panel.commentLineStyle')}
              onStyler={() => void openStyler('LINE COMMENTS')}
              stylerLabel={stylerLabel}
            >
              {markers(
                'comments.lineOpen',
                t('panel.open'),
                (d) => d.comments.lineOpen,
                (d, v) => void (d.comments.lineOpen = v),
              )}
              {markers(
                'comments.lineContinue',
                t('panel.continueChar'),
                (d) => d.comments.lineContinue,
                (d, v) => void (d.comments.lineContinue = v),
              )}
              {markers(
                'comments.lineClose',
                t('panel.close'),
                (d) => d.comments.lineClose,
                (d, v) => void (d.comments.lineClose = v),
              )}
            </Group>
            <Group
              title={t('panel.commentStyle')}
              onStyler={() => void openStyler('COMMENTS')}
              stylerLabel={stylerLabel}
            >
              {markers(
                'comments.blockOpen',
                t('panel.open'),
                (d) => d.comments.blockOpen,
                (d, v) => void (d.comments.blockOpen = v),
              )}
              {markers(
                'comments.blockClose',
                t('panel.close'),
                (d) => d.comments.blockClose,
                (d, v) => void (d.comments.blockClose = v),
              )}
            </Group>
            <Group title={t('panel.numberStyle')} onStyler={() => void openStyler('NUMBERS')} stylerLabel={stylerLabel}>
              {NUMBER_KEYS.map((key) => (
                <span key={key}>
                  {text(
                    `numbers.${key}`,
                    t(`panel.${key}`),
                    (d) => d.numbers[key],
                    (d, v) => void (d.numbers[key] = v),
                  )}
                </span>
              ))}
              <div className="vl-udl-row" role="radiogroup" aria-label={t('panel.decimalSeparator')}>
                <span>{t('panel.decimalSeparator')}</span>
                {radio('ds', t('panel.dot'), def.decimalSeparator === 0, (d) => void (d.decimalSeparator = 0))}
                {radio('ds', t('panel.comma'), def.decimalSeparator === 1, (d) => void (d.decimalSeparator = 1))}
                {radio('ds', t('panel.both'), def.decimalSeparator === 2, (d) => void (d.decimalSeparator = 2))}
              </div>
            </Group>
          </>
        );
      case 'operators':
        return (
          <>
            <Group
              title={t('panel.operatorsStyle')}
              onStyler={() => void openStyler('OPERATORS')}
              stylerLabel={stylerLabel}
            >
              {text(
                'operators1',
                t('panel.operators1'),
                (d) => d.operators1,
                (d, v) => void (d.operators1 = v),
              )}
              {text(
                'operators2',
                t('panel.operators2'),
                (d) => d.operators2,
                (d, v) => void (d.operators2 = v),
              )}
            </Group>
            {GROUPS.map((n) => (
              <Group
                key={n}
                title={t('panel.delimiterStyle', { n })}
                onStyler={() => void openStyler(`DELIMITERS${n}` as UdlStyleName)}
                stylerLabel={stylerLabel}
              >
                {(['open', 'escape', 'close'] as const).map((part) => (
                  <span key={part}>
                    {markers(
                      `delimiters.${n}.${part}`,
                      t(`panel.${part}`),
                      (d) => d.delimiters[n - 1]![part],
                      (d, v) => void (d.delimiters[n - 1]![part] = v),
                    )}
                  </span>
                ))}
              </Group>
            ))}
          </>
        );
    }
  };

  return (
    <div
      ref={boxRef}
      className="vl-udl-editor"
      role="dialog"
      aria-modal="false"
      aria-label={t('panel.title')}
      tabIndex={-1}
      style={{ left: pos.x, top: pos.y, width }}
      onKeyDown={onKeyDown}
    >
      <div className="vl-udl-titlebar" title={t('panel.drag')} onPointerDown={startDrag}>
        <span className="vl-udl-title">{t('panel.title')}</span>
        <button
          type="button"
          className="vl-udl-x"
          aria-label={app.t('common:actions.close')}
          onClick={() => panel.close()}
        >
          ×
        </button>
      </div>
      <div className="vl-udl-top">
        <label className="vl-udl-field">
          <span>{t('panel.language')}</span>
          <select
            value={selected ?? ''}
            disabled={names.length === 0}
            onChange={(e) => panel.select(e.currentTarget.value)}
          >
            {names.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="vl-btn" onClick={() => run('udl.create')}>
          {t('panel.create')}
        </button>
        <button type="button" className="vl-btn" disabled={!def} onClick={() => run('udl.saveAs', { name: selected })}>
          {t('panel.saveAs')}
        </button>
        <button type="button" className="vl-btn" disabled={!def} onClick={() => run('udl.rename', { name: selected })}>
          {t('panel.rename')}
        </button>
        <button type="button" className="vl-btn" disabled={!def} onClick={() => run('udl.remove', { name: selected })}>
          {t('panel.remove')}
        </button>
        <button type="button" className="vl-btn" onClick={() => run('udl.import')}>
          {t('panel.import')}
        </button>
        <button
          type="button"
          className="vl-btn"
          disabled={!def}
          onClick={() => run('udl.export', selected !== undefined ? { names: [selected] } : undefined)}
        >
          {t('panel.export')}
        </button>
      </div>
      {def ? (
        <>
          <div className="vl-udl-top">
            {check(t('panel.ignoreCase'), def.caseIgnored, (d, on) => void (d.caseIgnored = on))}
            {text(
              'ext',
              t('panel.ext'),
              (d) => d.ext,
              (d, v) => void (d.ext = v),
            )}
          </div>
          <div className="vl-udl-tabs" role="tablist">
            {TABS.map((tab) => (
              <button
                key={tab}
                type="button"
                role="tab"
                aria-selected={state.tab === tab}
                className={`vl-udl-tab${state.tab === tab ? ' active' : ''}`}
                onClick={() => panel.setTab(tab)}
              >
                {t(`panel.tab.${tab}`)}
              </button>
            ))}
          </div>
          <div className="vl-udl-body" role="tabpanel">
            {tabBody()}
          </div>
        </>
      ) : (
        <div className="vl-udl-empty">{t('panel.empty')}</div>
      )}
    </div>
  );
}
