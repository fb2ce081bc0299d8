// The plugin API in one table: every request a plugin's code sends the host (its parameter record,
// its reply and the permission it needs), every event the host sends a plugin, and every call the
// host makes on a plugin. The host's handler table is typed from it, and a test holds the worker
// prelude and the shipped plugins' typings to it.
import type { PermissionName } from '../../../base/plugin-manifest/permissions';
import type { PanelEvent } from '../panels/messages';
import type { DocumentVersion } from './document-versions';

/** A value handed through as a structured clone: command arguments and results, setting values, panel updates. */
export type Cloneable =
  | null
  | undefined
  | boolean
  | number
  | bigint
  | string
  | Date
  | RegExp
  | ArrayBuffer
  | ArrayBufferView
  | readonly Cloneable[]
  | ReadonlyMap<Cloneable, Cloneable>
  | ReadonlySet<Cloneable>
  | { readonly [key: string]: Cloneable };

/** What plugins learn about a document. */
export interface DocumentInfo {
  id: string;
  path: string | null;
  name: string;
  languageId: string;
  isDirty: boolean;
  isReadOnly: boolean;
}

/** One selection range as `editor.getSelections` answers it. */
export interface SelectionInfo {
  anchor: number;
  head: number;
  from: number;
  to: number;
  text: string;
}

/** An HTTP answer as `net.fetch` gives it. */
export interface FetchAnswer {
  status: number;
  statusText: string;
  headers: Array<{ name: string; value: string }>;
  url: string;
  body: Uint8Array;
}

/** The permission a request needs: a fixed one, none, the command's own, or the event's own. */
export type RequestPermission = PermissionName | 'none' | 'perCommand' | 'perEvent';

interface Versioned {
  /** The version the edit is made against; refused as stale when the document moved on. */
  ifVersion?: DocumentVersion | null;
}

type NoParams = Record<never, never>;

/** A request of the plugin's code: answered with `R`, refused without `permission`. */
export interface RequestEntry<P, R> {
  readonly kind: 'request';
  readonly permission: RequestPermission;
  /** Types only: the parameter record and the reply. */
  readonly signature?: (params: P) => R;
}

/** An event the host sends a plugin; `subscribe` is the permission a plugin's subscription needs (null: always sent). */
export interface EventEntry<D, S extends PermissionName | null> {
  readonly kind: 'event';
  readonly subscribe: S;
  readonly signature?: (data: D) => void;
}

/** A call the host makes on the plugin's code and waits for. */
export interface CallEntry<P, R> {
  readonly kind: 'call';
  readonly signature?: (params: P) => R;
}

const request = <P, R>(permission: RequestPermission): RequestEntry<P, R> => ({ kind: 'request', permission });
const event = <D>(): EventEntry<D, null> => ({ kind: 'event', subscribe: null });
/** A document event: sent to the plugins that subscribed, which needs "documents.read". */
const documentEvent = <D>(): EventEntry<D, 'documents.read'> => ({ kind: 'event', subscribe: 'documents.read' });
const call = <P, R>(): CallEntry<P, R> => ({ kind: 'call' });

/** The events the host sends a plugin. */
const EVENTS = {
  'documents.didOpen': documentEvent<DocumentInfo>(),
  'documents.didSave': documentEvent<DocumentInfo>(),
  'documents.didChangeActive': documentEvent<DocumentInfo | null>(),
  'settings.didChange': event<{ key: string; value: Cloneable }>(),
  'l10n.didChange': event<{ l10n: Record<string, string>; locale: string }>(),
  'panels.message': event<{ panelId: string; message: PanelEvent }>(),
} as const;

/** The events a plugin subscribes to at the host; the others reach every running plugin. */
export type SubscribableEvent = {
  [E in keyof typeof EVENTS]: (typeof EVENTS)[E]['subscribe'] extends PermissionName ? E : never;
}[keyof typeof EVENTS];

/** The calls the host makes on a plugin's code. */
const CALLS = {
  activate: call<undefined, Cloneable>(),
  deactivate: call<undefined, Cloneable>(),
  'command.run': call<{ id: string; args: Cloneable }, Cloneable>(),
} as const;

export const PLUGIN_API = {
  ...EVENTS,
  ...CALLS,
  'commands.register': request<{ id: string }, null>('none'),
  'commands.unregister': request<{ id: string }, null>('none'),
  'commands.execute': request<{ id: string; args?: Cloneable }, Cloneable>('perCommand'),
  'window.showMessage': request<
    { kind: 'info' | 'warning' | 'error'; message: string; items: string[] },
    string | null
  >('notifications'),
  'window.showInputBox': request<
    { title?: string; prompt?: string; value?: string; placeHolder?: string },
    string | null
  >('none'),
  'window.showQuickPick': request<
    {
      items: Array<{ label: string; description?: string; detail?: string }>;
      options: { title?: string; placeHolder?: string; canPickMany?: boolean };
    },
    number | number[] | null
  >('none'),
  'window.showOpenDialog': request<
    { title?: string; canSelectMany?: boolean; filters?: Record<string, string[]> },
    string[] | null
  >('none'),
  'editor.getText': request<NoParams, string>('editor.read'),
  'editor.getSelections': request<NoParams, SelectionInfo[]>('editor.read'),
  'editor.getLanguageId': request<NoParams, string>('editor.read'),
  'editor.getPath': request<NoParams, string | null>('editor.read'),
  'editor.getEol': request<NoParams, string>('editor.read'),
  'editor.getVersion': request<NoParams, DocumentVersion>('editor.read'),
  'editor.setSelections': request<{ selections: Array<{ anchor: number; head?: number }> } & Versioned, null>(
    'editor.read',
  ),
  'editor.replaceSelections': request<{ texts: string[] } & Versioned, null>('editor.write'),
  'editor.insertText': request<{ text: string } & Versioned, null>('editor.write'),
  'editor.setText': request<{ text: string } & Versioned, null>('editor.write'),
  'documents.list': request<NoParams, DocumentInfo[]>('documents.read'),
  'events.subscribe': request<{ name: SubscribableEvent }, null>('perEvent'),
  'events.unsubscribe': request<{ name: SubscribableEvent }, null>('none'),
  'workspace.readFile': request<{ path: string }, string>('fs.read'),
  'net.fetch': request<
    {
      url: string;
      method: string;
      headers: Array<{ name: string; value: string }>;
      body?: Uint8Array;
      timeout?: number;
    },
    FetchAnswer
  >('network'),
  'clipboard.readText': request<NoParams, string>('clipboard.read'),
  'clipboard.writeText': request<{ text: string }, null>('clipboard.write'),
  'panels.postMessage': request<{ panelId: string; message: Cloneable }, null>('none'),
} as const;

type Api = typeof PLUGIN_API;
type NamesOf<K> = { [M in keyof Api]: Api[M] extends { kind: K } ? M : never }[keyof Api];

export type RequestMethod = NamesOf<'request'>;
export type EventName = NamesOf<'event'>;
export type CallName = NamesOf<'call'>;

type Signature<M extends keyof Api> = NonNullable<Api[M]['signature']>;

/** The parameter record of a request or a call. */
export type ParamsOf<M extends RequestMethod | CallName> = Parameters<Signature<M>>[0];
/** The reply of a request or a call. */
export type ReplyOf<M extends RequestMethod | CallName> = ReturnType<Signature<M>>;
/** The data an event carries. */
export type EventData<E extends EventName> = Parameters<Signature<E>>[0];

/** Any reply of a request. */
export type PluginReply = { [M in RequestMethod]: ReplyOf<M> }[RequestMethod];

/** A request's parameters as they arrive: only the declared fields are read, and each is checked first. */
export type Received<P> = { readonly [K in keyof P]?: unknown };

export const REQUEST_METHODS = Object.keys(PLUGIN_API).filter(
  (name): name is RequestMethod => PLUGIN_API[name as keyof Api].kind === 'request',
);

export const SUBSCRIBABLE_EVENTS = Object.keys(PLUGIN_API).filter((name): name is SubscribableEvent => {
  const entry = PLUGIN_API[name as keyof Api];
  return entry.kind === 'event' && entry.subscribe !== null;
});

export function isRequestMethod(method: string): method is RequestMethod {
  return Object.hasOwn(PLUGIN_API, method) && PLUGIN_API[method as keyof Api].kind === 'request';
}

export function isSubscribableEvent(name: string): name is SubscribableEvent {
  return (SUBSCRIBABLE_EVENTS as readonly string[]).includes(name);
}
