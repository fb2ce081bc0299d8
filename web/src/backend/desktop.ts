// The Backend of the desktop build: every method is a command call over the host bridge,
// through the one typed caller of `desktop/caller.ts`. Loaded as a chunk of its own, only
// when the host bridge is present. Each domain is an object of its own, built in
// `desktop/<domain>.ts`; the Backend is the window's object with the others' methods.
import { DesktopCaller } from './desktop/caller';
import { desktopClipboard } from './desktop/clipboard';
import { desktopCompare } from './desktop/compare';
import { desktopConfig } from './desktop/config';
import { desktopDocuments } from './desktop/documents';
import { desktopFiles } from './desktop/files';
import { desktopGit } from './desktop/git';
import { desktopHex } from './desktop/hex';
import { desktopHttp } from './desktop/http';
import { desktopLargeFiles } from './desktop/largefiles';
import { desktopLogs } from './desktop/logs';
import { desktopPlugins } from './desktop/plugins';
import { desktopPreviews } from './desktop/previews';
import { desktopProcesses } from './desktop/processes';
import { desktopRemote } from './desktop/remote';
import { desktopSearch } from './desktop/search';
import { desktopTerminal } from './desktop/terminal';
import { desktopWatch } from './desktop/watch';
import { DesktopWindow } from './desktop/window';
import type { HostBridge } from './host-bridge';
import type * as T from './types';

export { DESKTOP_KIND } from './domains/window';

type OtherDomains = Omit<T.Backend, keyof T.WindowBackend>;

function otherDomains(io: DesktopCaller): OtherDomains {
  return {
    ...desktopConfig(io),
    ...desktopDocuments(io),
    ...desktopClipboard(io),
    ...desktopFiles(io),
    ...desktopWatch(io),
    ...desktopSearch(io),
    ...desktopLargeFiles(io),
    ...desktopHex(io),
    ...desktopProcesses(io),
    ...desktopTerminal(io),
    ...desktopHttp(io),
    ...desktopGit(io),
    ...desktopLogs(io),
    ...desktopCompare(io),
    ...desktopPreviews(io),
    ...desktopRemote(io),
    ...desktopPlugins(io),
  };
}

// The class gains the other domains' methods in its constructor; the interface says so.
// eslint-disable-next-line @typescript-eslint/no-unsafe-declaration-merging, @typescript-eslint/no-empty-object-type
export interface DesktopBackend extends OtherDomains {}

// eslint-disable-next-line @typescript-eslint/no-unsafe-declaration-merging
export class DesktopBackend extends DesktopWindow implements T.Backend {
  constructor(host: HostBridge) {
    const io = new DesktopCaller(host);
    super(io);
    Object.assign(this, otherDomains(io));
  }
}

export function createDesktopBackend(host: HostBridge): DesktopBackend {
  return new DesktopBackend(host);
}
