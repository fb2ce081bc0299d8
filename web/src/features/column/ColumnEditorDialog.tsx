// The Column Editor dialog: a text or a numeric sequence to insert down the column.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import { columnValues, type InsertSpec, type Leading } from './insert';
import { DEFAULT_COLUMN_EDITOR, type ColumnEditorFields } from './editor-fields';

/** Reads the stored fields, keeping the defaults for anything that is not of the right kind. */
export function columnEditorFields(stored: unknown): ColumnEditorFields {
  const s = stored && typeof stored === 'object' ? (stored as Record<string, unknown>) : {};
  const pick = <T,>(value: unknown, allowed: readonly T[], fallback: T): T =>
    allowed.includes(value as T) ? (value as T) : fallback;
  const text = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);
  const d = DEFAULT_COLUMN_EDITOR;
  return {
    mode: pick(s.mode, ['text', 'number'] as const, d.mode),
    text: text(s.text, d.text),
    initial: text(s.initial, d.initial),
    increment: text(s.increment, d.increment),
    repeat: text(s.repeat, d.repeat),
    leading: pick(s.leading, ['none', 'zeros', 'spaces'] as const, d.leading),
    format: pick(s.format, ['dec', 'hex', 'oct', 'bin'] as const, d.format),
    uppercase: typeof s.uppercase === 'boolean' ? s.uppercase : d.uppercase,
  };
}

const WHOLE = /^\s*[+-]?\d{1,15}\s*$/;

/** The specification the fields describe, or the names of the invalid number fields. */
export function specFromFields(
  f: ColumnEditorFields,
): { spec: InsertSpec } | { invalid: Array<'initial' | 'increment' | 'repeat'> } {
  if (f.mode === 'text') return { spec: { mode: 'text', text: f.text.replace(/[\r\n]/g, '') } };
  const invalid = (['initial', 'increment', 'repeat'] as const).filter((name) => !WHOLE.test(f[name]));
  if (!invalid.includes('repeat') && Number(f.repeat.trim()) < 1) invalid.push('repeat');
  if (invalid.length) return { invalid };
  return {
    spec: {
      mode: 'number',
      initial: Number(f.initial.trim()),
      increment: Number(f.increment.trim()),
      repeat: Number(f.repeat.trim()),
      leading: f.leading,
      format: f.format,
      uppercase: f.uppercase,
    },
  };
}

/** The first four values in curly quotes, with an ellipsis when there are more. */
export function previewText(spec: InsertSpec, count: number): string {
  const values = columnValues(spec, count, 4).map((v) => `“${v}”`);
  return values.join(', ') + (count > 4 ? ', …' : '');
}

export function ColumnEditorDialog({
  initial,
  count,
  close,
}: {
  initial: ColumnEditorFields;
  count: number;
  close: DialogClose<{ fields: ColumnEditorFields; spec: InsertSpec } | null>;
}) {
  const { t } = useWorkbench();
  const id = useId();
  const [fields, setFields] = useState(initial);
  const set = (patch: Partial<ColumnEditorFields>) => setFields((f) => ({ ...f, ...patch }));
  const parsed = specFromFields(fields);
  const invalid = 'invalid' in parsed ? parsed.invalid : [];
  const number = fields.mode === 'number';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if ('spec' in parsed) close({ fields, spec: parsed.spec });
  };
  const numberField = (name: 'initial' | 'increment' | 'repeat') => (
    <label className="vl-column-field">
      <span>{t(`column:editor.${name}`)}</span>
      <input
        type="text"
        name={name}
        disabled={!number}
        aria-invalid={invalid.includes(name) || undefined}
        className={invalid.includes(name) ? 'vl-invalid' : undefined}
        value={fields[name]}
        onChange={(e) => set({ [name]: e.target.value })}
      />
    </label>
  );
  return (
    <DialogFrame
      title={t('column:editor.title')}
      className="vl-column-editor"
      width={440}
      onClose={() => close(null)}
      footer={<DialogFooter onCancel={() => close(null)} formId={`${id}-form`} okDisabled={!('spec' in parsed)} />}
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <fieldset>
          <legend>
            <label>
              <input type="radio" name="mode" value="text" checked={!number} onChange={() => set({ mode: 'text' })} />
              {t('column:editor.text')}
            </label>
          </legend>
          <input
            type="text"
            name="text"
            className="vl-prompt-input"
            autoFocus
            disabled={number}
            value={fields.text}
            onChange={(e) => set({ text: e.target.value })}
          />
        </fieldset>
        <fieldset>
          <legend>
            <label>
              <input
                type="radio"
                name="mode"
                value="number"
                checked={number}
                onChange={() => set({ mode: 'number' })}
              />
              {t('column:editor.number')}
            </label>
          </legend>
          {numberField('initial')}
          {numberField('increment')}
          {numberField('repeat')}
          <label className="vl-column-field">
            <span>{t('column:editor.leading')}</span>
            <select
              name="leading"
              disabled={!number}
              value={fields.leading}
              onChange={(e) => set({ leading: e.target.value as Leading })}
            >
              <option value="none">{t('column:editor.leadingNone')}</option>
              <option value="zeros">{t('column:editor.leadingZeros')}</option>
              <option value="spaces">{t('column:editor.leadingSpaces')}</option>
            </select>
          </label>
          <div role="radiogroup" aria-label={t('column:editor.format')}>
            <span>{t('column:editor.format')}</span>
            {(['dec', 'hex', 'oct', 'bin'] as const).map((format) => (
              <label key={format}>
                <input
                  type="radio"
                  name="format"
                  value={format}
                  disabled={!number}
                  checked={fields.format === format}
                  onChange={() => set({ format })}
                />
                {t(`column:editor.${format}`)}
              </label>
            ))}
          </div>
          <label>
            <input
              type="checkbox"
              name="uppercase"
              disabled={!number || fields.format !== 'hex'}
              checked={fields.uppercase}
              onChange={(e) => set({ uppercase: e.target.checked })}
            />
            {t('column:editor.uppercase')}
          </label>
        </fieldset>
        <p className="vl-column-preview" aria-live="polite">
          {'spec' in parsed ? previewText(parsed.spec, count) : t('column:editor.invalid')}
        </p>
      </form>
    </DialogFrame>
  );
}
