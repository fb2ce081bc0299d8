// The Filter & Extract, Number / Prefix / Suffix and Split / Join dialogs.
import { useId, useMemo, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import {
  decorateLines,
  filterLines,
  splitJoinLines,
  type DecorateOptions,
  type FilterMode,
  type ItemQuote,
  type SplitJoinOptions,
} from './extract';

export interface FilterAnswer {
  action: 'newTab' | 'apply';
  outputText: string;
  matchedCount: number;
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange(value: boolean): void }) {
  return (
    <label className="vl-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} /> {label}
    </label>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="vl-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

export function FilterDialog({
  lines,
  writable,
  close,
}: {
  lines: string[];
  writable: boolean;
  close: DialogClose<FilterAnswer | null>;
}) {
  const { t } = useWorkbench();
  const id = useId();
  const [pattern, setPattern] = useState('');
  const [mode, setMode] = useState<FilterMode>('keep');
  const [regex, setRegex] = useState(false);
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [unique, setUnique] = useState(true);
  const result = useMemo(
    () => filterLines(lines, { pattern, mode, regex, caseSensitive, unique }),
    [lines, pattern, mode, regex, caseSensitive, unique],
  );
  const usable = pattern !== '' && result.ok;
  const finish = (action: FilterAnswer['action']) => {
    if (!usable || !result.ok || (action === 'apply' && !writable)) return;
    close({ action, outputText: result.outputLines.join('\n'), matchedCount: result.matchedCount });
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    finish(writable ? 'apply' : 'newTab');
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && event.nativeEvent.isComposing) event.preventDefault();
  };
  return (
    <DialogFrame
      title={t('textextract:filter.title')}
      className="vl-textextract-filter"
      width={500}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okDisabled={!usable || !writable}
          okLabel={t('textextract:filter.apply')}
          middle={
            <button type="button" className="vl-btn" disabled={!usable} onClick={() => finish('newTab')}>
              {t('textextract:filter.newTab')}
            </button>
          }
        />
      }
    >
      <form id={`${id}-form`} onSubmit={submit} onKeyDown={onKeyDown}>
        <Field label={t('textextract:filter.pattern')}>
          <input
            type="text"
            className="vl-prompt-input"
            name="pattern"
            autoFocus
            spellCheck={false}
            placeholder={t('textextract:filter.placeholder')}
            value={pattern}
            aria-invalid={!result.ok}
            onChange={(event) => setPattern(event.target.value)}
          />
        </Field>
        {!result.ok && (
          <div role="alert" className="vl-field-error">
            {result.error}
          </div>
        )}
        <Field label={t('textextract:filter.action')}>
          <select name="mode" value={mode} onChange={(event) => setMode(event.target.value as FilterMode)}>
            <option value="keep">{t('textextract:filter.keep')}</option>
            <option value="remove">{t('textextract:filter.remove')}</option>
            <option value="extractMatches">{t('textextract:filter.extract')}</option>
          </select>
        </Field>
        <Check label={t('textextract:filter.regex')} checked={regex} onChange={setRegex} />
        <Check label={t('textextract:filter.matchCase')} checked={caseSensitive} onChange={setCaseSensitive} />
        {mode === 'extractMatches' && (
          <Check label={t('textextract:filter.unique')} checked={unique} onChange={setUnique} />
        )}
        <p className="vl-textextract-stats" aria-live="polite">
          {pattern === '' || !result.ok
            ? t('textextract:filter.empty', { total: lines.length })
            : t('textextract:filter.stats', {
                matched: result.matchedCount,
                result: result.outputLines.length,
                total: result.totalCount,
              })}
        </p>
      </form>
    </DialogFrame>
  );
}

/** A decimal integer, or the fallback when the text is not one. */
function integer(text: string, fallback: number): number {
  const value = Number.parseInt(text.trim(), 10);
  return Number.isNaN(value) ? fallback : value;
}

export function DecorateDialog({ lines, close }: { lines: string[]; close: DialogClose<DecorateOptions | null> }) {
  const { t } = useWorkbench();
  const id = useId();
  const [prefix, setPrefix] = useState('');
  const [suffix, setSuffix] = useState('');
  const [addNumbers, setAddNumbers] = useState(true);
  const [startAt, setStartAt] = useState('1');
  const [step, setStep] = useState('1');
  const [padWidth, setPadWidth] = useState('0');
  const [numberSep, setNumberSep] = useState('. ');
  const [skipEmpty, setSkipEmpty] = useState(true);
  const options: DecorateOptions = {
    prefix,
    suffix,
    addNumbers,
    startAt: integer(startAt, 0),
    step: integer(step, 1),
    padWidth: integer(padWidth, 0),
    numberSep,
    skipEmpty,
  };
  const preview = decorateLines(lines.slice(0, 4), options).join('\n');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    close(options);
  };
  const text = (label: string, value: string, set: (value: string) => void, name: string) => (
    <Field label={t(`textextract:decorate.${label}`)}>
      <input type="text" name={name} spellCheck={false} value={value} onChange={(event) => set(event.target.value)} />
    </Field>
  );
  return (
    <DialogFrame
      title={t('textextract:decorate.title')}
      className="vl-textextract-decorate"
      width={480}
      onClose={() => close(null)}
      footer={
        <DialogFooter onCancel={() => close(null)} formId={`${id}-form`} okLabel={t('textextract:decorate.apply')} />
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        {text('prefix', prefix, setPrefix, 'prefix')}
        {text('suffix', suffix, setSuffix, 'suffix')}
        <Check label={t('textextract:decorate.addNumbers')} checked={addNumbers} onChange={setAddNumbers} />
        {addNumbers && (
          <>
            {text('startAt', startAt, setStartAt, 'startAt')}
            {text('step', step, setStep, 'step')}
            {text('padWidth', padWidth, setPadWidth, 'padWidth')}
            {text('separator', numberSep, setNumberSep, 'numberSep')}
          </>
        )}
        <Check label={t('textextract:decorate.skipEmpty')} checked={skipEmpty} onChange={setSkipEmpty} />
        <Field label={t('textextract:decorate.preview')}>
          <pre className="vl-textextract-preview">{preview}</pre>
        </Field>
      </form>
    </DialogFrame>
  );
}

const PRESETS: Array<{ label: string; delimiter: string; quote: ItemQuote }> = [
  { label: '", "', delimiter: ', ', quote: '' },
  { label: 'presetSql', delimiter: ', ', quote: "'" },
  { label: 'presetJson', delimiter: ', ', quote: '"' },
  { label: '"; "', delimiter: '; ', quote: '' },
  { label: 'presetTab', delimiter: '\\t', quote: '' },
  { label: '" | "', delimiter: ' | ', quote: '' },
];

export function SplitJoinDialog({ lines, close }: { lines: string[]; close: DialogClose<SplitJoinOptions | null> }) {
  const { t } = useWorkbench();
  const id = useId();
  const [options, setOptions] = useState<SplitJoinOptions>({
    mode: 'join',
    delimiter: ', ',
    quote: '',
    trimItems: true,
    skipEmpty: true,
  });
  const set = (patch: Partial<SplitJoinOptions>) => setOptions((current) => ({ ...current, ...patch }));
  const preview = splitJoinLines(lines, options).slice(0, 6).join('\n');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    close(options);
  };
  return (
    <DialogFrame
      title={t('textextract:splitJoin.title')}
      className="vl-textextract-splitjoin"
      onClose={() => close(null)}
      footer={
        <DialogFooter onCancel={() => close(null)} formId={`${id}-form`} okLabel={t('textextract:splitJoin.apply')} />
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <Field label={t('textextract:splitJoin.mode')}>
          <select
            name="mode"
            value={options.mode}
            onChange={(event) => set({ mode: event.target.value as SplitJoinOptions['mode'] })}
          >
            <option value="join">{t('textextract:splitJoin.join')}</option>
            <option value="split">{t('textextract:splitJoin.split')}</option>
          </select>
        </Field>
        <Field label={t('textextract:splitJoin.delimiter')}>
          <input
            type="text"
            name="delimiter"
            spellCheck={false}
            value={options.delimiter}
            onChange={(event) => set({ delimiter: event.target.value })}
          />
        </Field>
        <Field label={t('textextract:splitJoin.quote')}>
          <select
            name="quote"
            value={options.quote}
            onChange={(event) => set({ quote: event.target.value as ItemQuote })}
          >
            <option value="">{t('textextract:splitJoin.quoteNone')}</option>
            <option value="'">'</option>
            <option value={'"'}>"</option>
          </select>
        </Field>
        <div className="vl-textextract-presets" role="group" aria-label={t('textextract:splitJoin.presets')}>
          {PRESETS.map((preset) => (
            <button
              key={preset.label}
              type="button"
              className="vl-btn"
              onClick={() => set({ delimiter: preset.delimiter, quote: preset.quote })}
            >
              {preset.label.startsWith('preset')
                ? t(`textextract:splitJoin.${preset.label}`)
                : JSON.parse(preset.label)}
            </button>
          ))}
        </div>
        <Check
          label={t('textextract:splitJoin.trim')}
          checked={options.trimItems}
          onChange={(trimItems) => set({ trimItems })}
        />
        <Check
          label={t('textextract:splitJoin.skipEmpty')}
          checked={options.skipEmpty}
          onChange={(skipEmpty) => set({ skipEmpty })}
        />
        <Field label={t('textextract:splitJoin.preview')}>
          <pre className="vl-textextract-preview">{preview}</pre>
        </Field>
      </form>
    </DialogFrame>
  );
}
