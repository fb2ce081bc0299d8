// What the Notepad++ settings import hands to the shortcut, macro and Run-command conversion,
// and the report lines it gets back.

/** A Notepad++ key: modifiers and a Windows virtual-key code (0: no key). */
export interface NppKey {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  key: number;
}

export interface NppAction {
  type: number;
  message: number;
  wParam: number;
  lParam: number;
  sParam: string;
}

/** The parts of "shortcuts.xml". */
export interface NppShortcutsInput {
  internal: Array<NppKey & { id: number }>;
  scintilla: Array<{ sciId: number; menuCmdId: number; keys: NppKey[] }>;
  macros: Array<{ name: string; keys: NppKey; actions: NppAction[] }>;
  commands: Array<{ name: string; keys: NppKey; command: string }>;
  pluginCommands: number;
}

export interface NppImportOptions {
  /** "macos", "windows", or another system. */
  system: string;
  /** Ctrl stays Control instead of becoming Command; honoured on macOS only. */
  keepCtrl?: boolean;
}

export interface ReportLine {
  text: string;
  detail: string;
}

export interface ReportLists {
  imported: ReportLine[];
  skipped: ReportLine[];
  unsupported: ReportLine[];
}
