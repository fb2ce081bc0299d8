// The saved macros, for importers that add macros (the Notepad++ settings import). The macros
// feature's code provides it; it is declared, so `App.whenService` waits for that code.
import { serviceKey } from '../extension-points';

export type SavedMacroStep = { type: 'text'; text: string } | { type: 'command'; id: string; args?: unknown };

export interface SavedMacro {
  name: string;
  shortcut?: string;
  steps: SavedMacroStep[];
}

export interface MacrosService {
  list(): readonly SavedMacro[];
  /** Creates the macro, or replaces the one of the same name; rejects when the file cannot be written. */
  save(macro: SavedMacro): Promise<void>;
}

export const MACROS_SERVICE = serviceKey<MacrosService>('macros.service');
