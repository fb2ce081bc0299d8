// The dialogs that import Notepad++ function-list parsers and list the imported ones.
import { useEffect, useState } from 'react';
import type { App } from '../../services/app';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { parseExtensionInput, usable, type Accepted, type Candidate, type FileFailure } from './parser-import';
import type { ParserStore, StoredParser } from './parser-store';

interface Choice {
  include: boolean;
  language: string;
  extensions: string;
}

function useT(app: App) {
  return (key: string, options?: Record<string, unknown>) => app.t(`funclist:${key}`, options);
}

function languageName(app: App, id: string): string {
  return app.languages.get(id)?.name ?? id;
}

export function ImportDialog({
  app,
  store,
  candidates,
  failures,
  close,
}: {
  app: App;
  store: ParserStore;
  candidates: Candidate[];
  failures: FileFailure[];
  close(value: Accepted[] | null): void;
}) {
  const t = useT(app);
  const [choices, setChoices] = useState<Choice[]>(() =>
    candidates.map((c) => ({
      include: usable(c.parsed),
      language: c.language ?? '',
      extensions: c.extensions.join(' '),
    })),
  );
  const languages = app.languages
    .all()
    .filter((l) => l.id !== 'text')
    .sort((a, b) => a.name.localeCompare(b.name));
  const set = (index: number, patch: Partial<Choice>) =>
    setChoices((list) => list.map((c, i) => (i === index ? { ...c, ...patch } : c)));
  const lacksTarget = (c: Choice) => c.include && c.language === '' && parseExtensionInput(c.extensions).length === 0;
  const canImport = choices.some((c, i) => c.include && usable(candidates[i].parsed)) && !choices.some(lacksTarget);
  const accept = () =>
    close(
      choices.flatMap((c, i) =>
        c.include
          ? [{ candidate: candidates[i], language: c.language || null, extensions: parseExtensionInput(c.extensions) }]
          : [],
      ),
    );

  return (
    <DialogFrame
      title={t('import.title')}
      className="vl-fl-dialog vl-fl-import"
      width={620}
      closeOnBackdrop={false}
      onClose={() => close(null)}
      footer={
        <>
          <button type="button" className="vl-button primary" disabled={!canImport} onClick={accept}>
            {t('import.import')}
          </button>
          <button type="button" className="vl-button" onClick={() => close(null)}>
            {t('import.cancel')}
          </button>
        </>
      }
    >
      <p>{t('import.intro')}</p>
      {failures.map((f) => (
        <div key={f.fileName} role="alert" className="vl-fl-import-failure">
          {t('import.failed', { file: f.fileName })}: {f.text}
        </div>
      ))}
      {candidates.map((candidate, i) => {
        const choice = choices[i];
        const { def, issues } = candidate.parsed;
        const ok = usable(candidate.parsed);
        const extensions = parseExtensionInput(choice.extensions);
        const takeovers = choice.include
          ? store.conflicts(def.id, choice.language ? [choice.language] : [], extensions).map((c) => ({
              name: c.parser.def.displayName,
              targets: [...c.languages.map((l) => languageName(app, l)), ...c.extensions.map((e) => `.${e}`)].join(
                ', ',
              ),
            }))
          : [];
        return (
          <section key={`${candidate.fileName}/${def.id}/${i}`} className="vl-fl-import-parser" data-parser={def.id}>
            <label>
              <input
                type="checkbox"
                checked={choice.include}
                disabled={!ok}
                onChange={(e) => set(i, { include: e.target.checked })}
              />
              {t('import.include')}
            </label>
            <div className="vl-fl-import-name">{def.displayName}</div>
            <div className="vl-fl-import-file">{`${candidate.fileName} · ${def.id}`}</div>
            <label>
              {t('import.language')}
              <select
                value={choice.language}
                disabled={!choice.include}
                onChange={(e) => set(i, { language: e.target.value })}
              >
                <option value="">{t('import.byExtension')}</option>
                {languages.map((l) => (
                  <option key={l.id} value={l.id}>
                    {l.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t('import.extensions')}
              <input
                type="text"
                value={choice.extensions}
                placeholder={t('import.extensionsPlaceholder')}
                disabled={!choice.include}
                onChange={(e) => set(i, { extensions: e.target.value })}
              />
            </label>
            <div className="vl-fl-import-summary">
              {ok
                ? t('import.summary', { classRanges: def.classRanges.length, functions: def.functions.length })
                : t('import.unusable')}
            </div>
            {lacksTarget(choice) ? <div role="alert">{t('import.needTarget')}</div> : null}
            {takeovers.map((x) => (
              <div key={x.name} className="vl-fl-import-takeover">
                {t('import.takesOver', { targets: x.targets, name: x.name })}
              </div>
            ))}
            {issues.length > 0 ? (
              <div className="vl-fl-import-notes">
                <div>{t('import.notes')}</div>
                {issues.map((issue, k) => (
                  <div key={k} className="vl-fl-import-issue" data-code={issue.code}>
                    {`${issue.where} — ${t(`import.issue.${issue.code}`, { detail: issue.detail ?? '' })} (${t(`import.severity.${issue.severity === 'approximated' ? 'approximated' : 'skipped'}`)})`}
                  </div>
                ))}
              </div>
            ) : null}
          </section>
        );
      })}
    </DialogFrame>
  );
}

export function ManageDialog({
  app,
  store,
  close,
}: {
  app: App;
  store: ParserStore;
  close(value: 'import' | null): void;
}) {
  const t = useT(app);
  const [parsers, setParsers] = useState<readonly StoredParser[]>(() => store.all());
  useEffect(() => {
    const d = store.onDidChange(() => setParsers([...store.all()]));
    return () => d.dispose();
  }, [store]);
  const winner = (parser: StoredParser, language: string | null, ext: string | null) => {
    const found = language ? store.forLanguage(language) : store.forExtension(ext!);
    return found && found.fileId !== parser.fileId ? found : null;
  };
  return (
    <DialogFrame
      title={t('manage.title')}
      className="vl-fl-dialog vl-fl-manage"
      width={520}
      onClose={() => close(null)}
      footer={
        <>
          <button type="button" className="vl-button" onClick={() => close('import')}>
            {t('manage.import')}
          </button>
          <button type="button" className="vl-button primary" onClick={() => close(null)}>
            {t('manage.close')}
          </button>
        </>
      }
    >
      <p>{t('manage.intro')}</p>
      {parsers.length === 0 ? <p className="vl-fl-manage-empty">{t('manage.empty')}</p> : null}
      {parsers.map((parser) => {
        const targets = [
          ...parser.languages.map((l) => ({ text: languageName(app, l), over: winner(parser, l, null) })),
          ...parser.extensions.map((e) => ({ text: `.${e}`, over: winner(parser, null, e) })),
        ];
        return (
          <div key={parser.fileId} className="vl-fl-manage-item" data-parser={parser.fileId}>
            <div className="vl-fl-manage-name">{parser.def.displayName}</div>
            <div className="vl-fl-manage-targets">
              {`${parser.fileId}.xml · ${t('manage.usedFor')} `}
              {targets.length === 0
                ? t('manage.nothing')
                : targets.map((x, k) => (
                    <span key={k}>
                      {k > 0 ? ', ' : ''}
                      <span
                        className={x.over ? 'vl-fl-manage-overridden' : undefined}
                        title={x.over ? t('manage.overridden', { name: x.over.def.displayName }) : undefined}
                      >
                        {x.text}
                      </span>
                    </span>
                  ))}
            </div>
            <button
              type="button"
              className="vl-button"
              onClick={() => {
                void store
                  .remove(parser.fileId)
                  .then(() => app.notifications.info(t('manage.removed', { name: parser.def.displayName })));
              }}
            >
              {t('manage.remove')}
            </button>
          </div>
        );
      })}
    </DialogFrame>
  );
}
