// The status-bar button "Table", shown while the active document is CSV or TSV.
import { useEffect, useState } from 'react';
import type { App } from '../../services/app';

export function isDelimitedDocument(languageId: string | null | undefined, name: string | null | undefined): boolean {
  const id = (languageId ?? '').toLowerCase();
  const file = (name ?? '').toLowerCase();
  return id === 'csv' || id === 'tsv' || file.endsWith('.csv') || file.endsWith('.tsv');
}

export function TableStatusButton({ app }: { app: App }) {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((n) => n + 1);
    const subscriptions = [
      app.docs.onDidChangeActive(bump),
      app.docs.onDidChangeMeta(bump),
      app.docs.onDidRename(bump),
    ];
    return () => subscriptions.forEach((s) => s.dispose());
  }, [app]);
  const doc = app.docs.active();
  if (!doc || doc.paged || doc.largeFile?.mode === 'paged') return null;
  if (!isDelimitedDocument(doc.meta.languageId, doc.path ?? app.docs.title(doc))) return null;
  return (
    <button
      type="button"
      className="vl-csvtable-status-button"
      title={app.t('csvtable:title')}
      onClick={() => void app.commands.execute('tools.csvTable', undefined, 'toolbar')}
    >
      {app.t('csvtable:status')}
    </button>
  );
}
