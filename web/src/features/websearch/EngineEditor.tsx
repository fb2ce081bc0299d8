// The engine list editor on the Search Engine page of the preferences.
import { useEffect, useRef, useState } from 'react';
import type { App } from '../../services/app';
import {
  DEFAULT_ENGINES,
  engineProblems,
  MAX_NAME,
  MAX_URL,
  SETTING_ENGINES,
  type Engine,
  type EngineProblem,
} from './engines';
import { featureEvents } from '../../services/contributions/registry';

const NAME_PROBLEMS = new Set<EngineProblem>(['noName', 'longName', 'duplicate']);

const blank = (engine: Engine) => engine.name.trim() === '' && engine.url.trim() === '';
const sameList = (a: readonly Engine[], b: readonly Engine[]) =>
  a.length === b.length && a.every((engine, i) => engine.name === b[i]!.name && engine.url === b[i]!.url);

/** The stored list as rows: entries that are not name/url string pairs are left out. */
function storedRows(value: unknown): Engine[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    const { name, url } = (entry ?? {}) as Record<string, unknown>;
    return typeof name === 'string' && typeof url === 'string' ? [{ name, url }] : [];
  });
}

export function EngineEditor({ app }: { app: App }) {
  const t = (key: string, vars?: Record<string, unknown>) => app.t(`websearch:${key}`, vars);
  const [rows, setRows] = useState<Engine[]>(() => storedRows(app.settings.get(SETTING_ENGINES)));
  const lastStored = useRef<Engine[]>(storedRows(app.settings.get(SETTING_ENGINES)));

  useEffect(
    () =>
      featureEvents(app, 'websearch').on('configurationChanged', ({ keys }) => {
        if (!keys.includes(SETTING_ENGINES)) return;
        const stored = storedRows(app.settings.get(SETTING_ENGINES));
        if (sameList(stored, lastStored.current)) return;
        lastStored.current = stored;
        setRows(stored);
      }).dispose,
    [app],
  );

  const kept = rows.filter((row) => !blank(row));
  const problems = engineProblems(kept);
  const problemOf = (row: Engine): EngineProblem | null => (blank(row) ? null : (problems[kept.indexOf(row)] ?? null));

  const change = (next: Engine[]) => {
    setRows(next);
    const cleaned = next.filter((row) => !blank(row)).map((row) => ({ name: row.name.trim(), url: row.url.trim() }));
    if (engineProblems(cleaned).some((problem) => problem !== null)) return;
    if (sameList(cleaned, lastStored.current)) return;
    lastStored.current = cleaned;
    app.settings.set(SETTING_ENGINES, cleaned);
  };
  const update = (i: number, patch: Partial<Engine>) =>
    change(rows.map((row, k) => (k === i ? { ...row, ...patch } : row)));
  const move = (i: number, by: number) => {
    const next = [...rows];
    const [row] = next.splice(i, 1);
    next.splice(i + by, 0, row!);
    change(next);
  };
  const restore = () => {
    const defaults = DEFAULT_ENGINES.map((engine) => ({ ...engine }));
    lastStored.current = defaults;
    app.settings.reset(SETTING_ENGINES);
    setRows(defaults);
  };
  const atDefaults =
    sameList(rows, DEFAULT_ENGINES) && sameList(storedRows(app.settings.get(SETTING_ENGINES)), DEFAULT_ENGINES);

  return (
    <div className="vl-websearch-engines">
      {rows.length === 0 && <p className="vl-websearch-empty">{t('prefs.empty')}</p>}
      {rows.map((row, i) => {
        const problem = problemOf(row);
        const message = problem ? t(`invalid.${problem}`, { max: problem === 'longName' ? MAX_NAME : MAX_URL }) : null;
        return (
          <div key={i} className="vl-websearch-row" data-row={i}>
            <input
              type="text"
              name="engineName"
              placeholder={t('prefs.name')}
              maxLength={80}
              value={row.name}
              aria-invalid={problem !== null && NAME_PROBLEMS.has(problem)}
              onChange={(event) => update(i, { name: event.target.value })}
            />
            <input
              type="text"
              name="engineUrl"
              placeholder={t('prefs.urlExample')}
              spellCheck={false}
              value={row.url}
              aria-invalid={problem !== null && !NAME_PROBLEMS.has(problem)}
              onChange={(event) => update(i, { url: event.target.value })}
            />
            {i > 0 && (
              <button
                type="button"
                className="vl-btn"
                aria-label={t('prefs.moveUp')}
                title={t('prefs.moveUp')}
                onClick={() => move(i, -1)}
              >
                ↑
              </button>
            )}
            {i < rows.length - 1 && (
              <button
                type="button"
                className="vl-btn"
                aria-label={t('prefs.moveDown')}
                title={t('prefs.moveDown')}
                onClick={() => move(i, 1)}
              >
                ↓
              </button>
            )}
            <button
              type="button"
              className="vl-btn"
              aria-label={t('prefs.remove')}
              title={t('prefs.remove')}
              onClick={() => change(rows.filter((_, k) => k !== i))}
            >
              ×
            </button>
            {message && (
              <div role="alert" className="vl-websearch-problem">
                {message}
              </div>
            )}
          </div>
        );
      })}
      <div className="vl-websearch-actions">
        <button type="button" className="vl-btn" onClick={() => setRows([...rows, { name: '', url: '' }])}>
          {t('prefs.add')}
        </button>
        <button type="button" className="vl-btn" disabled={atDefaults} onClick={restore}>
          {t('prefs.restore')}
        </button>
      </div>
    </div>
  );
}
