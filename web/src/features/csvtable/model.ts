// The table panel's state: the active document parsed as delimited rows, the filter, sort,
// statistics column and cell editor; parsed again when the document changes, at most every 60 ms.
import type { App } from '../../services/app';
import { AttachedRefresh, followActiveDocument, wholeActiveDocument } from '../../services/documents/attached-refresh';
import { Observable, type Disposable } from '../../base/events';
import { copyText, dispatchToolEdit } from '../../services/editor/tool-text';
import { asText } from '../../services/text/line-block';
import { detectDelimiter, parseCsv, writeCsv, type CsvParse, type Delimiter } from '../../services/text/csv';
import {
  columnStats,
  columnTypes,
  dataRows,
  filterRows,
  headersOf,
  jsonArray,
  markdownTable,
  SORT_COLLATION,
  sortRows,
  type ColumnStats,
  type ColumnType,
  type DisplayRow,
  type SortDirection,
} from './table';

export const REPARSE_DELAY_MS = 60;

interface TableCache {
  data: DisplayRow[];
  headers: string[];
  types: ColumnType[];
}
export const ROW_PAGE = 250;

export type DelimiterChoice = 'auto' | Delimiter;

/** A parsed row being changed before it is written back, with the line break that ended it. */
interface SourceRow {
  cells: string[];
  ending: string;
}

export interface CellEdit {
  /** Index in the parsed rows. */
  row: number;
  column: number;
  value: string;
}

export interface CsvTableState {
  docId: string | null;
  /** Null without a document the table can show. */
  parse: CsvParse | null;
  detected: Delimiter;
  delimiter: DelimiterChoice;
  headerRow: boolean;
  filter: string;
  sort: { column: number; direction: SortDirection } | null;
  statsColumn: number | null;
  editing: CellEdit | null;
  limit: number;
  /** Writable, not paged and not truncated. */
  editable: boolean;
  headers: string[];
  types: ColumnType[];
  /** Data rows (after the header row), before filtering. */
  total: number;
  /** Filtered and sorted. */
  rows: DisplayRow[];
  stats: ColumnStats | null;
  /** The screen-reader announcement of the last sort. */
  announcement: string;
}

const EMPTY: CsvTableState = {
  docId: null,
  parse: null,
  detected: ',',
  delimiter: 'auto',
  headerRow: true,
  filter: '',
  sort: null,
  statsColumn: null,
  editing: null,
  limit: ROW_PAGE,
  editable: false,
  headers: [],
  types: [],
  total: 0,
  rows: [],
  stats: null,
  announcement: '',
};

export class CsvTableModel {
  readonly state = new Observable<CsvTableState>(EMPTY);
  private readonly refresh = new AttachedRefresh(() => this.reparse(), REPARSE_DELAY_MS);

  constructor(private readonly app: App) {
    followActiveDocument(app, this.refresh);
  }

  private get locale(): string {
    return this.app.i18n.locale;
  }

  /** Called by the panel while it is shown; parses only then. */
  attach(): Disposable {
    return this.refresh.attach();
  }

  /** Parses the active document; a different document resets the limit, sort, statistics and editor. */
  reparse(): void {
    this.refresh.cancel();
    const doc = wholeActiveDocument(this.app);
    const current = this.state.get();
    if (!doc) {
      this.state.set({ ...EMPTY, delimiter: current.delimiter, headerRow: current.headerRow, filter: current.filter });
      return;
    }
    const text = doc.state.doc.toString();
    const detected = detectDelimiter(text);
    const parse = parseCsv(text, current.delimiter === 'auto' ? detected : current.delimiter);
    const fresh = doc.id !== current.docId;
    const editable = !doc.isReadOnly() && !parse.truncated;
    const reset = fresh
      ? { sort: null, statsColumn: null, editing: null, limit: ROW_PAGE, announcement: '' }
      : { editing: editable ? current.editing : null };
    this.update({ docId: doc.id, parse, detected, editable, ...reset });
  }

  /** Applies a change; headers, types, rows and statistics follow. */
  private update(change: Partial<CsvTableState>): void {
    const next = { ...this.state.get(), ...change };
    const parse = next.parse;
    if (!parse) {
      this.state.set(next);
      return;
    }
    // Each stage is computed again only when its inputs changed: opening a cell editor on a
    // sorted 50,000-row table must not sort it again.
    const table = this.tableOf(parse, next.headerRow);
    next.headers = table.headers;
    next.types = table.types;
    next.total = table.data.length;
    const sort = next.sort && next.sort.column < parse.columnCount ? next.sort : null;
    next.rows = this.rowsOf(table, next.filter, sort);
    const column = next.statsColumn !== null && next.statsColumn < parse.columnCount ? next.statsColumn : null;
    next.stats = column === null ? null : this.statsOf(next.rows, column);
    this.state.set(next);
  }

  private tableCache: (TableCache & { parse: CsvParse; headerRow: boolean }) | null = null;
  private rowsCache: {
    table: TableCache;
    filter: string;
    sort: CsvTableState['sort'];
    locale: string;
    rows: DisplayRow[];
  } | null = null;
  private statsCache: { rows: DisplayRow[]; column: number; stats: ColumnStats } | null = null;

  private tableOf(parse: CsvParse, headerRow: boolean): TableCache {
    const cached = this.tableCache;
    if (cached && cached.parse === parse && cached.headerRow === headerRow) return cached;
    const data = dataRows(parse.rows, headerRow);
    const table = {
      parse,
      headerRow,
      data,
      headers: headersOf(parse.rows, parse.columnCount, headerRow),
      types: columnTypes(data, parse.columnCount),
    };
    this.tableCache = table;
    return table;
  }

  private rowsOf(table: TableCache, filter: string, sort: CsvTableState['sort']): DisplayRow[] {
    const locale = this.locale;
    const cached = this.rowsCache;
    if (
      cached &&
      cached.table === table &&
      cached.filter === filter &&
      cached.locale === locale &&
      cached.sort?.column === sort?.column &&
      cached.sort?.direction === sort?.direction
    )
      return cached.rows;
    let rows = filterRows(table.data, filter, locale);
    if (sort) {
      const collator = this.app.i18n.collator(SORT_COLLATION);
      rows = sortRows(rows, sort.column, sort.direction, table.types[sort.column]!, collator);
    }
    this.rowsCache = { table, filter, sort, locale, rows };
    return rows;
  }

  private statsOf(rows: DisplayRow[], column: number): ColumnStats {
    const cached = this.statsCache;
    if (cached && cached.rows === rows && cached.column === column) return cached.stats;
    const stats = columnStats(rows, column);
    this.statsCache = { rows, column, stats };
    return stats;
  }

  effectiveDelimiter(): Delimiter {
    const { delimiter, detected } = this.state.get();
    return delimiter === 'auto' ? detected : delimiter;
  }

  setDelimiter(delimiter: DelimiterChoice): void {
    this.state.set({ ...this.state.get(), delimiter, editing: null });
    this.reparse();
  }

  setHeaderRow(headerRow: boolean): void {
    this.update({ headerRow, editing: null, limit: ROW_PAGE });
  }

  setFilter(filter: string): void {
    this.update({ filter, limit: ROW_PAGE });
  }

  /** A header click: ascending, again for the other direction; the column's statistics are shown. */
  sortBy(column: number): void {
    const { sort, headers } = this.state.get();
    const direction: SortDirection =
      sort?.column === column && sort.direction === 'ascending' ? 'descending' : 'ascending';
    this.update({ sort: { column, direction }, statsColumn: column });
    const count = this.state.get().rows.length;
    const announcement = this.app.t('csvtable:sorted', {
      column: headers[column],
      direction: this.app.t(`csvtable:${direction}`),
      count,
    });
    this.state.set({ ...this.state.get(), announcement });
  }

  showMore(): void {
    this.update({ limit: this.state.get().limit + ROW_PAGE });
  }

  startEdit(row: number, column: number): void {
    const { editable, parse } = this.state.get();
    if (!editable || !parse) return;
    this.update({ editing: { row, column, value: parse.rows[row]?.[column] ?? '' } });
  }

  changeEdit(value: string): void {
    const editing = this.state.get().editing;
    if (editing) this.state.set({ ...this.state.get(), editing: { ...editing, value } });
  }

  cancelEdit(): void {
    if (this.state.get().editing) this.update({ editing: null });
  }

  /** Writes the edited cell (the row padded up to its column) when its value changed. */
  commitEdit(): boolean {
    const editing = this.state.get().editing;
    if (!editing) return false;
    this.update({ editing: null });
    return this.write((rows) => {
      const row = rows[editing.row]?.cells;
      if (!row || (row[editing.column] ?? '') === editing.value) return false;
      while (row.length <= editing.column) row.push('');
      row[editing.column] = editing.value;
      return true;
    });
  }

  addRow(): boolean {
    const count = Math.max(1, this.state.get().parse?.columnCount ?? 0);
    return this.write((rows) => {
      rows.push({ cells: Array.from({ length: count }, () => ''), ending: '' });
      return true;
    });
  }

  deleteRow(sourceIndex: number): boolean {
    return this.write((rows) => {
      if (sourceIndex >= rows.length) return false;
      rows.splice(sourceIndex, 1);
      return true;
    });
  }

  /**
   * Rewrites the whole document from the changed rows as one edit, unless the text stays the same.
   * Each row keeps its own line ending; a new one ends like the row before it.
   */
  private write(change: (rows: SourceRow[]) => boolean): boolean {
    // A parse that waits for its delay would write back rows older than the text.
    if (this.refresh.pending) this.reparse();
    const { parse, editable, docId } = this.state.get();
    const doc = wholeActiveDocument(this.app);
    const view = this.app.docs.activeView();
    if (!parse || !editable || !doc || !view || doc.id !== docId || doc.isReadOnly()) return false;
    const rows = parse.rows.map((cells, i) => ({ cells: [...cells], ending: parse.endings[i] ?? '' }));
    if (!change(rows)) return false;
    const before = view.state.doc.toString();
    const text = writeCsv(
      rows.map((row) => row.cells),
      this.effectiveDelimiter(),
      before.endsWith('\n') || before.endsWith('\r'),
      rows.map((row) => row.ending),
    );
    if (text === before) return false;
    dispatchToolEdit(view, { changes: { from: 0, to: view.state.doc.length, insert: asText(text) } }, 'csvTable');
    this.reparse();
    return true;
  }

  async copyMarkdown(): Promise<boolean> {
    const { headers, rows } = this.state.get();
    return this.copy(markdownTable(headers, rows), 'copiedMarkdown');
  }

  async copyJson(): Promise<boolean> {
    const { headers, rows } = this.state.get();
    return this.copy(jsonArray(headers, rows), 'copiedJson');
  }

  private async copy(text: string, message: string): Promise<boolean> {
    if (!(await copyText(text))) {
      this.app.notifications.error(this.app.t('csvtable:copyFailed'));
      return false;
    }
    this.app.notifications.success(this.app.t(`csvtable:${message}`));
    return true;
  }
}
