// The front end's only way to the back end and to the host window. Each domain declares its
// records, methods and event payloads in `domains/`; `Backend` is all of them together, and
// the desktop and in-memory back ends implement each domain once, in a file of its own.
import type { ClipboardBackend } from './domains/clipboard';
import type { CompareBackend } from './domains/compare';
import type { ConfigBackend } from './domains/config';
import type { DocumentsBackend } from './domains/documents';
import type { FilesBackend } from './domains/files';
import type { GitBackend } from './domains/git';
import type { HexBackend } from './domains/hex';
import type { HttpBackend } from './domains/http';
import type { LargeFilesBackend } from './domains/largefiles';
import type { LogsBackend } from './domains/logs';
import type { PluginsBackend } from './domains/plugins';
import type { PreviewsBackend } from './domains/previews';
import type { ProcessesBackend } from './domains/processes';
import type { RemoteBackend } from './domains/remote';
import type { SearchBackend } from './domains/search';
import type { TerminalBackend } from './domains/terminal';
import type { WatchBackend } from './domains/watch';
import type { WindowBackend } from './domains/window';

export type * from './domains/clipboard';
export type * from './domains/common';
export type * from './json';
export type * from './domains/compare';
export type * from './domains/config';
export type * from './domains/documents';
export type * from './domains/files';
export type * from './domains/git';
export type * from './domains/hex';
export type * from './domains/http';
export type * from './domains/largefiles';
export type * from './domains/logs';
export type * from './domains/plugins';
export type * from './domains/previews';
export type * from './domains/processes';
export type * from './domains/remote';
export type * from './domains/search';
export type * from './domains/terminal';
export type * from './domains/watch';
export type * from './domains/window';

export interface Backend
  extends
    WindowBackend,
    ConfigBackend,
    DocumentsBackend,
    ClipboardBackend,
    FilesBackend,
    WatchBackend,
    SearchBackend,
    LargeFilesBackend,
    HexBackend,
    ProcessesBackend,
    TerminalBackend,
    HttpBackend,
    GitBackend,
    LogsBackend,
    CompareBackend,
    PreviewsBackend,
    RemoteBackend,
    PluginsBackend {}

/**
 * Each domain as its own interface. `Backend` merges them, so two domains declaring one method
 * name would silently share it: `SharedMethodNames` must stay `never` for this file to compile.
 */
interface BackendDomains {
  window: WindowBackend;
  config: ConfigBackend;
  documents: DocumentsBackend;
  clipboard: ClipboardBackend;
  files: FilesBackend;
  watch: WatchBackend;
  search: SearchBackend;
  largefiles: LargeFilesBackend;
  hex: HexBackend;
  processes: ProcessesBackend;
  terminal: TerminalBackend;
  http: HttpBackend;
  git: GitBackend;
  logs: LogsBackend;
  compare: CompareBackend;
  previews: PreviewsBackend;
  remote: RemoteBackend;
  plugins: PluginsBackend;
}
type SharedMethodNames = {
  [D in keyof BackendDomains]: {
    [O in Exclude<keyof BackendDomains, D>]: keyof BackendDomains[D] & keyof BackendDomains[O];
  }[Exclude<keyof BackendDomains, D>];
}[keyof BackendDomains];
const noSharedMethodNames: [SharedMethodNames] extends [never] ? true : SharedMethodNames = true;
void noSharedMethodNames;
