// The Notepad++ conversions of shortcuts, macros and Run commands, bound to the App: each takes
// the parts of "shortcuts.xml", the options and the category's report lists. The nppimport
// feature provides it.
import { serviceKey } from '../extension-points';

export interface NppConversions {
  importShortcuts(input: unknown, options: { system: string; keepCtrl?: boolean }, lists: unknown): Promise<void>;
  importMacros(input: unknown, options: { system: string; keepCtrl?: boolean }, lists: unknown): Promise<void>;
  importRunCommands(input: unknown, options: { system: string; keepCtrl?: boolean }, lists: unknown): Promise<void>;
}

export const NPP_CONVERSIONS = serviceKey<NppConversions>('nppimport.conversions');
