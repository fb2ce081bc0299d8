// The user-defined languages as importers see them: reading definitions from Notepad++ XML and
// adding or replacing them. The udl feature provides it.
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
}

export const UDL_STORE = serviceKey<UdlStore>('udl.store');
