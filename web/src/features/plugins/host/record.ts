// One plugin as the host keeps it: where its files come from, its manifest, what is wrong with
// it, what it registered and how its code is doing.
import type { Disposable } from '../../../base/events';
import type { Manifest } from '../../../base/plugin-manifest/manifest';
import { PluginPermissions } from '../../../base/plugin-manifest/permissions';
import type { LocaleStrings, PluginTranslations } from '../../../base/plugin-manifest/translations';
import { DocumentVersions } from '../api/document-versions';
import type { PluginWorkerPort } from '../worker/types';

/** How the host reads one plugin's files; paths are relative and "/"-separated. */
export interface PluginSource {
  /** The folder name: under the plugins folder for installed plugins, the shipped folder for built-in ones. */
  readonly folder: string;
  readonly builtin: boolean;
  files(): Promise<string[]>;
  readBytes(path: string): Promise<Uint8Array>;
  /** The file as UTF-8 with one leading byte-order mark removed. */
  readText(path: string): Promise<string>;
}

export type PluginStatus =
  'inactive' | 'disabled' | 'error' | 'activating' | 'active' | 'unresponsive' | 'failed' | 'stopped';

/** A problem found with a plugin; `key` is a text of the "plugins" namespace. */
export interface PluginProblem {
  kind: 'error' | 'warning';
  key: string;
  vars: Record<string, string>;
  /** "load" for problems found while reading the plugin rather than while applying it. */
  origin?: 'load';
}

export interface ErrorState {
  /** When the recent plugin errors happened (ms). */
  times: number[];
  /** When the last error notification was shown (ms), or null. */
  lastToast: number | null;
  /** Errors held back since that notification. */
  suppressed: number;
  last: string;
  timer: ReturnType<typeof setTimeout> | null;
}

export function freshErrorState(): ErrorState {
  return { times: [], lastToast: null, suppressed: 0, last: '', timer: null };
}

export class PluginRecord {
  manifest: Manifest | null = null;
  problems: PluginProblem[] = [];
  enabled = true;
  status: PluginStatus = 'inactive';
  failure: string | null = null;
  contributions: Disposable | null = null;
  worker: PluginWorkerPort | null = null;
  activation: Promise<void> | null = null;
  registered = new Set<string>();
  subscriptions = new Set<string>();
  ownSettings: string[] = [];
  userSelected = new Set<string>();
  refused = new Set<string>();
  l10n: PluginTranslations = {};
  l10nCache: { locale: string; strings: LocaleStrings } | null = null;
  errors: ErrorState = freshErrorState();
  permissions = new PluginPermissions();
  generation = 0;
  /** The document versions handed to the plugin; cancelled after one of its commands timed out. */
  versions = new DocumentVersions();

  constructor(
    public id: string,
    readonly source: PluginSource,
  ) {}

  get builtin(): boolean {
    return this.source.builtin;
  }

  get hasErrors(): boolean {
    return this.problems.some((problem) => problem.kind === 'error');
  }

  addProblem(kind: PluginProblem['kind'], key: string, vars: Record<string, string> = {}, origin?: 'load'): void {
    this.problems.push(origin ? { kind, key, vars, origin } : { kind, key, vars });
  }

  /** The ids of the commands that run the plugin's code (those without an "action"). */
  codeCommands(): string[] {
    return (this.manifest?.contributes?.commands ?? []).filter((c) => !c.action).map((c) => c.id);
  }
}
