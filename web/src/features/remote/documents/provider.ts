// Remote files as documents: the file provider of the site addresses ("sftp://user@host/path"),
// which connects the named site on demand and guards a save against changes on the server.
import type { FileStat, OpenedFile, OpenOptions, SaveOutcome, SaveTarget } from '../../../backend/domains/documents';
import { BackendError } from '../../../backend/errors';
import type { Disposable } from '../../../base/events';
import type { LateFileProvider } from './late-provider';
import type { Document } from '../../../services/documents/document';
import type { FileErrorText, FileProvider } from '../../../services/documents/providers';
import { parentRemotePath, parseRemoteUri, remoteBaseName } from '../address';
import { remoteErrorParts } from '../errors';
import type { RemoteService } from '../service';
import { conflictState, resolveRemoteUri, type RemoteTarget } from './resolve';
import { openServerCopy } from './server-copy';

const NO_SITE = 'noSite:';
/** The connect failed and told the user why: the document's failure adds nothing to that. */
const CONNECT_REPORTED = 'notConnected: the connect failed';

/** The name of a file in messages: the last segment of the address's path, or of the raw text. */
function nameOf(address: string | undefined): string {
  if (!address) return '';
  const uri = parseRemoteUri(address);
  if (uri) return remoteBaseName(uri.path);
  return address.slice(address.lastIndexOf('/') + 1);
}

/** Runs a remote operation; its failure leaves with the address as its path. */
async function onAddress<T>(address: string, body: () => Promise<T>): Promise<T> {
  try {
    return await body();
  } catch (error) {
    const err = BackendError.from(error);
    throw new BackendError(err.code, err.message, address);
  }
}

export class RemoteFileProvider implements FileProvider {
  constructor(private readonly service: RemoteService) {}

  /** The first step of an open: it shows as the open does while it waits. */
  stat(address: string): Promise<FileStat | null> {
    return onAddress(address, async () => {
      const { site, path } = await this.target(address);
      return this.service.whileBusy('open', remoteBaseName(path), () => this.service.remote.remoteStat(site.id, path));
    });
  }

  read(address: string, options: OpenOptions): Promise<OpenedFile> {
    return onAddress(address, async () => {
      const { site, path } = await this.target(address);
      const opened = await this.service.whileBusy('open', remoteBaseName(path), (signal) =>
        this.service.remote.remoteReadText(site.id, path, options, { signal }),
      );
      return { ...opened, path: address };
    });
  }

  /** Null when the user declined to replace the server's changed or deleted file. */
  write(address: string, text: string, target: SaveTarget, doc?: Document): Promise<SaveOutcome | null> {
    return onAddress(address, async () => {
      const { site, path } = await this.target(address);
      // The document's disk status is of its own file: a save under another name has nothing to
      // compare it with, and the save dialog asked about replacing what is there.
      if (doc?.path === address && !(await this.mayOverwrite(doc, site.id, path, address))) return null;
      const outcome = await this.service.whileBusy('save', remoteBaseName(path), (signal) =>
        this.service.remote.remoteWriteText(site.id, path, text, target, { signal }),
      );
      const folder = parentRemotePath(path);
      if (outcome.kind === 'saved' && folder !== null) {
        try {
          await this.service.treeHooks?.refreshDir(site.id, folder);
        } catch {
          // The file is saved; a stale listing is no reason to say otherwise.
        }
      }
      return outcome;
    });
  }

  /**
   * Null for a cancel by the user, and for a connect that failed and said why already (the
   * changed server identity, the server's refusal).
   */
  describeError(error: unknown): FileErrorText | null {
    const { path, message, code } = BackendError.from(error);
    const { t } = this.service.app;
    if (message.startsWith(NO_SITE)) return { message: t('remote:error.noSite', { url: path ?? '' }) };
    if (message === CONNECT_REPORTED) return null;
    if (code === 'cancelled' && !message.includes(':')) return null;
    return remoteErrorParts(t, error, nameOf(path));
  }

  /** The site an address names, connected (with the connect flow's questions when it is not yet). */
  private async target(address: string): Promise<RemoteTarget> {
    const { service } = this;
    await service.store.load();
    const found = resolveRemoteUri(service.store.sites.get(), address, (id) => service.isConnected(id));
    if (!found) throw new BackendError('notFound', `${NO_SITE} no site of the Site Manager matches`, address);
    if (service.isConnected(found.site.id)) return found;
    const result = await service.connectResult(found.site.id);
    if (result === 'reported') throw new BackendError('cancelled', CONNECT_REPORTED, address);
    if (result !== 'connected') throw new BackendError('cancelled', 'notConnected: not connected', address);
    return found;
  }

  /** Whether the save may go ahead, asking the user when the server's file moved on. */
  private async mayOverwrite(doc: Document, siteId: string, path: string, address: string): Promise<boolean> {
    const current = await this.service.whileBusy('save', remoteBaseName(path), () =>
      this.service.remote.remoteStat(siteId, path),
    );
    const state = conflictState(doc.diskStat, current);
    if (state === 'none') return true;
    const { t, dialogs } = this.service.app;
    const name = remoteBaseName(path);
    if (state === 'deleted') {
      // Deleted here (through the panel): the user knows, and saving puts it back.
      if (doc.diskState === 'missing') return true;
      const answer = await dialogs.message({
        kind: 'warning',
        title: t('remote:conflict.title'),
        message: t('remote:conflict.deleted', { name }),
        detail: address,
        buttons: [
          { id: 'save', label: t('common:actions.save'), primary: true },
          { id: 'cancel', label: t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      return answer === 'save';
    }
    const answer = await dialogs.message({
      kind: 'warning',
      title: t('remote:conflict.title'),
      message: t('remote:conflict.changed', { name }),
      detail: address,
      buttons: [
        { id: 'overwrite', label: t('remote:conflict.overwrite'), danger: true },
        { id: 'compare', label: t('remote:conflict.compare') },
        { id: 'cancel', label: t('common:actions.cancel'), primary: true },
      ],
      cancelId: 'cancel',
    });
    if (answer === 'compare') await openServerCopy(this.service, doc, siteId, path);
    return answer === 'overwrite';
  }
}

/** Makes the provider the one behind the site addresses; disposing withdraws it. */
export function registerRemoteDocuments(service: RemoteService, files: LateFileProvider): Disposable {
  return files.attach(new RemoteFileProvider(service));
}
