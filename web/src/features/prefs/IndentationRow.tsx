// The per-language tab settings: overrides of "editor.tabSize" and "editor.insertSpaces".
import { useId, useState } from 'react';
import type { App } from '../../services/app';
import { useEventCount } from '../../services/ui/react/hooks';
import { featureEvents } from '../../services/contributions/registry';

const TAB_SIZE = 'editor.tabSize';
const INSERT_SPACES = 'editor.insertSpaces';

/** A tab size as typed: digits only, 1 to 16. */
export function parseTabSize(text: string): number | null {
  if (!/^\d+$/.test(text.trim())) return null;
  const n = Number(text.trim());
  return n >= 1 && n <= 16 ? n : null;
}

export function IndentationRow({ app }: { app: App }) {
  const { t, settings } = app;
  useEventCount(featureEvents(app, 'prefs').event('configurationChanged'));
  const id = useId();
  const collator = app.i18n.collator({ sensitivity: 'base' });
  const languages = app.languages
    .all()
    .map((lang) => ({ id: lang.id, name: lang.name }))
    .sort((a, b) => collator.compare(a.name, b.name));
  const [language, setLanguage] = useState(() => {
    const active = app.docs.active()?.meta.languageId;
    if (active && active !== 'text' && languages.some((l) => l.id === active)) return active;
    return languages.find((l) => l.id !== 'text')?.id ?? languages[0]?.id ?? 'text';
  });
  const [draft, setDraft] = useState<string | null>(null);
  const overrides = settings.languageOverrides(language);
  const usesDefault = !(TAB_SIZE in overrides) && !(INSERT_SPACES in overrides);
  const tabSize = settings.get<number>(TAB_SIZE, language);
  const invalid = draft !== null && parseTabSize(draft) === null;

  const setUseDefault = (on: boolean) => {
    setDraft(null);
    if (on) {
      settings.setLanguageOverride(language, TAB_SIZE, undefined);
      settings.setLanguageOverride(language, INSERT_SPACES, undefined);
    } else {
      settings.setLanguageOverride(language, TAB_SIZE, settings.get(TAB_SIZE, language));
      settings.setLanguageOverride(language, INSERT_SPACES, settings.get(INSERT_SPACES, language));
    }
  };
  const onTabSize = (text: string) => {
    setDraft(text);
    const n = parseTabSize(text);
    if (n !== null) settings.setLanguageOverride(language, TAB_SIZE, n);
  };

  return (
    <div className="vl-prefs-indentation">
      <select
        aria-label={t('prefs:indentation.language')}
        value={language}
        onChange={(e) => {
          setDraft(null);
          setLanguage(e.currentTarget.value);
        }}
      >
        {languages.map((l) => (
          <option key={l.id} value={l.id}>
            {l.name}
          </option>
        ))}
      </select>
      <label>
        <input type="checkbox" checked={usesDefault} onChange={(e) => setUseDefault(e.currentTarget.checked)} />
        {t('prefs:indentation.useDefault')}
      </label>
      <label htmlFor={`${id}-size`}>{t('prefs:indentation.tabSize')}</label>
      <input
        id={`${id}-size`}
        type="text"
        inputMode="numeric"
        className={invalid ? 'vl-prefs-input invalid' : 'vl-prefs-input'}
        aria-invalid={invalid}
        disabled={usesDefault}
        value={draft ?? String(tabSize ?? '')}
        onChange={(e) => onTabSize(e.currentTarget.value)}
        onBlur={() => setDraft(null)}
      />
      <label>
        <input
          type="checkbox"
          disabled={usesDefault}
          checked={settings.get(INSERT_SPACES, language) === true}
          onChange={(e) => settings.setLanguageOverride(language, INSERT_SPACES, e.currentTarget.checked)}
        />
        {t('prefs:indentation.replaceBySpace')}
      </label>
    </div>
  );
}
