// The key-value tables of params, headers, forms, multipart parts and variables: one line per row
// and a blank line at the end that becomes a row when typed into.
import { X } from 'lucide-react';
import type { FormPartRow, KeyValueRow } from '../model/records';
import { VarField } from './VarField';

export interface TableTexts {
  t(key: string): string;
  undefinedLabel: string;
}

interface Props<R extends KeyValueRow> {
  rows: R[];
  onRows(rows: R[]): void;
  vars: ReadonlyMap<string, string>;
  texts: TableTexts;
  keyPlaceholder?: string;
  multipart?: boolean;
  onChooseFile?(index: number): void;
  name: string;
}

export function KeyValueTable<R extends KeyValueRow>({
  rows,
  onRows,
  vars,
  texts,
  keyPlaceholder,
  multipart = false,
  onChooseFile,
  name,
}: Props<R>) {
  const { t } = texts;
  const blank = (multipart
    ? { key: '', value: '', enabled: true, kind: 'text' }
    : { key: '', value: '', enabled: true }) as unknown as R;
  const shown = [...rows, blank];
  const edit = (index: number, change: Partial<FormPartRow>) => {
    const next = [...rows];
    const row = { ...(index < rows.length ? rows[index]! : blank), ...change } as R;
    if (multipart && ('kind' in change || 'value' in change)) delete (row as Partial<FormPartRow>).imported;
    if (index < rows.length) next[index] = row;
    else next.push(row);
    onRows(next);
  };
  const remove = (index: number) => onRows(rows.filter((_, i) => i !== index));
  return (
    <table className="vl-http-table" data-table={name}>
      <thead>
        <tr>
          <th />
          <th>{t('table.key')}</th>
          {multipart ? <th>{t('table.type')}</th> : null}
          <th>{t('table.value')}</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {shown.map((row, index) => {
          const isBlank = index === rows.length;
          const part = row as unknown as FormPartRow;
          return (
            <tr key={index} className={isBlank ? 'vl-http-row-blank' : row.enabled ? '' : 'vl-http-row-off'}>
              <td>
                {isBlank ? null : (
                  <input
                    type="checkbox"
                    title={t('table.send')}
                    aria-label={t('table.send')}
                    checked={row.enabled}
                    onChange={(e) => edit(index, { enabled: e.target.checked })}
                  />
                )}
              </td>
              <td>
                <VarField
                  name="key"
                  value={row.key}
                  vars={vars}
                  placeholder={keyPlaceholder ?? t('table.key')}
                  undefinedLabel={texts.undefinedLabel}
                  onValue={(key) => edit(index, { key })}
                />
              </td>
              {multipart ? (
                <td>
                  <select
                    name="kind"
                    value={part.kind}
                    onChange={(e) => edit(index, { kind: e.target.value === 'file' ? 'file' : 'text' })}
                  >
                    <option value="text">{t('table.text')}</option>
                    <option value="file">{t('table.file')}</option>
                  </select>
                </td>
              ) : null}
              <td>
                {multipart && part.kind === 'file' ? (
                  <div className="vl-http-file">
                    <div className="vl-http-file-row">
                      <input
                        name="path"
                        type="text"
                        className="vl-http-path"
                        title={part.value}
                        value={part.value}
                        onChange={(e) => edit(index, { value: e.target.value })}
                      />
                      <button type="button" className="vl-btn" onClick={() => onChooseFile?.(index)}>
                        {t('table.chooseFile')}
                      </button>
                    </div>
                    {/* The whole path, never cut: an imported part names a file the user did not pick. */}
                    <div className="vl-http-path-full">{part.value}</div>
                  </div>
                ) : (
                  <VarField
                    name="value"
                    value={row.value}
                    vars={vars}
                    placeholder={t('table.value')}
                    undefinedLabel={texts.undefinedLabel}
                    onValue={(value) => edit(index, { value })}
                  />
                )}
              </td>
              <td>
                {isBlank ? null : (
                  <button
                    type="button"
                    className="vl-icon-btn"
                    title={t('table.remove')}
                    aria-label={t('table.remove')}
                    onClick={() => remove(index)}
                  >
                    <X size={14} />
                  </button>
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
