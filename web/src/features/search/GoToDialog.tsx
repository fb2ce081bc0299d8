// The Go To dialog: a line or an offset, with where the caret is and how far one can go.
import { useId, useState, type FormEvent } from 'react';
import type { App } from '../../services/app';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { pagedNavigator } from './paged';

type Mode = 'line' | 'offset';

/** A field that is blank or only digits (blanks around them allowed). */
export function parseTarget(text: string): { value: number | null; invalid: boolean } {
  const trimmed = text.trim();
  if (trimmed === '') return { value: null, invalid: false };
  return /^\d+$/.test(trimmed) ? { value: Number(trimmed), invalid: false } : { value: null, invalid: true };
}

export function showGoTo(app: App): Promise<void> | false {
  const doc = app.docs.active();
  if (!doc) return false;
  return app.dialogs.show<void>((close) => <GoToDialog app={app} close={() => close()} />, undefined);
}

function GoToDialog({ app, close }: { app: App; close(): void }) {
  const t = (key: string, args?: Record<string, unknown>) => app.t(`search:goTo.${key}`, args);
  const doc = app.docs.active();
  const nav = pagedNavigator(doc);
  const [mode, setMode] = useState<Mode>('line');
  const [text, setText] = useState('');
  const id = useId();
  if (!doc) return null;
  const paged = doc.paged !== null;
  const state = paged ? null : doc.state;
  const here =
    mode === 'line'
      ? paged
        ? (nav?.currentLine() ?? 1)
        : state!.doc.lineAt(state!.selection.main.head).number
      : (state?.selection.main.head ?? 0);
  const max = mode === 'line' ? (paged ? (nav?.lineCount() ?? 0) : state!.doc.lines) : (state?.doc.length ?? 0);
  const counting = paged && mode === 'line' && nav !== null && !nav.isComplete();
  const { value, invalid } = parseTarget(text);
  const cancel = () => {
    close();
    doc.view?.focus();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (value === null) return;
    const target = counting ? value : Math.min(value, max);
    close();
    void app.commands.execute(
      'search.execute',
      mode === 'line' ? { action: 'goTo', line: target } : { action: 'goTo', offset: target },
      'api',
    );
  };
  return (
    <DialogFrame
      title={t('title')}
      className="vl-goto"
      width={400}
      onClose={cancel}
      footer={
        <>
          <button
            type="submit"
            form={`${id}-form`}
            className="vl-btn vl-btn-primary"
            data-button="go"
            disabled={value === null}
          >
            {t('go')}
          </button>
          <button type="button" className="vl-btn" data-button="cancel" onClick={cancel}>
            {t('cancel')}
          </button>
        </>
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <div className="vl-goto-modes" role="radiogroup">
          {(['line', 'offset'] as const)
            .filter((m) => m === 'line' || !paged)
            .map((m) => (
              <label key={m}>
                <input type="radio" name="vl-goto-mode" checked={mode === m} onChange={() => setMode(m)} /> {t(m)}
              </label>
            ))}
        </div>
        <div className="vl-goto-grid">
          <span>{t('here')}</span>
          <output data-goto="here">{here}</output>
          <label htmlFor="vl-goto-value">{t('target')}</label>
          <input
            id="vl-goto-value"
            type="text"
            className="vl-input"
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <span>{t('max')}</span>
          <output data-goto="max" data-approx={counting ? 'true' : undefined}>
            {counting ? t('maxApprox', { value: max }) : max}
          </output>
        </div>
        {invalid && <div className="vl-field-error">{t('invalid')}</div>}
      </form>
    </DialogFrame>
  );
}
