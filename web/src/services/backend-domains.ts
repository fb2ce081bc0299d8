// One service key per back-end domain. A feature asks the App for the domains it calls
// (`app.service(FILES)`), never for the whole Backend, so what it needs of the back end is
// written where it registers and a test can hand it a small fake of just those domains.
import type { Disposable } from '../base/events';
import type { Backend } from '../backend/types';
import type { ClipboardBackend } from '../backend/domains/clipboard';
import type { CompareBackend } from '../backend/domains/compare';
import type { ConfigBackend } from '../backend/domains/config';
import type { DocumentsBackend } from '../backend/domains/documents';
import type { FilesBackend } from '../backend/domains/files';
import type { GitBackend } from '../backend/domains/git';
import type { HexBackend } from '../backend/domains/hex';
import type { HttpBackend } from '../backend/domains/http';
import type { LargeFilesBackend } from '../backend/domains/largefiles';
import type { LogsBackend } from '../backend/domains/logs';
import type { PluginsBackend } from '../backend/domains/plugins';
import type { PreviewsBackend } from '../backend/domains/previews';
import type { ProcessesBackend } from '../backend/domains/processes';
import type { RemoteBackend } from '../backend/domains/remote';
import type { SearchBackend } from '../backend/domains/search';
import type { TerminalBackend } from '../backend/domains/terminal';
import type { WatchBackend } from '../backend/domains/watch';
import type { WindowBackend } from '../backend/domains/window';
import type { ServiceKey } from './extension-points';

/** The key of a back-end domain: always provided, so asking for it never answers undefined. */
export interface DomainKey<T> extends ServiceKey<T> {
  readonly domain: true;
}

/** What can hand out the back-end domains: the App, or a test's stand-in for it. */
export interface DomainSource {
  service<T>(key: DomainKey<T>): T;
}

function domainKey<T>(name: string): DomainKey<T> {
  return { id: `backend.${name}`, domain: true };
}

export function isDomainKey<T>(key: ServiceKey<T>): key is DomainKey<T> {
  return (key as Partial<DomainKey<T>>).domain === true;
}

export const WINDOW = domainKey<WindowBackend>('window');
export const CONFIG = domainKey<ConfigBackend>('config');
export const DOCUMENTS = domainKey<DocumentsBackend>('documents');
export const CLIPBOARD = domainKey<ClipboardBackend>('clipboard');
export const FILES = domainKey<FilesBackend>('files');
export const WATCH = domainKey<WatchBackend>('watch');
export const SEARCH = domainKey<SearchBackend>('search');
export const LARGE_FILES = domainKey<LargeFilesBackend>('largeFiles');
export const HEX = domainKey<HexBackend>('hex');
export const PROCESSES = domainKey<ProcessesBackend>('processes');
export const TERMINAL = domainKey<TerminalBackend>('terminal');
export const HTTP = domainKey<HttpBackend>('http');
export const GIT = domainKey<GitBackend>('git');
export const LOGS = domainKey<LogsBackend>('logs');
export const COMPARE = domainKey<CompareBackend>('compare');
export const PREVIEWS = domainKey<PreviewsBackend>('previews');
export const REMOTE = domainKey<RemoteBackend>('remote');
export const PLUGINS = domainKey<PluginsBackend>('plugins');

type Provider = { provide<T>(key: ServiceKey<T>, service: T): Disposable };

/**
 * Provides each domain of `backend` under its key. The handle is the back end itself, seen
 * through the domain's interface: its methods keep their receiver, and a test that patches a
 * method of the back end patches it for every feature.
 */
export function provideBackendDomains(points: Provider, backend: Backend): Disposable[] {
  const offer = <T>(key: DomainKey<T>, domain: T) => points.provide(key, domain);
  return [
    offer(WINDOW, backend),
    offer(CONFIG, backend),
    offer(DOCUMENTS, backend),
    offer(CLIPBOARD, backend),
    offer(FILES, backend),
    offer(WATCH, backend),
    offer(SEARCH, backend),
    offer(LARGE_FILES, backend),
    offer(HEX, backend),
    offer(PROCESSES, backend),
    offer(TERMINAL, backend),
    offer(HTTP, backend),
    offer(GIT, backend),
    offer(LOGS, backend),
    offer(COMPARE, backend),
    offer(PREVIEWS, backend),
    offer(REMOTE, backend),
    offer(PLUGINS, backend),
  ];
}
