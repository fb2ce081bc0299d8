// The Character Panel: the 256 codes of the active document's encoding, one row each.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';
import { characterTable, type InsertForm } from './characters';
import { inlineArrowKey } from '../../services/ui/direction';

export const COLUMNS: ReadonlyArray<{ id: string; form: InsertForm }> = [
  { id: 'value', form: 'char' },
  { id: 'hex', form: 'char' },
  { id: 'char', form: 'char' },
  { id: 'name', form: 'name' },
  { id: 'decimal', form: 'decimal' },
  { id: 'hexadecimal', form: 'hex' },
];

export interface Cell {
  code: number;
  column: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The cell a key moves to, or null for keys the grid does not handle. */
export function moveCell(cell: Cell, key: string, mod: boolean): Cell | null {
  const last = COLUMNS.length - 1;
  switch (key) {
    case 'ArrowUp':
      return { ...cell, code: clamp(cell.code - 1, 0, 255) };
    case 'ArrowDown':
      return { ...cell, code: clamp(cell.code + 1, 0, 255) };
    case 'ArrowLeft':
      return { ...cell, column: clamp(cell.column - 1, 0, last) };
    case 'ArrowRight':
      return { ...cell, column: clamp(cell.column + 1, 0, last) };
    case 'PageUp':
      return { ...cell, code: clamp(cell.code - 16, 0, 255) };
    case 'PageDown':
      return { ...cell, code: clamp(cell.code + 16, 0, 255) };
    case 'Home':
      return { code: mod ? 0 : cell.code, column: 0 };
    case 'End':
      return { code: mod ? 255 : cell.code, column: last };
    default:
      return null;
  }
}

export function activeEncoding(app: App): string {
  return app.docs.active()?.meta.encoding ?? 'UTF-8';
}

interface Props {
  app: App;
  cell: { get(): Cell; set(cell: Cell): void };
  insert(code: number, form: InsertForm): boolean;
}

export function CharacterPanel({ app, cell: current, insert }: Props) {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`panels:${key}`, values);
  const [encoding, setEncoding] = useState(() => activeEncoding(app));
  const [cell, setCellState] = useState(current.get());
  const body = useRef<HTMLTableSectionElement>(null);
  useEffect(() => {
    const update = () => setEncoding(activeEncoding(app));
    const events = featureEvents(app, 'edittools');
    const subscriptions = [events.on('activeEditorChanged', update), events.on('documentChanged', update)];
    return () => subscriptions.forEach((s) => s.dispose());
  }, [app]);
  // The panel opens at the top of the table; later moves of the current cell bring its row into view.
  const shownCode = useRef(cell.code);
  useEffect(() => {
    if (shownCode.current === cell.code) return;
    shownCode.current = cell.code;
    body.current?.querySelector(`tr[data-code="${cell.code}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [cell.code]);
  const setCell = (next: Cell) => {
    current.set(next);
    setCellState(next);
  };
  const table = characterTable(encoding);
  const label = app.encodings.find((e) => e.id.toLowerCase() === encoding.toLowerCase())?.label ?? encoding;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      insert(cell.code, COLUMNS[cell.column]!.form);
      return;
    }
    const next = moveCell(cell, inlineArrowKey(event.key), event.ctrlKey || event.metaKey);
    if (!next) return;
    event.preventDefault();
    setCell(next);
  };
  return (
    <div className="vl-charpanel">
      <div className="vl-charpanel-head" title={t('chars.tooltip')}>
        {table.fallback ? t('chars.fallback', { encoding: label }) : t('chars.codesOf', { encoding: label })}
      </div>
      <div className="vl-charpanel-scroll" tabIndex={0} onKeyDown={onKeyDown} role="grid" aria-label={t('chars.title')}>
        <table className="vl-charpanel-table">
          <thead>
            <tr>
              {COLUMNS.map((column) => (
                <th key={column.id}>{t(`chars.column.${column.id}`)}</th>
              ))}
            </tr>
          </thead>
          <tbody ref={body}>
            {table.rows.map((row) => {
              const undefinedRow = row.codePoint === null;
              const texts = [
                String(row.code),
                row.code.toString(16).toUpperCase().padStart(2, '0'),
                row.display,
                row.htmlName ?? '',
                row.decimal,
                row.hexadecimal,
              ];
              return (
                <tr
                  key={row.code}
                  data-code={row.code}
                  className={undefinedRow ? 'is-undefined' : row.control ? 'is-control' : undefined}
                  title={undefinedRow ? t('chars.undefined') : undefined}
                >
                  {texts.map((text, column) => (
                    <td
                      key={COLUMNS[column]!.id}
                      data-column={COLUMNS[column]!.id}
                      className={cell.code === row.code && cell.column === column ? 'is-current' : undefined}
                      onClick={() => setCell({ code: row.code, column })}
                      onDoubleClick={() => {
                        setCell({ code: row.code, column });
                        if (insert(row.code, COLUMNS[column]!.form)) app.docs.activeView()?.focus();
                      }}
                    >
                      {text}
                    </td>
                  ))}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </div>
  );
}
