// The Column Editor's stored fields and their defaults, registered at boot without the dialog.
import type { Leading, NumberFormat } from './insert';

/** The dialog's fields, as stored in `column.editor`. */
export interface ColumnEditorFields {
  mode: 'text' | 'number';
  text: string;
  initial: string;
  increment: string;
  repeat: string;
  leading: Leading;
  format: NumberFormat;
  uppercase: boolean;
}

export const DEFAULT_COLUMN_EDITOR: ColumnEditorFields = {
  mode: 'text',
  text: '',
  initial: '1',
  increment: '1',
  repeat: '1',
  leading: 'none',
  format: 'dec',
  uppercase: true,
};
