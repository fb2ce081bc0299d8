// The Backend of the browser preview and of the front-end tests: files in memory, persisted
// in browser storage, plus hooks through which tests drive dialogs, requests and files. Each
// domain lives in `domains/<domain>.ts`; the last of them in the chain completes the Backend.
import type * as T from '../types';
import { MemoryPlugins } from './domains/plugins';

export { MEMORY_KIND, type MemoryBackendOptions, type RecordedCall } from './domains/base';
export type { DefaultAppsState } from './domains/files';

export class MemoryBackend extends MemoryPlugins implements T.Backend {}
