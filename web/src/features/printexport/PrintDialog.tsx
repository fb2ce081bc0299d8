// The print dialog: which lines, the options stored for next time, and a page estimate that
// follows every change.
import { useId, useMemo, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import { COLOUR_MODES, type ColourMode } from './model';
import { PAPER_SIZES, type PaperSize } from './settings';
import './print-dialog.css';

export type PrintRange = 'all' | 'selection' | { from: number; to: number };

export interface PrintChoice {
  range: PrintRange;
  lineNumbers: boolean;
  colourMode: ColourMode;
  paperSize: PaperSize;
  orientation: 'portrait' | 'landscape';
}

export interface PrintDialogProps {
  name: string;
  lineCount: number;
  /** First and last line of the selection, when there is one. */
  selection: { first: number; last: number } | null;
  initial: Omit<PrintChoice, 'range'>;
  estimate(choice: PrintChoice): number | null;
  pageSetup(): Promise<void>;
  close: DialogClose<PrintChoice | null>;
}

type RangeKind = 'all' | 'selection' | 'lines';

/** The lines typed in, when both are whole numbers with 1 ≤ first ≤ last ≤ max. */
export function validLines(first: string, last: string, max: number): { from: number; to: number } | null {
  const whole = (text: string) => (/^\s*\d+\s*$/.test(text) ? Number(text) : NaN);
  const from = whole(first);
  const to = whole(last);
  return from >= 1 && from <= to && to <= max ? { from, to } : null;
}

export function PrintDialog({ name, lineCount, selection, initial, estimate, pageSetup, close }: PrintDialogProps) {
  const { t } = useWorkbench();
  const id = useId();
  const [kind, setKind] = useState<RangeKind>(selection ? 'selection' : 'all');
  const [first, setFirst] = useState(String(selection?.first ?? 1));
  const [last, setLast] = useState(String(selection?.last ?? lineCount));
  const [lineNumbers, setLineNumbers] = useState(initial.lineNumbers);
  const [colourMode, setColourMode] = useState(initial.colourMode);
  const [paperSize, setPaperSize] = useState(initial.paperSize);
  const [orientation, setOrientation] = useState(initial.orientation);

  const lines = kind === 'lines' ? validLines(first, last, lineCount) : null;
  const invalid = kind === 'lines' && lines === null;
  const choice: PrintChoice | null = invalid
    ? null
    : { range: kind === 'lines' ? lines! : kind, lineNumbers, colourMode, paperSize, orientation };
  const key = JSON.stringify(choice);
  const pages = useMemo(() => (key === 'null' ? null : estimate(JSON.parse(key) as PrintChoice)), [key, estimate]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (choice) close(choice);
  };
  const linesField = (value: string, set: (value: string) => void, label: string) => (
    <input
      type="text"
      inputMode="numeric"
      className="vl-printexport-line"
      aria-label={label}
      title={label}
      value={value}
      onFocus={() => setKind('lines')}
      onChange={(event) => {
        setKind('lines');
        set(event.currentTarget.value);
      }}
    />
  );
  return (
    <DialogFrame
      title={t('printexport:dialog.title', { name })}
      className="vl-printexport-dialog"
      width={440}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okDisabled={!choice}
          okLabel={t('printexport:dialog.print')}
          leading={
            <button
              type="button"
              className="vl-btn vl-printexport-setup"
              onClick={() => {
                const dialog = document.activeElement;
                void pageSetup().then(() => (dialog instanceof HTMLElement ? dialog.focus() : undefined));
              }}
            >
              {t('printexport:dialog.pageSetup')}
            </button>
          }
        />
      }
    >
      <form id={`${id}-form`} onSubmit={submit} className="vl-printexport-form">
        <fieldset>
          <legend>{t('printexport:dialog.range')}</legend>
          <label>
            <input type="radio" name={`${id}-range`} checked={kind === 'all'} onChange={() => setKind('all')} />
            {t('printexport:dialog.all')}
          </label>
          <label>
            <input
              type="radio"
              name={`${id}-range`}
              checked={kind === 'selection'}
              disabled={!selection}
              onChange={() => setKind('selection')}
            />
            {t('printexport:dialog.selection')}
          </label>
          <div className="vl-printexport-lines">
            <label>
              <input type="radio" name={`${id}-range`} checked={kind === 'lines'} onChange={() => setKind('lines')} />
              {t('printexport:dialog.lines')}
            </label>
            {linesField(first, setFirst, t('printexport:dialog.firstLine'))}
            <span>{t('printexport:dialog.to')}</span>
            {linesField(last, setLast, t('printexport:dialog.lastLine'))}
          </div>
          {invalid && (
            <p className="vl-printexport-error" role="alert">
              {t('printexport:dialog.invalidLines', { max: lineCount })}
            </p>
          )}
        </fieldset>
        <fieldset>
          <legend>{t('printexport:dialog.options')}</legend>
          <label>
            <input
              type="checkbox"
              checked={lineNumbers}
              onChange={(event) => setLineNumbers(event.currentTarget.checked)}
            />
            {t('printexport:dialog.lineNumbers')}
          </label>
          <label className="vl-printexport-field">
            <span>{t('printexport:dialog.colours')}</span>
            <select value={colourMode} onChange={(event) => setColourMode(event.currentTarget.value as ColourMode)}>
              {COLOUR_MODES.map((mode) => (
                <option key={mode} value={mode}>
                  {t(`printexport:colourMode.${mode}`)}
                </option>
              ))}
            </select>
          </label>
          <label className="vl-printexport-field">
            <span>{t('printexport:dialog.paper')}</span>
            <select value={paperSize} onChange={(event) => setPaperSize(event.currentTarget.value as PaperSize)}>
              {(Object.keys(PAPER_SIZES) as PaperSize[]).map((size) => (
                <option key={size} value={size}>
                  {PAPER_SIZES[size].label}
                </option>
              ))}
            </select>
          </label>
          <label className="vl-printexport-field">
            <span>{t('printexport:dialog.orientation')}</span>
            <select
              value={orientation}
              onChange={(event) => setOrientation(event.currentTarget.value as 'portrait' | 'landscape')}
            >
              <option value="portrait">{t('printexport:dialog.portrait')}</option>
              <option value="landscape">{t('printexport:dialog.landscape')}</option>
            </select>
          </label>
        </fieldset>
        <p className="vl-printexport-estimate" aria-live="polite">
          {pages === null ? '' : t('printexport:dialog.estimate', { count: pages })}
        </p>
      </form>
    </DialogFrame>
  );
}
