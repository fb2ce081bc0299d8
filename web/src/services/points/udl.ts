// The user-defined languages as importers and plugins see them: reading definitions from
// Notepad++ XML, adding or replacing stored ones, and contributing ones that are not stored. The
// udl feature provides it.
import type { Disposable } from '../../base/events';
import { serviceKey } from '../extension-points';

export interface UdlDefinitionLike {
  name: string;
}

export interface UdlStore {
  /** The definitions of a Notepad++ user-defined-language file, or the XML error. */
  read(text: string, defaultName: string): Promise<{ definitions: UdlDefinitionLike[]; error?: string }>;
  /** The registered name equal to the text ignoring case. */
  find(name: string): string | undefined;
  /** Updates the definition of the same name ignoring case, else adds it. */
  replace(definition: UdlDefinitionLike): UdlDefinitionLike | undefined;
  /** Writes pending changes now. */
  flush(): Promise<void>;
  /** The editor language id of a definition. */
  languageId(definition: UdlDefinitionLike): string;
  /**
   * Registers a definition as an editor language without storing it (a plugin's); the returned
   * handle removes the language and its styles.
   */
  contribute(definition: UdlDefinitionLike): Disposable;
}

export const UDL_STORE = serviceKey<UdlStore>('udl.store');
