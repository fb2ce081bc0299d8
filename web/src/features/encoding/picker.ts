// The encoding picker: the five variants, then the catalogue by menu group, filtered as typed.
// Loaded when a picker command first runs.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { ListPicker, type PickerRow } from '../../services/ui/react/ListPicker';
import { groupedCatalogue } from '../../services/documents/encoding-labels';
import { VARIANTS, type Choice } from './choices';
import { legacyEncoding } from './current';

/** The picker's rows: the five variants, then the catalogue by menu group. */
export function encodingRows(app: App, doc: Document, query: string): PickerRow<Choice>[] {
  const ansi = legacyEncoding(app);
  const ansiLabel = app.encodings.find((e) => e.id === ansi)?.label ?? ansi;
  const unicodeGroup = app.t('encoding:groups.unicodeAnsi');
  const rows: PickerRow<Choice>[] = VARIANTS.map((v) => {
    const encoding = v.id === 'ansi' ? ansi : v.encoding;
    return {
      key: v.id,
      label: v.id === 'ansi' ? `ANSI (${ansiLabel})` : v.label,
      group: unicodeGroup,
      value: { encoding: v.encoding, bom: v.bom },
      current: doc.meta.encoding === encoding && doc.meta.bom === v.bom,
    };
  });
  for (const { group, encodings } of groupedCatalogue(app.encodings)) {
    const name = app.t(`encoding:groups.${group}`);
    for (const e of encodings) {
      rows.push({
        key: `${group}:${e.id}`,
        label: e.label,
        group: name,
        value: { encoding: e.id },
        current: doc.meta.encoding === e.id && e.id !== ansi,
      });
    }
  }
  const q = query.trim().toLocaleLowerCase(app.i18n.locale);
  if (q === '') return rows;
  const lower = (s: string) => s.toLocaleLowerCase(app.i18n.locale);
  return rows.filter((r) => lower(r.label).includes(q) || lower(r.group ?? '').includes(q));
}

export async function pickEncoding(app: App, title: string): Promise<Choice | null> {
  const doc = app.docs.active();
  if (!doc) return null;
  const options = {
    title,
    className: 'vl-encoding-picker',
    listClassName: 'vl-encoding-list',
    placeholder: app.t('encoding:picker.filter'),
    empty: app.t('encoding:picker.empty'),
    filter: (query: string) => encodingRows(app, doc, query),
  };
  const chosen = await app.dialogs.show<Choice | null>(
    (close) => createElement(ListPicker<Choice>, { options, close }),
    null,
  );
  if (chosen === null || app.docs.active() !== doc) return null;
  return chosen;
}
