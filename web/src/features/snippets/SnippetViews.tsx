// The snippet dialog and the "Snippets" panel.
import { useEffect, useId, useState, type FormEvent } from 'react';
import type { App } from '../../services/app';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useObservable } from '../../services/ui/react/hooks';
import type { Snippet, SnippetFields, SnippetLibrary } from './library';

const CARD_BODY = 180;

export function SnippetDialog({
  app,
  initial,
  editing,
  close,
}: {
  app: App;
  initial: SnippetFields;
  editing: boolean;
  close: DialogClose<SnippetFields | null>;
}) {
  const t = (key: string) => app.t(`snippets:dialog.${key}`);
  const [fields, setFields] = useState(initial);
  const [marked, setMarked] = useState(false);
  const id = useId();
  const set = (key: keyof SnippetFields) => (event: { currentTarget: { value: string } }) =>
    setFields({ ...fields, [key]: event.currentTarget.value });
  const nameMissing = fields.name.trim() === '';
  const bodyMissing = fields.body === '';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (nameMissing || bodyMissing) setMarked(true);
    else close(fields);
  };
  const languages = app.languages.all();
  return (
    <DialogFrame
      title={t(editing ? 'editTitle' : 'newTitle')}
      className="vl-snippet-dialog"
      width={540}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okLabel={t('save')}
          cancelLabel={t('cancel')}
        />
      }
    >
      <form id={`${id}-form`} onSubmit={submit} className="vl-snippet-form">
        <label htmlFor={`${id}-name`}>{t('name')}</label>
        <input
          id={`${id}-name`}
          className="vl-prompt-input"
          autoFocus
          placeholder={t('namePlaceholder')}
          aria-invalid={marked && nameMissing}
          value={fields.name}
          onChange={set('name')}
        />
        <label htmlFor={`${id}-trigger`}>{t('trigger')}</label>
        <input
          id={`${id}-trigger`}
          className="vl-prompt-input"
          placeholder={t('triggerPlaceholder')}
          value={fields.trigger}
          onChange={set('trigger')}
        />
        <label htmlFor={`${id}-language`}>{t('language')}</label>
        <select id={`${id}-language`} value={fields.language} onChange={set('language')}>
          <option value="*">{t('allLanguages')}</option>
          {languages.map((lang) => (
            <option key={lang.id} value={lang.id}>
              {lang.name}
            </option>
          ))}
        </select>
        <label htmlFor={`${id}-body`}>{t('body')}</label>
        <textarea
          id={`${id}-body`}
          rows={7}
          spellCheck={false}
          aria-invalid={marked && bodyMissing}
          value={fields.body}
          onChange={set('body')}
        />
        <p className="vl-snippet-hint">{t('hint')}</p>
      </form>
    </DialogFrame>
  );
}

interface PanelProps {
  app: App;
  library: SnippetLibrary;
  insert(snippet: Snippet): void;
  create(): void;
  edit(snippet: Snippet): void;
}

export function SnippetsPanel({ app, library, insert, create, edit }: PanelProps) {
  const t = (key: string) => app.t(`snippets:panel.${key}`);
  const snippets = useObservable(library.snippets);
  const [filter, setFilter] = useState('');
  useEffect(() => void library.load(), [library]);
  const needle = filter.trim().toLowerCase();
  const shown =
    needle === ''
      ? snippets
      : snippets.filter((s) =>
          [s.name, s.trigger, s.language, s.body].some((text) => text.toLowerCase().includes(needle)),
        );
  const languageName = (id: string) => app.languages.get(id)?.name ?? id;
  return (
    <div className="vl-snippets">
      <div className="vl-snippets-bar">
        <input
          type="search"
          aria-label={t('filter')}
          placeholder={t('filterPlaceholder')}
          value={filter}
          onChange={(e) => setFilter(e.currentTarget.value)}
        />
        <button type="button" className="vl-btn" onClick={create}>
          {t('new')}
        </button>
      </div>
      {snippets.length === 0 ? (
        <div className="vl-snippets-empty">
          <p>{t('empty')}</p>
          <button type="button" className="vl-btn" onClick={create}>
            {t('newSnippet')}
          </button>
        </div>
      ) : shown.length === 0 ? (
        <div className="vl-snippets-empty">{t('noMatch')}</div>
      ) : (
        <ul className="vl-snippets-list">
          {shown.map((snippet) => (
            <li key={snippet.id} className="vl-snippet-card" onDoubleClick={() => insert(snippet)}>
              <div className="vl-snippet-head">
                <strong>{snippet.name}</strong>
                {snippet.trigger && <span className="vl-snippet-tag">{snippet.trigger}</span>}
                {snippet.language !== '*' && <span className="vl-snippet-tag">{languageName(snippet.language)}</span>}
              </div>
              <pre className="vl-snippet-body">{snippet.body.slice(0, CARD_BODY)}</pre>
              <div className="vl-snippet-actions">
                <button type="button" className="vl-btn" onClick={() => insert(snippet)}>
                  {t('insert')}
                </button>
                <button type="button" className="vl-btn" onClick={() => edit(snippet)}>
                  {t('edit')}
                </button>
                <button type="button" className="vl-btn" onClick={() => void library.remove(snippet.id)}>
                  {t('delete')}
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
