// What the hover tooltip says about a HEX record field or a CSV column.
import type { EditorView, Tooltip } from '@codemirror/view';
import { columnAt, csvHeaderLine, csvStateAtLine, detectDelimiter, fieldValue, splitFields } from './modes/csv';
import { HEX_READERS, type HexField, type HexFormat, type HexRecord } from './modes/hex-records';
import { CSV_DELIMITER_DATA, HEX_FORMAT_DATA } from './modes/record-data';
import './explain.css';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** Lines longer than this are not explained. */
export const TIP_MAX_LINE = 4096;

export interface Explanation {
  from: number;
  to: number;
  title: string;
  detail?: string;
  /** The verdict of a detail that checks something. */
  ok?: boolean;
}

/** "0x" and upper-case digits, padded to `width`. */
export const hexValue = (value: number, width: number) => `0x${value.toString(16).toUpperCase().padStart(width, '0')}`;

const DATA_TYPES: Record<HexFormat, ReadonlySet<number>> = {
  intel: new Set([0]),
  srec: new Set([0, 1, 2, 3]),
  tek: new Set([6]),
};

function recordTitle(text: string, record: HexRecord, t: Translate): string {
  const typeField = record.fields.find((f) => f.kind === 'type');
  if (record.type === null || !typeField) return t('langs:tip.incomplete');
  if (!record.typeValid) return t('langs:tip.unknownType', { type: text.slice(typeField.from, typeField.to) });
  const name = t(`langs:${record.format}.${record.type}`);
  if (record.checksum === null) return t('langs:tip.incomplete');
  if (record.dataLength > 0 && DATA_TYPES[record.format].has(record.type)) {
    const addressField = record.fields.find((f) => f.kind === 'address');
    const width = Math.max(4, addressField ? addressField.to - addressField.from : 0);
    return t('langs:tip.withData', {
      type: name,
      count: record.dataLength,
      address: hexValue(record.address ?? 0, width),
    });
  }
  return name;
}

/** The detail of one field and, where it checks something, its verdict. */
function fieldDetail(
  text: string,
  record: HexRecord,
  field: HexField,
  t: Translate,
): Pick<Explanation, 'detail' | 'ok'> {
  const raw = text.slice(field.from, field.to);
  const width = field.to - field.from;
  const value = () => hexValue(parseInt(raw, 16), width);
  switch (field.kind) {
    case 'start':
      return { detail: t('langs:tip.startCode', { value: raw }) };
    case 'address':
      return { detail: t('langs:tip.address', { value: value() }) };
    case 'length':
      return { detail: t('langs:tip.addressLength', { count: parseInt(raw, 16) || 16 }) };
    case 'type':
      return record.typeValid
        ? { detail: t('langs:tip.recordType', { value: value() }) }
        : { detail: t('langs:tip.unknownType', { type: raw }), ok: false };
    case 'data':
    case 'dataOdd': {
      if (record.format === 'tek' && record.type === 3) return {};
      const index = record.fields.filter(
        (f) => (f.kind === 'data' || f.kind === 'dataOdd') && f.from < field.from,
      ).length;
      return { detail: t('langs:tip.dataByte', { index: index + 1, value: value() }) };
    }
    case 'count': {
      const count = record.count ?? 0;
      if (!field.bad) return { detail: t('langs:tip.byteCount', { value: value(), decimal: count }), ok: true };
      if (record.expectedCount === null)
        return { detail: t('langs:tip.byteCount', { value: value(), decimal: count }), ok: false };
      return {
        detail: t('langs:tip.wrongCount', { value: value(), expected: hexValue(record.expectedCount, width) }),
        ok: false,
      };
    }
    case 'checksum':
      return field.bad
        ? {
            detail: t('langs:tip.wrongChecksum', {
              value: value(),
              expected: hexValue(record.expectedChecksum ?? 0, width),
            }),
            ok: false,
          }
        : { detail: t('langs:tip.checksum', { value: value() }), ok: true };
    case 'stray':
      return { detail: t('langs:tip.stray'), ok: false };
  }
}

/**
 * The field of a HEX line under `offset` (a line offset; `side` -1 means the pointer is on the
 * character before it), or null between fields.
 */
export function explainHexLine(
  text: string,
  format: HexFormat,
  offset: number,
  side: -1 | 1,
  t: Translate,
): Explanation | null {
  if (text.length > TIP_MAX_LINE) return null;
  const record = HEX_READERS[format](text);
  const at = side < 0 ? offset - 1 : offset;
  const field = record.fields.find((f) => f.from <= at && at < f.to);
  if (!field) return null;
  return {
    from: field.from,
    to: field.to,
    title: recordTitle(text, record, t),
    ...fieldDetail(text, record, field, t),
  };
}

/** The column of a CSV or TSV line under `offset`, with the header's field of that column below the header. */
export function explainCsvLine(
  doc: EditorView['state']['doc'],
  lineNumber: number,
  offset: number,
  side: -1 | 1,
  setDelimiter: string,
  t: Translate,
): Explanation | null {
  const line = doc.line(lineNumber);
  if (line.length === 0 || line.length > TIP_MAX_LINE) return null;
  const header = csvHeaderLine(doc);
  const headerText = header === null ? '' : doc.line(header).text;
  const delimiter = setDelimiter !== '' ? setDelimiter : detectDelimiter(headerText);
  const state = csvStateAtLine(doc, lineNumber, delimiter);
  const at = Math.max(0, Math.min(side < 0 ? offset - 1 : offset, line.length - 1));
  const column = columnAt(line.text, at, state);
  const explanation: Explanation = { from: at, to: at + 1, title: t('langs:tip.column', { column: column + 1 }) };
  if (header !== null && header < lineNumber && headerText.length <= TIP_MAX_LINE) {
    const field = splitFields(headerText, csvStateAtLine(doc, header, delimiter)).find(
      (f) => !f.separator && f.column === column,
    );
    const name = field ? fieldValue(headerText, field) : '';
    if (name !== '') explanation.detail = name;
  }
  return explanation;
}

function tooltipBox(explanation: Explanation): HTMLElement {
  const dom = document.createElement('div');
  dom.className = 'vl-langs-tip';
  const title = dom.appendChild(document.createElement('div'));
  title.className = 'vl-langs-tip-title';
  title.textContent = explanation.title;
  if (explanation.detail !== undefined) {
    const detail = dom.appendChild(document.createElement('div'));
    detail.className = 'vl-langs-tip-detail';
    detail.textContent = explanation.detail;
    if (explanation.ok !== undefined) detail.dataset['ok'] = String(explanation.ok);
  }
  return dom;
}

/** The explainer of the record and table languages for the hover tooltip. */
export function recordExplainer(t: Translate) {
  return (view: EditorView, pos: number, side: -1 | 1): Tooltip | null => {
    const line = view.state.doc.lineAt(pos);
    const [format] = view.state.languageDataAt<HexFormat>(HEX_FORMAT_DATA, pos);
    let explanation: Explanation | null;
    if (format !== undefined) {
      explanation = explainHexLine(line.text, format, pos - line.from, side, t);
    } else {
      const [delimiter] = view.state.languageDataAt<string>(CSV_DELIMITER_DATA, pos);
      if (delimiter === undefined) return null;
      explanation = explainCsvLine(view.state.doc, line.number, pos - line.from, side, delimiter, t);
    }
    if (!explanation) return null;
    const box = tooltipBox(explanation);
    return {
      pos: line.from + explanation.from,
      end: line.from + explanation.to,
      above: true,
      create: () => ({ dom: box }),
    };
  };
}
