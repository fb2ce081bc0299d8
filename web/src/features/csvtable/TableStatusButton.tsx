// The status-bar button "Table", shown while the active document is CSV or TSV.
import type { App } from '../../services/app';
import { ActiveDocumentStatusButton } from '../../services/ui/react/ActiveDocumentStatusButton';

export function isDelimitedDocument(languageId: string | null | undefined, name: string | null | undefined): boolean {
  const id = (languageId ?? '').toLowerCase();
  const file = (name ?? '').toLowerCase();
  return id === 'csv' || id === 'tsv' || file.endsWith('.csv') || file.endsWith('.tsv');
}

export function TableStatusButton({ app }: { app: App }) {
  return (
    <ActiveDocumentStatusButton
      app={app}
      offers={isDelimitedDocument}
      command="tools.csvTable"
      className="vl-csvtable-status-button"
      label={app.t('csvtable:status')}
      title={app.t('csvtable:title')}
    />
  );
}
