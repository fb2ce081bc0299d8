// The Date Time Format and Change Search Engine dialogs.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import { DEFAULT_DATE_TIME_FORMAT, formatDateTime } from './datetime';
import { isSearchTemplate, PLACEHOLDER, SEARCH_ENGINES } from '../../services/text/web-search';

const TOKEN_ROWS: Array<[string, string]> = [
  ['yyyy', 'yyyy'],
  ['yy', 'yy'],
  ['MMMM', 'MMMM'],
  ['MMM', 'MMM'],
  ['MM', 'MM'],
  ['M', 'M'],
  ['dddd', 'dddd'],
  ['ddd', 'ddd'],
  ['dd', 'dd'],
  ['d', 'd'],
  ['HH', 'HH'],
  ['hh', 'hh'],
  ['mm', 'mm'],
  ['ss', 'ss'],
  ['tt', 'tt'],
  ["'…'", 'quoted'],
];

/** Asks for the custom date and time format; closes with it, or null when cancelled. */
export function DateTimeFormatDialog({
  value,
  locale,
  close,
}: {
  value: string;
  locale: string;
  close: DialogClose<string | null>;
}) {
  const { t } = useWorkbench();
  const [format, setFormat] = useState(value);
  const id = useId();
  const blank = format.trim() === '';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!blank) close(format);
  };
  return (
    <DialogFrame
      title={t('lineops:dateTime.title')}
      className="vl-lineops-datetime"
      width={500}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          formId={`${id}-form`}
          okDisabled={blank}
          onCancel={() => close(null)}
          leading={
            <button type="button" className="vl-btn" onClick={() => setFormat(DEFAULT_DATE_TIME_FORMAT)}>
              {t('lineops:dateTime.default')}
            </button>
          }
        />
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <label htmlFor={id}>{t('lineops:dateTime.field')}</label>
        <input
          id={id}
          type="text"
          className="vl-prompt-input"
          autoFocus
          spellCheck={false}
          value={format}
          onChange={(event) => setFormat(event.currentTarget.value)}
        />
        <div className="vl-lineops-preview">
          {t('lineops:dateTime.preview')}: <output>{blank ? '' : formatDateTime(format, new Date(), locale)}</output>
        </div>
        <table className="vl-lineops-tokens">
          <tbody>
            {TOKEN_ROWS.map(([token, key]) => (
              <tr key={token}>
                <td>
                  <code>{token}</code>
                </td>
                <td>{t(`lineops:dateTime.${key}`)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </form>
    </DialogFrame>
  );
}

/** Chooses the web search URL template; closes with it, or null when cancelled. */
export function SearchEngineDialog({ value, close }: { value: string; close: DialogClose<string | null> }) {
  const { t } = useWorkbench();
  const known = SEARCH_ENGINES.find((engine) => engine.template === value);
  const [choice, setChoice] = useState<string>(known ? known.name : 'custom');
  const [custom, setCustom] = useState(known ? '' : value);
  const id = useId();
  const template =
    choice === 'custom' ? custom.trim() : SEARCH_ENGINES.find((engine) => engine.name === choice)!.template;
  const valid = isSearchTemplate(template);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (valid) close(template);
  };
  return (
    <DialogFrame
      title={t('lineops:engine.title')}
      className="vl-lineops-engine"
      width={480}
      onClose={() => close(null)}
      footer={<DialogFooter formId={`${id}-form`} okDisabled={!valid} onCancel={() => close(null)} />}
    >
      <form id={`${id}-form`} onSubmit={submit}>
        {SEARCH_ENGINES.map((engine) => (
          <label key={engine.name} className="vl-lineops-engine-choice">
            <input
              type="radio"
              name={`${id}-engine`}
              checked={choice === engine.name}
              onChange={() => setChoice(engine.name)}
            />
            {engine.name}
          </label>
        ))}
        <label className="vl-lineops-engine-choice">
          <input
            type="radio"
            name={`${id}-engine`}
            checked={choice === 'custom'}
            onChange={() => setChoice('custom')}
          />
          {t('lineops:engine.custom')}
        </label>
        <input
          type="text"
          className="vl-prompt-input"
          spellCheck={false}
          aria-label={t('lineops:engine.custom')}
          value={custom}
          disabled={choice !== 'custom'}
          onChange={(event) => setCustom(event.currentTarget.value)}
        />
        <div className="vl-lineops-hint">{t('lineops:engine.hint', { placeholder: PLACEHOLDER })}</div>
        {choice === 'custom' && !valid ? <div className="vl-prompt-error">{t('lineops:engine.invalid')}</div> : null}
      </form>
    </DialogFrame>
  );
}
