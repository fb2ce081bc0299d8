// The saved Run commands and the Run menu's presets, for importers that add commands (the
// Notepad++ settings import). The run feature provides it.
import { serviceKey } from '../extension-points';

/** The variables of the Run dialog, as Notepad++ names them: "$(FULL_CURRENT_PATH)"... */
export const RUN_VARIABLES = [
  'FULL_CURRENT_PATH',
  'CURRENT_DIRECTORY',
  'FILE_NAME',
  'NAME_PART',
  'EXT_PART',
  'CURRENT_WORD',
  'CURRENT_LINE',
  'CURRENT_COLUMN',
  'CURRENT_LINESTR',
  'NPP_DIRECTORY',
  'NPP_FULL_FILE_PATH',
] as const;

export interface RunCommandEntry {
  name: string;
  command: string;
  shortcut?: string;
  capture?: true;
}

/** A preset of the Run menu: `key` names it independently of the UI language ("firefox", "chrome"…). */
export interface RunCommandPreset {
  key: string;
  name: string;
  command: string;
  shortcut?: string;
}

export interface RunCommandsService {
  list(): readonly RunCommandEntry[];
  get(name: string): RunCommandEntry | undefined;
  /** Adds the command, or replaces the one of the same name; rejects when the file cannot be written. */
  save(entry: RunCommandEntry): Promise<void>;
  /** The presets a fresh configuration gets on the system ("macos", "windows" or another). */
  presets(system: string): RunCommandPreset[];
}

export const RUN_COMMANDS = serviceKey<RunCommandsService>('run.commands');
