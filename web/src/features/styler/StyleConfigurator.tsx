// The Style Configurator dialog: theme, group and style lists, the colour and font controls of the
// selected style, a sample, and the footer operations. All state lives in `StyleEditing`.
import { useEffect, useId, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import type { StyleEditing } from './editing';
import { GLOBAL_GROUP, groupStyles, styleNameKey, type StyleGroup } from './global-styles';
import { ALL_LANGUAGES, DEFAULT_STYLE } from '../../services/themes/style-names';
import type { StyleChange, StyleView } from './model';

export const FONT_SUGGESTIONS = [
  'SF Mono',
  'Menlo',
  'Monaco',
  'Consolas',
  'Cascadia Code',
  'JetBrains Mono',
  'Fira Code',
  'Source Code Pro',
  'DejaVu Sans Mono',
  'Ubuntu Mono',
  'Courier New',
];
const DIALOG_FONT_MIN = 6;
const DIALOG_FONT_MAX = 72;
const LIST_ROWS = 16;
const HEX_FIELD = /^#?([0-9a-f]{6}|[0-9a-f]{8})$/i;

export interface StyleConfiguratorProps {
  editing: StyleEditing;
  groups: readonly StyleGroup[];
  t(key: string, options?: Record<string, unknown>): string;
  /** Closes the dialog; true after Save & Close. */
  close(saved: boolean): void;
  openSettings(): void;
}

function ColourRow({
  label,
  value,
  isDefault,
  canDefault,
  disabled,
  t,
  onChange,
}: {
  label: string;
  value: string | undefined;
  isDefault: boolean;
  canDefault: boolean;
  disabled: boolean;
  t: StyleConfiguratorProps['t'];
  onChange(value: string | null): void;
}) {
  const id = useId();
  const [text, setText] = useState(value ?? '');
  useEffect(() => setText(value ?? ''), [value]);
  const absent = value === undefined;
  const swatch = value !== undefined ? value.slice(0, 7) : '#000000';
  const alpha = value !== undefined && value.length === 9 ? value.slice(7) : '';
  return (
    <div className="vl-styler-colour-row">
      <label htmlFor={id}>{label}</label>
      <input
        type="color"
        className="vl-styler-swatch"
        aria-label={label}
        value={swatch}
        disabled={disabled || absent}
        onChange={(event) => onChange(event.target.value + alpha)}
      />
      <input
        id={id}
        type="text"
        className="vl-styler-hex"
        aria-label={t('styler:dialog.hexLabel', { name: label })}
        maxLength={9}
        spellCheck={false}
        value={text}
        disabled={disabled || absent}
        onChange={(event) => {
          const next = event.target.value;
          setText(next);
          const match = HEX_FIELD.exec(next.trim());
          if (match) onChange(`#${match[1]!.toLowerCase()}`);
        }}
        onBlur={() => setText(value ?? '')}
      />
      {canDefault ? (
        <label className="vl-styler-check">
          <input
            type="checkbox"
            checked={isDefault}
            disabled={disabled}
            onChange={(event) => onChange(event.target.checked ? null : (value ?? '#000000'))}
          />
          {t('styler:dialog.useDefault')}
        </label>
      ) : null}
    </div>
  );
}

function FontFields({
  view,
  disabled,
  t,
  edit,
}: {
  view: StyleView;
  disabled: boolean;
  t: StyleConfiguratorProps['t'];
  edit(change: StyleChange): void;
}) {
  const familyId = useId();
  const sizeId = useId();
  const listId = useId();
  const font = view.font;
  const [family, setFamily] = useState(font?.family ?? '');
  const [size, setSize] = useState(font?.size !== undefined ? String(font.size) : '');
  useEffect(() => setFamily(font?.family ?? ''), [font?.family]);
  useEffect(() => setSize(font?.size !== undefined ? String(font.size) : ''), [font?.size]);
  const commitFamily = () => {
    if (font && family !== font.family) edit({ fontFamily: family.trim() === '' ? null : family });
  };
  const flag = (key: 'bold' | 'italic' | 'underline') => (
    <label className="vl-styler-check">
      <input
        type="checkbox"
        checked={view[key] === true}
        disabled={disabled || view[key] === undefined}
        onChange={(event) => edit({ [key]: event.target.checked })}
      />
      {t(`styler:dialog.${key}`)}
    </label>
  );
  return (
    <fieldset className="vl-styler-fieldset">
      <legend>{t('styler:dialog.fontStyle')}</legend>
      <div className="vl-styler-font-row">
        <label htmlFor={familyId}>{t('styler:dialog.fontName')}</label>
        <input
          id={familyId}
          type="text"
          list={listId}
          maxLength={200}
          placeholder={t('styler:dialog.fontPlaceholder')}
          value={family}
          disabled={disabled || !font}
          onChange={(event) => setFamily(event.target.value)}
          onBlur={commitFamily}
          onKeyDown={(event: KeyboardEvent) => {
            if (event.key !== 'Enter') return;
            event.preventDefault();
            commitFamily();
          }}
        />
        <datalist id={listId}>
          {FONT_SUGGESTIONS.map((name) => (
            <option key={name} value={name} />
          ))}
        </datalist>
        <label htmlFor={sizeId}>{t('styler:dialog.fontSize')}</label>
        <input
          id={sizeId}
          type="number"
          min={DIALOG_FONT_MIN}
          max={DIALOG_FONT_MAX}
          step={0.5}
          value={size}
          disabled={disabled || !font}
          onChange={(event) => {
            const text = event.target.value;
            setSize(text);
            if (text.trim() === '') {
              edit({ fontSize: null });
              return;
            }
            const value = Number(text);
            if (Number.isFinite(value) && value >= DIALOG_FONT_MIN && value <= DIALOG_FONT_MAX)
              edit({ fontSize: value });
          }}
        />
      </div>
      <div className="vl-styler-flags">
        {flag('bold')}
        {flag('italic')}
        {flag('underline')}
      </div>
    </fieldset>
  );
}

export function StyleConfigurator({ editing, groups, t, close, openSettings }: StyleConfiguratorProps) {
  useSyncExternalStore(editing.version.subscribe, editing.version.get);
  const busy = useSyncExternalStore(editing.busy.subscribe, editing.busy.get);
  const themeListRef = useRef<HTMLSelectElement>(null);
  const themeId = useId();
  const groupId = useId();
  const styleId = useId();

  const options = editing.options();
  const theme = editing.theme();
  const view = editing.view();
  const group = editing.group;
  const style = editing.style;
  const userTheme = editing.isUserTheme();
  const groupLabel = (g: StyleGroup) => (g.translated ? t(g.label) : g.label);
  const currentGroup = groups.find((g) => g.id === group);

  /** Runs an operation and gives the focus back to what had it, else to the theme list. */
  const run = (operation: () => Promise<unknown>) => {
    const before = document.activeElement as HTMLElement | null;
    void operation().finally(() => {
      if (editing.isClosed) return;
      requestAnimationFrame(() => {
        if (before && before.isConnected && before !== document.body && !(before as HTMLInputElement).disabled)
          before.focus();
        else themeListRef.current?.focus();
      });
    });
  };
  const edit = (change: StyleChange) => run(() => editing.edit(change));

  const hint =
    group === ALL_LANGUAGES
      ? t('styler:dialog.hintAll')
      : group === GLOBAL_GROUP
        ? view.fgCanDefault || view.bgCanDefault
          ? t('styler:dialog.hintGlobal')
          : ''
        : style === DEFAULT_STYLE
          ? t('styler:dialog.hintLanguageDefault')
          : t('styler:dialog.hintLanguageTag', { name: currentGroup ? groupLabel(currentGroup) : group });

  const family = view.font?.family
    ? `${view.font.family}, var(--vl-editor-font-family)`
    : 'var(--vl-editor-font-family)';
  const sampleStyle = {
    color: view.fg,
    backgroundColor: view.bg,
    fontFamily: family,
    fontWeight: view.bold ? 'bold' : 'normal',
    fontStyle: view.italic ? 'italic' : 'normal',
    textDecoration: view.underline ? 'underline' : 'none',
  };
  const styles = groupStyles(group);

  return (
    <DialogFrame
      title={t('styler:dialog.title')}
      onClose={() => close(false)}
      closeOnBackdrop={false}
      className="vl-styler"
      footer={
        <>
          <button type="button" className="vl-btn" disabled={busy} onClick={openSettings}>
            {t('styler:dialog.goToSettings')}
          </button>
          <button type="button" className="vl-btn" disabled={busy} onClick={() => run(() => editing.resetStyle())}>
            {t('styler:dialog.resetStyle')}
          </button>
          {userTheme ? (
            <>
              <button type="button" className="vl-btn" disabled={busy} onClick={() => run(() => editing.rename())}>
                {t('styler:dialog.rename')}
              </button>
              <button type="button" className="vl-btn" disabled={busy} onClick={() => run(() => editing.deleteTheme())}>
                {t('styler:dialog.deleteTheme')}
              </button>
            </>
          ) : null}
          <button type="button" className="vl-btn" disabled={busy} onClick={() => run(() => editing.saveAs())}>
            {t('styler:dialog.saveAs')}
          </button>
          <span className="vl-styler-footer-gap" />
          <button type="button" className="vl-btn" onClick={() => close(false)}>
            {t('common:actions.cancel')}
          </button>
          <button
            type="button"
            className="vl-btn vl-btn-primary"
            disabled={busy}
            onClick={() =>
              void editing.save().then((saved) => {
                if (saved) close(true);
              })
            }
          >
            {t('styler:dialog.saveClose')}
          </button>
        </>
      }
    >
      <div className="vl-styler-top">
        <label htmlFor={themeId}>{t('styler:dialog.selectTheme')}</label>
        <select
          id={themeId}
          ref={themeListRef}
          value={theme.id}
          disabled={busy}
          onChange={(event) => editing.selectTheme(event.target.value)}
        >
          <optgroup label={t('styler:dialog.builtinThemes')}>
            {options
              .filter((o) => !o.user)
              .map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
          </optgroup>
          <optgroup label={t('styler:dialog.myThemes')}>
            {options
              .filter((o) => o.user)
              .map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
          </optgroup>
        </select>
        {editing.unsaved ? <span className="vl-styler-unsaved">{t('styler:dialog.unsaved')}</span> : null}
      </div>
      <div className="vl-styler-main">
        <div className="vl-styler-list">
          <label htmlFor={groupId}>{t('styler:dialog.language')}</label>
          <select id={groupId} size={LIST_ROWS} value={group} onChange={(event) => editing.select(event.target.value)}>
            {groups.map((g) => (
              <option key={g.id} value={g.id}>
                {groupLabel(g)}
              </option>
            ))}
          </select>
        </div>
        <div className="vl-styler-list">
          <label htmlFor={styleId}>{t('styler:dialog.style')}</label>
          <select
            id={styleId}
            size={LIST_ROWS}
            value={style}
            onChange={(event) => editing.select(group, event.target.value)}
          >
            {styles.map((s) => (
              <option key={s} value={s}>
                {t(styleNameKey(group, s))}
              </option>
            ))}
          </select>
        </div>
        <div className="vl-styler-editor">
          <fieldset className="vl-styler-fieldset">
            <legend>{t('styler:dialog.colourStyle')}</legend>
            <ColourRow
              label={t('styler:dialog.foreground')}
              value={view.fg}
              isDefault={view.fgDefault}
              canDefault={view.fgCanDefault}
              disabled={busy}
              t={t}
              onChange={(fg) => edit({ fg })}
            />
            <ColourRow
              label={t('styler:dialog.background')}
              value={view.bg}
              isDefault={view.bgDefault}
              canDefault={view.bgCanDefault}
              disabled={busy}
              t={t}
              onChange={(bg) => edit({ bg })}
            />
          </fieldset>
          <FontFields view={view} disabled={busy} t={t} edit={edit} />
          <div className="vl-styler-sample" style={sampleStyle}>
            {t('styler:dialog.sample')}
          </div>
          {hint !== '' ? <p className="vl-styler-hint">{hint}</p> : null}
        </div>
      </div>
    </DialogFrame>
  );
}
