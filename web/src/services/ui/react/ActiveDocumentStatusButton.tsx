// A status-bar button offered while the active document is of a kind a tool panel reads.
import type { App } from '../../app';
import { wholeActiveDocument } from '../../documents/attached-refresh';
import { useEventCount } from './hooks';

export interface ActiveDocumentStatusButtonProps {
  app: App;
  /** Whether the button is offered for a document with this language id and name. */
  offers: (languageId: string | null | undefined, name: string) => boolean;
  command: string;
  className: string;
  label: string;
  title: string;
}

export function ActiveDocumentStatusButton({
  app,
  offers,
  command,
  className,
  label,
  title,
}: ActiveDocumentStatusButtonProps) {
  useEventCount(app.docs.onDidChangeActive);
  useEventCount(app.docs.onDidChangeMeta);
  useEventCount(app.docs.onDidRename);
  const doc = wholeActiveDocument(app);
  if (!doc || !offers(doc.meta.languageId, doc.path ?? app.docs.title(doc))) return null;
  return (
    <button
      type="button"
      className={className}
      title={title}
      onClick={() => void app.commands.execute(command, undefined, 'toolbar')}
    >
      {label}
    </button>
  );
}
