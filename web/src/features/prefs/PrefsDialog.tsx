// The Preferences dialog: a searchable category list and a page of rows, each written at once.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { App } from '../../services/app';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { useEventCount } from '../../services/ui/react/hooks';
import { featureEvents } from '../../services/contributions/registry';
import {
  itemHint,
  itemLabel,
  preferenceRegistry,
  shownCategories,
  type PreferenceContext,
  type PreferenceItem,
} from '../../services/preferences/model';
import { matchesSearch, numberListText, validateInput } from '../../services/preferences/validate';
import { WINDOW } from '../../services/backend-domains';

export const FONT_STACKS = [
  "ui-monospace, 'SF Mono', Menlo, Consolas, 'DejaVu Sans Mono', 'Liberation Mono', monospace",
  "'Cascadia Code', Consolas, monospace",
  "'JetBrains Mono', monospace",
  "'Fira Code', monospace",
  "'Source Code Pro', monospace",
  'Consolas, monospace',
  'Menlo, monospace',
  "'Courier New', monospace",
  "'DejaVu Sans Mono', monospace",
  'monospace',
];

export function PrefsDialog({
  ctx,
  category,
  close,
}: {
  ctx: PreferenceContext;
  category?: string;
  close: () => void;
}) {
  const { app } = ctx;
  const { t } = app;
  const registry = preferenceRegistry(app);
  useEventCount(featureEvents(app, 'prefs').event('configurationChanged'));
  useEventCount(registry.onDidChange);
  useEventCount(app.i18n.onDidChangeLocale);
  const [, setThemeTick] = useState(0);
  useEffect(() => {
    const sub = ctx.themes?.onDidApply(() => setThemeTick((n) => n + 1));
    return () => sub?.dispose();
  }, [ctx.themes]);

  const categories = shownCategories(registry, ctx);
  const [chosen, setChosen] = useState<string | undefined>(category);
  const [query, setQuery] = useState('');
  const current = categories.find((c) => c.id === chosen) ?? categories[0];
  const listRef = useRef<HTMLDivElement>(null);
  const locale = app.i18n.locale;

  const choose = (id: string) => {
    setChosen(id);
    setQuery('');
  };
  const onListKey = (event: KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    if (categories.length === 0) return;
    const at = Math.max(
      0,
      categories.findIndex((c) => c.id === current?.id),
    );
    const next = categories[(at + (event.key === 'ArrowDown' ? 1 : categories.length - 1)) % categories.length]!;
    choose(next.id);
    queueMicrotask(() => listRef.current?.querySelector<HTMLElement>(`[data-category="${next.id}"]`)?.focus());
  };

  const searching = query.trim() !== '';
  const sections = searching
    ? categories
        .map((c) => ({ ...c, items: c.items.filter((item) => matchesSearch(itemLabel(item, ctx), query, locale)) }))
        .filter((c) => c.items.length > 0)
    : current
      ? [current]
      : [];

  return (
    <DialogFrame
      title={t('prefs:dialog.title')}
      className="vl-prefs"
      onClose={close}
      footer={
        <button type="button" className="vl-btn vl-btn-primary" onClick={close}>
          {t('common:actions.close')}
        </button>
      }
    >
      <div className="vl-prefs-layout">
        <div className="vl-prefs-side">
          <input
            type="search"
            className="vl-prefs-search"
            autoFocus
            placeholder={t('prefs:dialog.search')}
            aria-label={t('prefs:dialog.search')}
            value={query}
            onChange={(event) => setQuery(event.currentTarget.value)}
          />
          <div
            className="vl-prefs-categories"
            role="tablist"
            aria-orientation="vertical"
            ref={listRef}
            onKeyDown={onListKey}
          >
            {categories.map((c) => (
              <div key={c.id} className="vl-prefs-category-entry">
                {c.heading ? <div className="vl-prefs-group">{c.heading}</div> : null}
                <button
                  type="button"
                  role="tab"
                  data-category={c.id}
                  aria-selected={!searching && c.id === current?.id}
                  tabIndex={c.id === current?.id ? 0 : -1}
                  onClick={() => choose(c.id)}
                >
                  {c.label}
                </button>
              </div>
            ))}
          </div>
        </div>
        <div className="vl-prefs-page" role="tabpanel">
          {sections.length === 0 ? <p className="vl-prefs-empty">{t('prefs:dialog.noMatch')}</p> : null}
          {sections.map((section) => (
            <section key={section.id} className="vl-prefs-section" data-category={section.id}>
              <h3>{section.label}</h3>
              {section.items.map((item) => (
                <PreferenceRow key={item.key} item={item} ctx={ctx} />
              ))}
            </section>
          ))}
        </div>
      </div>
    </DialogFrame>
  );
}

function shownValue(item: PreferenceItem, ctx: PreferenceContext): unknown {
  return item.value ? item.value(ctx) : ctx.app.settings.get(item.key);
}

function fieldText(item: PreferenceItem, value: unknown): string {
  if (item.kind === 'numberList') return numberListText(value, item);
  return value === undefined || value === null ? '' : String(value);
}

function PreferenceRow({ item, ctx }: { item: PreferenceItem; ctx: PreferenceContext }) {
  const { app } = ctx;
  const { t, settings } = app;
  const id = useId();
  const unavailable = item.unavailable?.(ctx) ?? null;
  const disabled = unavailable !== null || (item.enabled ? !item.enabled(ctx) : false);
  const modified = item.kind !== 'custom' && settings.isModified(item.key);
  const label = itemLabel(item, ctx);
  const hint = itemHint(item, ctx);
  const note = item.note?.(ctx) ?? null;
  const value = shownValue(item, ctx);
  const [draft, setDraft] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);

  const commit = (input: unknown): boolean => {
    const result = validateInput(item, input);
    if (!result.ok) return false;
    settings.setMany({ [item.key]: result.value });
    return true;
  };
  const onText = (text: string) => {
    setDraft(text);
    setInvalid(!commit(text));
  };
  const textProps = {
    id,
    disabled,
    value: draft ?? fieldText(item, value),
    'aria-invalid': invalid,
    className: invalid ? 'vl-prefs-input invalid' : 'vl-prefs-input',
    onChange: (event: { currentTarget: HTMLInputElement }) => onText(event.currentTarget.value),
    // Away from the field it shows the setting again; a refused text was never written.
    onBlur: () => {
      setDraft(null);
      setInvalid(false);
    },
  };

  let control: ReactNode;
  switch (item.kind) {
    case 'boolean':
      control = (
        <input
          id={id}
          type="checkbox"
          disabled={disabled}
          checked={value === true}
          onChange={(e) => commit(e.currentTarget.checked)}
        />
      );
      break;
    case 'number':
      control = <input type="number" min={item.min} max={item.max} step={item.step ?? 1} {...textProps} />;
      break;
    case 'string':
    case 'numberList':
      control = <input type="text" {...textProps} />;
      break;
    case 'font':
      control = (
        <span className="vl-prefs-font">
          <input type="text" list={`${id}-fonts`} {...textProps} />
          <datalist id={`${id}-fonts`}>
            {FONT_STACKS.map((stack) => (
              <option key={stack} value={stack} />
            ))}
          </datalist>
          <span className="vl-prefs-font-preview" style={{ fontFamily: String(draft ?? value ?? '') }}>
            {t('prefs:dialog.fontPreview')}
          </span>
        </span>
      );
      break;
    case 'folder': {
      const browse = async () => {
        const start = String(value ?? '').trim() || app.homeDir;
        const picked = await app.service(WINDOW).showOpenDialog({ title: label, defaultPath: start, directory: true });
        if (picked && picked[0]) {
          setDraft(null);
          setInvalid(!commit(picked[0]));
        }
      };
      control = (
        <span className="vl-prefs-folder">
          <input type="text" {...textProps} />
          <button type="button" className="vl-btn" disabled={disabled} onClick={() => void browse()}>
            {t('prefs:dialog.browse')}
          </button>
        </span>
      );
      break;
    }
    case 'select': {
      const options = item.options?.(ctx) ?? [];
      const selected = String(value ?? '');
      const list = options.some((o) => o.value === selected)
        ? options
        : [{ value: selected, label: selected }, ...options];
      control = (
        <select
          id={id}
          disabled={disabled}
          value={selected}
          title={list.find((o) => o.value === selected)?.label}
          onChange={(e) => commit(e.currentTarget.value)}
        >
          {list.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      );
      break;
    }
    case 'custom':
      control = (
        <fieldset className="vl-prefs-custom" disabled={disabled}>
          <legend>{label}</legend>
          {item.render?.(ctx)}
        </fieldset>
      );
      break;
  }

  const classes = ['vl-prefs-row', `kind-${item.kind}`, modified ? 'modified' : '', disabled ? 'disabled' : '']
    .filter(Boolean)
    .join(' ');
  return (
    <div className={classes} data-setting={item.key}>
      {item.kind === 'custom' ? null : (
        <label className="vl-prefs-label" htmlFor={id}>
          {label}
        </label>
      )}
      <div className="vl-prefs-control">{control}</div>
      {unavailable ? <div className="vl-prefs-unavailable">{t(unavailable)}</div> : null}
      {hint ? <div className="vl-prefs-hint">{hint}</div> : null}
      {note ? (
        <div className="vl-prefs-note">
          {note.text}
          {note.action ? (
            <button type="button" className="vl-btn" onClick={note.action.run}>
              {note.action.label}
            </button>
          ) : null}
        </div>
      ) : null}
      <button
        type="button"
        className="vl-btn vl-prefs-reset"
        disabled={!modified || unavailable !== null || item.kind === 'custom'}
        onClick={() => {
          setDraft(null);
          setInvalid(false);
          settings.reset(item.key);
        }}
      >
        {t('prefs:dialog.reset')}
      </button>
    </div>
  );
}

/** Opens the dialog unless it is open already. */
export function preferencesOpener(app: App, themes: () => PreferenceContext['themes']) {
  let open = false;
  return async (category?: string): Promise<void> => {
    if (open) return;
    open = true;
    const ctx: PreferenceContext = { app, themes: themes() };
    try {
      await app.dialogs.show<void>(
        (close) => <PrefsDialog ctx={ctx} category={category} close={() => close()} />,
        undefined,
      );
    } finally {
      open = false;
    }
  };
}
