// The server's copy of a remote document, opened read-only beside it and compared with it.
import type { Document } from '../../../services/documents/document';
import { remoteBaseName } from '../address';
import type { RemoteService } from '../service';

const COMPARE = 'compare.compare';

export async function openServerCopy(service: RemoteService, doc: Document, siteId: string, path: string) {
  const { app } = service;
  const { docs } = app;
  const name = remoteBaseName(path);
  let text: string;
  try {
    ({ text } = await service.remote.remoteReadText(siteId, path, docs.openOptions(doc.meta.encoding)));
  } catch (error) {
    service.notifyError(error, name);
    return;
  }
  if (!docs.isOpen(doc)) return;
  const pane = docs.tabPane(doc) ?? 'main';
  const copy = docs.createDocument({
    untitledName: app.t('remote:conflict.serverCopy', { name }),
    text,
    meta: {
      encoding: doc.meta.encoding,
      bom: doc.meta.bom,
      eol: doc.meta.eol,
      languageId: doc.meta.languageId,
      languageOverride: true,
      readOnly: true,
    },
  });
  docs.batch(() => {
    docs.activate(doc, pane, false);
    docs.add(copy, pane === 'main' ? 'sub' : 'main', false);
    docs.activate(copy, docs.tabPane(copy), false);
  });
  // The compare feature may be switched off; the copy stays open beside the document either way.
  if (app.commands.has(COMPARE)) await app.commands.execute(COMPARE);
}
