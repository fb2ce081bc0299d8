// The document schemes of a declared feature ("onFileSystem:<scheme>"): until its code registers
// the scheme's provider, a stand-in takes the scheme. A document of it opened or restored before
// then loads the feature's code, and its calls go on to the provider the code registered, as if
// that had been there from the first frame.
import type { Disposable } from '../../base/events';
import { BackendError } from '../../backend/errors';
import type { App } from '../app';
import type { FileProvider } from '../documents/providers';

export interface FileSystemFeature {
  /** Loads the feature's code; rejects when it did not come. */
  arrive(): Promise<void>;
  /** False while the feature is switched off: the scheme is then unknown, as without it. */
  wanted(): boolean;
}

/** Stands in for the provider of `scheme` until the feature's code has registered its own. */
export function fileSystemStandIn(app: App, scheme: string, feature: FileSystemFeature): Disposable {
  const { providers } = app.docs;
  const provider = async (path: string): Promise<FileProvider> => {
    await feature.arrive();
    const own = providers.registered(path);
    if (!own) throw new BackendError('notFound', `no file provider for ${scheme}://`, path);
    return own;
  };
  const standIn: FileProvider = {
    stat: async (path) => (await provider(path)).stat(path),
    read: async (path, options) => (await provider(path)).read(path, options),
    write: async (path, text, target, document) => (await provider(path)).write(path, text, target, document),
  };
  return providers.standIn(scheme, standIn, () => feature.wanted());
}
