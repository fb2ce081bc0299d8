// The pane of a document whose text is not read yet: what it waits for, or why it could not be
// read, with the button that tries again.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { useObservable } from '../../services/ui/react/hooks';
import './pending.css';

export function PendingFileView({ app, doc, retry }: { app: App; doc: Document; retry: () => void }) {
  const { docs, t } = app;
  // The tab's state follows the read: waiting, reading, failed.
  useObservable(docs.state);
  const pending = doc.pending;
  if (!pending || doc.path === null) return null;
  const name = docs.title(doc);
  if (pending.state !== 'failed') {
    return (
      <div className="vl-pending-file" role="status">
        <div className="vl-pending-message">{t('session:pending.opening', { name })}</div>
        <div className="vl-pending-path">{doc.path}</div>
      </div>
    );
  }
  const why = docs.describeFileError(pending.error, doc.path);
  return (
    <div className="vl-pending-file" role="alert">
      <div className="vl-pending-message">{t('session:pending.failed', { name })}</div>
      {why ? <div className="vl-pending-why">{why.message}</div> : null}
      <div className="vl-pending-path">{why?.detail ?? doc.path}</div>
      <div>
        <button type="button" className="vl-btn vl-btn-primary" onClick={retry}>
          {t('session:pending.retry')}
        </button>
      </div>
    </div>
  );
}
