// The client's state: the draft being edited, where it came from, the response, and sending.
import { Observable } from '../../../base/events';
import { BackendError } from '../../../backend/errors';
import type { ConfigBackend, HttpBackend, HttpResponse, PreviewsBackend } from '../../../backend/types';
import { paramsFromUrl, urlFromParams } from './query';
import {
  cloneRequest,
  emptyRequest,
  isObject,
  readOrigin,
  readRequest,
  storedText,
  type HttpRequestSpec,
  type KeyValueRow,
  type Origin,
} from './records';
import type { HttpStore } from './store';
import { variableMap, type VariableMap } from './variables';
import { buildWireRequest, sendOptions, type WireRequest } from './wire';

export const DRAFT_FILE = 'http/draft.json';
const DRAFT_DELAY_MS = 500;

export type { HttpTiming } from '../../../backend/types';
export type HttpClientResponse = HttpResponse;

export type ResponseState =
  | { kind: 'idle' }
  | { kind: 'sending'; startedAt: number }
  | { kind: 'done'; response: HttpClientResponse; wire: WireRequest }
  | { kind: 'error'; code: string; message: string };

export interface ClientDeps {
  http: Pick<HttpBackend, 'httpRequest'>;
  previews: Pick<PreviewsBackend, 'readFileBytes'>;
  config: Pick<ConfigBackend, 'configRead' | 'configWrite'>;
  setting(key: string): unknown;
  /** Asked before a request whose file parts came from an import is sent for the first time. */
  confirmImportedFiles?(paths: string[]): Promise<boolean>;
  /** The message of an address left empty. */
  emptyAddressMessage: string;
  cancelledMessage: string;
}

/** The file parts an import put in, still waiting for the user's agreement. */
export function importedFileParts(spec: HttpRequestSpec): string[] {
  if (spec.body.mode !== 'multipart') return [];
  return spec.body.multipart
    .filter((p) => p.enabled && p.kind === 'file' && p.imported && p.key.trim() !== '')
    .map((p) => p.value);
}

function withoutImportMarks(spec: HttpRequestSpec): HttpRequestSpec {
  const copy = cloneRequest(spec);
  for (const part of copy.body.multipart) delete part.imported;
  return copy;
}

export class HttpClientModel {
  readonly draft = new Observable<HttpRequestSpec>(emptyRequest());
  readonly origin = new Observable<Origin | null>(null);
  readonly response = new Observable<ResponseState>({ kind: 'idle' });
  readonly fileVariables = new Observable<ReadonlyMap<string, string> | null>(null);
  readonly modified = new Observable<boolean>(false);
  private controller: AbortController | null = null;
  private draftTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly deps: ClientDeps,
    readonly store: HttpStore,
  ) {}

  // ---- editing ----

  update(change: (draft: HttpRequestSpec) => HttpRequestSpec | void): void {
    const copy = cloneRequest(this.draft.get());
    this.draft.set(change(copy) ?? copy);
    this.modified.set(true);
    this.scheduleDraftSave();
  }

  setUrl(url: string): void {
    this.update((d) => ({ ...d, url, params: paramsFromUrl(url, d.params) }));
  }

  setParams(params: KeyValueRow[]): void {
    this.update((d) => ({ ...d, params, url: urlFromParams(d.url, params) }));
  }

  load(
    spec: HttpRequestSpec = emptyRequest(),
    origin: Origin | null = null,
    fileVariables: ReadonlyMap<string, string> | null = null,
  ): void {
    this.cancel();
    this.draft.set(readRequest(spec));
    this.origin.set(origin);
    this.fileVariables.set(fileVariables);
    this.modified.set(false);
    this.response.set({ kind: 'idle' });
    this.scheduleDraftSave();
  }

  variables(): VariableMap {
    const origin = this.origin.get();
    const collection = origin ? this.store.collection(origin.collectionId) : null;
    return variableMap(
      collection?.variables ?? null,
      this.store.activeEnvironment()?.variables ?? null,
      this.fileVariables.get(),
    );
  }

  // ---- sending ----

  isSending(): boolean {
    return this.response.get().kind === 'sending';
  }

  async send(): Promise<void> {
    this.cancel();
    let spec = this.draft.get();
    if (spec.url.trim() === '') {
      this.response.set({ kind: 'error', code: 'invalidInput', message: this.deps.emptyAddressMessage });
      return;
    }
    const imported = importedFileParts(spec);
    if (imported.length > 0) {
      if (!this.deps.confirmImportedFiles || !(await this.deps.confirmImportedFiles(imported))) return;
      this.acceptImportedFiles();
      spec = this.draft.get();
    }
    const controller = new AbortController();
    this.controller = controller;
    const startedAt = Date.now();
    this.response.set({ kind: 'sending', startedAt });
    const current = () => this.controller === controller;
    let wire: WireRequest;
    try {
      const built = await buildWireRequest(spec, this.variables(), sendOptions(this.deps.setting), (path, max) =>
        this.deps.previews.readFileBytes(path, max),
      );
      if (controller.signal.aborted) return;
      wire = built.wire;
      const result = await this.deps.http.httpRequest(wire, built.body, { signal: controller.signal });
      if (!current()) return;
      this.controller = null;
      const response = result;
      this.response.set({ kind: 'done', response, wire });
      this.store.addHistory({
        at: startedAt,
        request: spec,
        status: response.status,
        timeMs: response.timing?.totalMs ?? null,
      });
    } catch (error) {
      if (!current()) return;
      this.controller = null;
      const failure = BackendError.from(error);
      this.response.set({ kind: 'error', code: failure.code, message: failure.message });
      this.store.addHistory({ at: startedAt, request: spec, status: null, timeMs: null, error: failure.message });
    }
  }

  cancel(): void {
    const controller = this.controller;
    this.controller = null;
    controller?.abort();
    if (this.isSending()) this.response.set({ kind: 'error', code: 'cancelled', message: this.deps.cancelledMessage });
  }

  /** The user agreed to send the imported file parts: they are ordinary parts from now on. */
  acceptImportedFiles(): void {
    this.draft.set(withoutImportMarks(this.draft.get()));
    const origin = this.origin.get();
    const saved = origin ? this.store.request(origin.collectionId, origin.nodeId) : null;
    if (origin && saved && importedFileParts(saved).length > 0)
      this.store.updateRequest(origin.collectionId, origin.nodeId, withoutImportMarks(saved));
    this.scheduleDraftSave();
  }

  // ---- saving ----

  saveToOrigin(): boolean {
    const origin = this.origin.get();
    if (!origin || !this.store.request(origin.collectionId, origin.nodeId)) return false;
    this.store.updateRequest(origin.collectionId, origin.nodeId, this.draft.get());
    this.modified.set(false);
    return true;
  }

  saveAs(collectionId: string, folderId: string | null, name: string): boolean {
    const spec = { ...cloneRequest(this.draft.get()), name };
    const nodeId = this.store.saveRequest(collectionId, folderId, spec);
    if (nodeId === null) return false;
    this.draft.set(spec);
    this.origin.set({ collectionId, nodeId });
    this.modified.set(false);
    this.scheduleDraftSave();
    return true;
  }

  openSaved(collectionId: string, nodeId: string): boolean {
    const spec = this.store.request(collectionId, nodeId);
    if (!spec) return false;
    this.load(spec, { collectionId, nodeId });
    return true;
  }

  // ---- the draft file ----

  private scheduleDraftSave(): void {
    if (this.draftTimer !== null) clearTimeout(this.draftTimer);
    this.draftTimer = setTimeout(() => {
      this.draftTimer = null;
      void this.saveDraft();
    }, DRAFT_DELAY_MS);
  }

  async loadDraft(): Promise<void> {
    let text: string | null;
    try {
      text = await this.deps.config.configRead(DRAFT_FILE);
    } catch {
      return;
    }
    if (text === null || this.draft.get().url !== '' || this.origin.get() !== null) return;
    try {
      const value: unknown = JSON.parse(text);
      if (!isObject(value)) return;
      this.draft.set(readRequest(value.request));
      this.origin.set(readOrigin(value.origin));
    } catch {
      // A draft that does not parse is as good as none.
    }
  }

  async saveDraft(): Promise<void> {
    if (this.draftTimer !== null) clearTimeout(this.draftTimer);
    this.draftTimer = null;
    try {
      await this.deps.config.configWrite(
        DRAFT_FILE,
        storedText({ version: 1, request: this.draft.get(), origin: this.origin.get() }),
      );
    } catch {
      // Draft failures are ignored: the next change writes it again.
    }
  }

  dispose(): void {
    this.cancel();
    if (this.draftTimer !== null) clearTimeout(this.draftTimer);
    this.draftTimer = null;
  }
}
