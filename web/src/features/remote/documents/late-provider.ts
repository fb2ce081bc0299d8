// The site addresses' file provider from the moment Remote Files starts: its calls wait for the
// feature's code, which arrives a moment later, so that a remote document opened or restored
// at start-up finds its provider as a local file finds the disk.
import type { Disposable } from '../../../base/events';
import { toDisposable } from '../../../base/events';
import type { FileProvider } from '../../../services/documents/providers';

export const REMOTE_SCHEMES = ['sftp', 'ftp', 'ftps'] as const;

export class LateFileProvider implements FileProvider {
  private provider: FileProvider | null = null;
  private arrived!: (provider: FileProvider) => void;
  private failed!: (error: unknown) => void;
  private ready: Promise<FileProvider> = this.waiting();

  private waiting(): Promise<FileProvider> {
    const ready = new Promise<FileProvider>((resolve, reject) => {
      this.arrived = resolve;
      this.failed = reject;
    });
    // A failure is told to the calls that wait, not left unhandled.
    ready.catch(() => undefined);
    return ready;
  }

  /** The feature's own provider takes the calls, those waiting included, until disposed. */
  attach(provider: FileProvider): Disposable {
    this.provider = provider;
    this.arrived(provider);
    return toDisposable(() => {
      if (this.provider !== provider) return;
      this.provider = null;
      this.ready = this.waiting();
    });
  }

  /** The feature's code could not load: the calls fail with its error. */
  fail(error: unknown): void {
    this.failed(error);
  }

  stat: FileProvider['stat'] = async (path) => (await this.ready).stat(path);
  read: FileProvider['read'] = async (path, options) => (await this.ready).read(path, options);
  write: FileProvider['write'] = async (path, text, target, document) =>
    (await this.ready).write(path, text, target, document);
  describeError: NonNullable<FileProvider['describeError']> = (error) => this.provider?.describeError?.(error);
}
