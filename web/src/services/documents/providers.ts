// File providers: reading and writing of URI paths ("sftp://...") by scheme.
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import type { FileStat, OpenedFile, OpenOptions, SaveOutcome, SaveTarget } from './deps';
import type { Document } from './document';
import { uriScheme } from './paths';

/** A failure as the user reads it: a sentence, and what more there is to know on lines below. */
export interface FileErrorText {
  message: string;
  detail?: string;
}

export interface FileProvider {
  stat(path: string): Promise<FileStat | null>;
  read(path: string, options: OpenOptions): Promise<OpenedFile>;
  /** Null when the user declined the save: it is not done, and no error is shown. */
  write(path: string, text: string, target: SaveTarget, document?: Document): Promise<SaveOutcome | null>;
  /**
   * The failure's text; null when there is nothing more to tell (the user cancelled, or was told
   * already); undefined leaves it to the document manager.
   */
  describeError?(error: unknown): FileErrorText | null | undefined;
}

export class FileProviderRegistry {
  private readonly byScheme = new Map<string, FileProvider>();
  /** Providers that take a scheme until its own registers: a declared feature's, its code not loaded. */
  private readonly standIns = new Map<string, { provider: FileProvider; wanted: () => boolean }>();
  private readonly changed = new Emitter<void>();
  /** A provider came or went. */
  readonly onDidChange = this.changed.event;

  register(schemes: string | readonly string[], provider: FileProvider): Disposable {
    const list = (typeof schemes === 'string' ? [schemes] : [...schemes]).map((s) => s.toLowerCase());
    for (const scheme of list) {
      if (this.byScheme.has(scheme)) throw new Error(`file provider already registered: ${scheme}`);
    }
    for (const scheme of list) this.byScheme.set(scheme, provider);
    this.changed.fire();
    return toDisposable(() => {
      for (const scheme of list) if (this.byScheme.get(scheme) === provider) this.byScheme.delete(scheme);
      this.changed.fire();
    });
  }

  /**
   * Takes `scheme` for a provider that is on its way, while `wanted` holds; a provider registered
   * for the scheme comes first.
   */
  standIn(scheme: string, provider: FileProvider, wanted: () => boolean = () => true): Disposable {
    const key = scheme.toLowerCase();
    if (this.standIns.has(key)) throw new Error(`file provider stand-in already registered: ${key}`);
    const entry = { provider, wanted };
    this.standIns.set(key, entry);
    this.changed.fire();
    return toDisposable(() => {
      if (this.standIns.get(key) === entry) this.standIns.delete(key);
      this.changed.fire();
    });
  }

  /** The provider of a URI path; undefined for local paths and unknown schemes. */
  for(path: string): FileProvider | undefined {
    const scheme = uriScheme(path);
    if (scheme === null) return undefined;
    const standIn = this.standIns.get(scheme);
    return this.byScheme.get(scheme) ?? (standIn?.wanted() ? standIn.provider : undefined);
  }

  /** The provider registered for the scheme of `path`, stand-ins left out. */
  registered(path: string): FileProvider | undefined {
    const scheme = uriScheme(path);
    return scheme === null ? undefined : this.byScheme.get(scheme);
  }
}
