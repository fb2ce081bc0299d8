// The host's answers to a plugin's API requests: each method checks the permission the user
// consented to before anything else, then its parameters, then acts on the editor for the plugin.
import { EditorSelection } from '@codemirror/state';
import type { App } from '../../../services/app';
import type { Document } from '../../../services/documents/document';
import { DOCUMENTS, PLUGINS, WINDOW } from '../../../services/backend-domains';
import { readClipboard } from '../../../services/clipboard/clipboard';
import { copyText } from '../../../services/editor/tool-text';
import { editAnnotations } from '../../../services/text/line-block';
import { FOLDER_WORKSPACE } from '../../../services/points/folderworkspace';
import type { DialogFilter } from '../../../backend/domains/window';
import { builtinCommandPermission } from '../../../base/plugin-manifest/builtin-commands';
import type { Manifest } from '../../../base/plugin-manifest/manifest';
import type { PermissionName, PluginPermissions } from '../../../base/plugin-manifest/permissions';
import { checkPanelUpdates } from '../panels/messages';
import { RpcError } from '../worker/rpc-error';
import type { PluginRequestHandler } from '../worker/types';
import type { DocumentVersions, VersionedDocument, VersionMode } from './document-versions';
import { pluginFetch } from './net-fetch';
import { asParams, optionalString, requireString, type Params } from './params';
import { showQuickPickDialog, type QuickPickItem } from './QuickPickDialog';
import { readPluginFile } from './read-file';
import { replacementOf } from './text-replacement';
import {
  isRequestMethod,
  isSubscribableEvent,
  PLUGIN_API,
  type Cloneable,
  type DocumentInfo,
  type ParamsOf,
  type PluginReply,
  type Received,
  type ReplyOf,
  type RequestMethod,
} from './protocol';

/** What the request handler needs of a plugin's host record. */
export interface PluginApiRecord {
  readonly id: string;
  readonly manifest: Pick<Manifest, 'contributes'> | null;
  readonly permissions: PluginPermissions;
  /** Commands the worker registered. */
  readonly registered: Set<string>;
  /** Host events the worker subscribed to. */
  readonly subscriptions: Set<string>;
  /** Paths the user picked for the plugin in an open dialog. */
  readonly userSelected: Set<string>;
  readonly versions: DocumentVersions;
}

/** What the request handler needs of the plugin host. */
export interface PluginApiHost {
  displayName(record: PluginApiRecord): string;
  /** Reports a refused permission (once per permission) and builds the error to answer. */
  refuse(record: PluginApiRecord, permission: PermissionName): Error;
  /** Delivers checked updates to one of the plugin's panels; absent while there are no plugin panels. */
  postToPanel?(record: PluginApiRecord, panelId: string, updates: unknown): unknown;
}

export type { DocumentInfo };

/** The host's answer to each request of the API table: a missing or extra method does not compile. */
export type RequestHandlers = {
  readonly [M in RequestMethod]: (params: Received<ParamsOf<M>>) => ReplyOf<M> | Promise<ReplyOf<M>>;
};

const MAX_MESSAGE_ITEMS = 5;
const MAX_MESSAGE_LENGTH = 2000;
const MAX_SELECTIONS = 10000;
const LINE_ENDS = { crlf: '\r\n', lf: '\n', cr: '\r' } as const;

export function documentInfo(app: App, doc: Document): DocumentInfo {
  return {
    id: doc.id,
    path: doc.path,
    name: doc.fileName ?? doc.untitledName ?? app.docs.title(doc),
    languageId: doc.meta.languageId,
    isDirty: doc.isDirty(),
    isReadOnly: doc.isReadOnly(),
  };
}

/** A document as its versions see it: the text object and the flat anchor, head list. */
function versioned(doc: Document): VersionedDocument {
  return {
    id: doc.id,
    text: doc.primary.state.doc,
    ranges: doc.state.selection.ranges.flatMap((r) => [r.anchor, r.head]),
  };
}

/** The code commands a manifest declares: those without a declarative action. */
export function codeCommands(manifest: Pick<Manifest, 'contributes'> | null): Set<string> {
  return new Set((manifest?.contributes?.commands ?? []).filter((c) => !c.action).map((c) => c.id));
}

/** A value as the other side gets it: a structured clone, or undefined for what cannot be cloned. */
function cloned(value: unknown): Cloneable {
  if (typeof value === 'function') return undefined;
  try {
    // What structuredClone gives back is cloneable by definition.
    return structuredClone(value) as Cloneable;
  } catch {
    return undefined;
  }
}

/**
 * Runs a command for a plugin under the shared rule: its own commands always, another plugin's
 * never, a built-in one only from the allow table and with the permission that table gives.
 */
export async function executeForPlugin(
  app: App,
  host: PluginApiHost,
  record: PluginApiRecord,
  id: string,
  args: unknown,
): Promise<Cloneable> {
  const command = app.commands.get(id);
  if (!command) {
    throw new RpcError(`unknown command "${id}"`, 'invalid', { key: 'unknownCommand', vars: { command: id } });
  }
  const source = command.source ?? '';
  if (source !== `plugin:${record.id}`) {
    if (source.startsWith('plugin:')) {
      throw new RpcError(`plugins cannot run another plugin's command "${id}"`, 'forbidden', {
        key: 'otherPluginCommand',
        vars: { command: id },
      });
    }
    const permission = builtinCommandPermission(id);
    if (permission === null || source !== '') {
      throw new RpcError(`plugins cannot run "${id}"`, 'forbidden', { key: 'forbiddenCommand', vars: { command: id } });
    }
    if (!record.permissions.has(permission)) throw host.refuse(record, permission);
  }
  return cloned(await app.commands.execute(id, cloned(args), 'plugin'));
}

/** The active document a plugin may read (or, with `write`, change); refused otherwise. */
export function activeDocumentFor(app: App, write: boolean): Document {
  const doc = app.docs.active();
  if (!doc) throw new RpcError('no document is open', 'noEditor', { key: 'noEditor' });
  if (doc.paged !== null || doc.largeFile?.mode === 'paged') {
    throw new RpcError('the document is too large for plugins (it is shown in pages)', 'tooLarge', {
      key: 'tooLarge',
    });
  }
  if (write && doc.isReadOnly()) throw new RpcError('the document is read-only', 'readOnly', { key: 'readOnly' });
  return doc;
}

/**
 * Replaces selection range i with text i (or every range with the one text) as one undo step of
 * its own; an empty range becomes a cursor after its text, a non-empty one selects it.
 */
export function replaceSelectionTexts(doc: Document, texts: readonly string[]): void {
  const ranges = doc.state.selection.ranges;
  if (texts.length !== 1 && texts.length !== ranges.length) {
    const expected = String(ranges.length);
    const got = String(texts.length);
    throw new RpcError(`expected 1 or ${expected} texts, got ${got}`, 'invalid', {
      key: 'textCount',
      vars: { expected, got },
    });
  }
  const changes = doc.state.changes(
    ranges.map((r, i) => ({ from: r.from, to: r.to, insert: texts.length === 1 ? texts[0]! : texts[i]! })),
  );
  const selection = EditorSelection.create(
    ranges.map((r) => {
      const end = changes.mapPos(r.to, 1);
      return r.empty ? EditorSelection.cursor(end) : EditorSelection.range(changes.mapPos(r.from, -1), end);
    }),
    doc.state.selection.mainIndex,
  );
  doc.dispatch({ changes, selection, ...editAnnotations('plugin') });
}

export function createRequestHandler(app: App, host: PluginApiHost, record: PluginApiRecord): PluginRequestHandler {
  const name = () => host.displayName(record);

  const activeDocument = (write: boolean) => activeDocumentFor(app, write);

  const checkedDocument = (write: boolean, params: Params, mode: VersionMode): Document => {
    const doc = activeDocument(write);
    record.versions.check(versioned(doc), params.ifVersion, mode);
    return doc;
  };

  const setText = (doc: Document, text: string) => {
    const changes = replacementOf(doc.state.doc, text);
    if (changes) doc.dispatch({ changes, ...editAnnotations('plugin') });
  };

  const setSelections = (doc: Document, selections: unknown) => {
    if (!Array.isArray(selections) || selections.length < 1 || selections.length > MAX_SELECTIONS) {
      throw new RpcError(`expected 1 to ${MAX_SELECTIONS} selections`, 'invalid');
    }
    const length = doc.state.doc.length;
    const position = (value: unknown, what: string) => {
      if (!Number.isSafeInteger(value) || (value as number) < 0) {
        throw new RpcError(`${what} must be a whole number of at least 0`, 'invalid');
      }
      return Math.min(value as number, length);
    };
    const ranges = selections.map((entry: unknown) => {
      const given = asParams(entry);
      const anchor = position(given.anchor, 'anchor');
      const head = given.head === undefined ? anchor : position(given.head, 'head');
      return EditorSelection.range(anchor, head);
    });
    doc.dispatch({ selection: EditorSelection.create(ranges, 0), userEvent: 'select.plugin', scrollIntoView: true });
  };

  const showMessage = (params: Params): Promise<string | null> | null => {
    const kind = params.kind === 'warning' || params.kind === 'error' ? params.kind : 'info';
    const message = requireString(params.message, 'the message').slice(0, MAX_MESSAGE_LENGTH);
    const items = (Array.isArray(params.items) ? params.items : [])
      .filter((item): item is string => typeof item === 'string')
      .slice(0, MAX_MESSAGE_ITEMS);
    if (items.length === 0) {
      app.notifications.show({ kind, message, detail: name() });
      return null;
    }
    return new Promise((resolve) => {
      let answered = false;
      const answer = (value: string | null) => {
        if (answered) return;
        answered = true;
        unsubscribe();
        resolve(value);
      };
      const actions = items.map((label) => ({ label, run: () => answer(label) }));
      const id = app.notifications.show({ kind, message, detail: name(), actions });
      const unsubscribe = app.notifications.items.subscribe(() => {
        // Gone without a click: null. A click's own dismissal comes after its answer.
        if (!app.notifications.items.get().some((n) => n.id === id)) queueMicrotask(() => answer(null));
      });
    });
  };

  const showQuickPick = (params: Params) => {
    const options = asParams(params.options);
    const items: QuickPickItem[] = (Array.isArray(params.items) ? params.items : []).map((entry: unknown) => {
      const given = asParams(entry);
      const item: QuickPickItem = { label: typeof given.label === 'string' ? given.label : '' };
      if (typeof given.description === 'string') item.description = given.description;
      if (typeof given.detail === 'string') item.detail = given.detail;
      return item;
    });
    const pickOptions = {
      title: optionalString(options.title) ?? name(),
      placeholder: optionalString(options.placeHolder),
      canPickMany: options.canPickMany === true,
      items,
      locale: app.i18n.locale,
    };
    return showQuickPickDialog(app.dialogs, pickOptions);
  };

  const showOpenDialog = async (params: Params) => {
    const filters: DialogFilter[] = [];
    for (const [label, extensions] of Object.entries(asParams(params.filters))) {
      if (!Array.isArray(extensions)) continue;
      filters.push({ name: label, extensions: extensions.filter((e): e is string => typeof e === 'string') });
    }
    const paths = await app.service(WINDOW).showOpenDialog({
      title: optionalString(params.title) ?? name(),
      multiple: params.canSelectMany === true,
      defaultPath: app.lastDirectory() ?? app.homeDir,
      ...(filters.length > 0 ? { filters } : {}),
    });
    if (!paths || paths.length === 0) return null;
    for (const path of paths) record.userSelected.add(path);
    return paths;
  };

  const methods: RequestHandlers = {
    'commands.register': (params) => {
      const id = requireString(params.id, 'the command id');
      if (!codeCommands(record.manifest).has(id)) {
        throw new RpcError(`command "${id}" is not declared in contributes.commands`, 'invalid');
      }
      record.registered.add(id);
      return null;
    },
    'commands.unregister': (params) => {
      record.registered.delete(requireString(params.id, 'the command id'));
      return null;
    },
    'commands.execute': (params) =>
      executeForPlugin(app, host, record, requireString(params.id, 'the command id'), params.args),
    'window.showMessage': showMessage,
    'window.showInputBox': (params) =>
      app.dialogs.prompt({
        title: optionalString(params.title) ?? name(),
        label: optionalString(params.prompt),
        value: optionalString(params.value) ?? '',
        placeholder: optionalString(params.placeHolder),
      }),
    'window.showQuickPick': showQuickPick,
    'window.showOpenDialog': showOpenDialog,
    'editor.getText': () => activeDocument(false).state.doc.toString(),
    'editor.getSelections': () => {
      const { state } = activeDocument(false);
      return state.selection.ranges.map((r) => ({
        anchor: r.anchor,
        head: r.head,
        from: r.from,
        to: r.to,
        text: state.sliceDoc(r.from, r.to),
      }));
    },
    'editor.getLanguageId': () => activeDocument(false).meta.languageId,
    'editor.getPath': () => activeDocument(false).path,
    'editor.getEol': () => {
      const { meta } = activeDocument(false);
      return meta.mixedEol ? '\n' : (LINE_ENDS[meta.eol] ?? '\n');
    },
    'editor.getVersion': () => record.versions.take(versioned(activeDocument(false))),
    'editor.setSelections': (params) => {
      setSelections(checkedDocument(false, params, 'text'), params.selections);
      return null;
    },
    'editor.replaceSelections': (params) => {
      const doc = checkedDocument(true, params, 'selections');
      const texts = params.texts;
      if (!Array.isArray(texts) || texts.some((t) => typeof t !== 'string')) {
        throw new RpcError('texts must be an array of strings', 'invalid');
      }
      replaceSelectionTexts(doc, texts as string[]);
      return null;
    },
    'editor.insertText': (params) => {
      const doc = checkedDocument(true, params, 'selections');
      replaceSelectionTexts(doc, [requireString(params.text, 'the text')]);
      return null;
    },
    'editor.setText': (params) => {
      const doc = checkedDocument(true, params, 'text');
      setText(doc, requireString(params.text, 'the text'));
      return null;
    },
    'documents.list': () => app.docs.ordered().map((doc) => documentInfo(app, doc)),
    'events.subscribe': (params) => {
      record.subscriptions.add(params.name as string);
      return null;
    },
    'events.unsubscribe': (params) => {
      record.subscriptions.delete(requireString(params.name, 'the event'));
      return null;
    },
    'workspace.readFile': (params) =>
      readPluginFile(
        {
          name: name(),
          scope: record.permissions.fsScope,
          ignoreCase: app.os === 'macos' || app.os === 'windows',
          roots: () => app.service(FOLDER_WORKSPACE)?.tree.roots.map((root) => root.path) ?? [],
          userSelected: record.userSelected,
          realPath: (path) => app.service(PLUGINS).pluginRealPath(path),
          readText: async (path, maxSize) => (await app.service(DOCUMENTS).openFile(path, { maxSize })).text,
        },
        requireString(params.path, 'the path'),
      ),
    'net.fetch': (params) =>
      pluginFetch({ name: name(), permissions: record.permissions, fetcher: app.service(PLUGINS) }, params),
    'clipboard.readText': async () => (await readClipboard(app)) ?? '',
    'clipboard.writeText': async (params) => {
      if (!(await copyText(requireString(params.text, 'the text')))) {
        throw new RpcError('the clipboard could not be written', 'failed');
      }
      return null;
    },
    'panels.postMessage': (params) => {
      const panelId = requireString(params.panelId, 'the panel id');
      if (!host.postToPanel) throw new RpcError('plugin panels are not available', 'failed');
      checkPanelUpdates(params.message);
      host.postToPanel(record, panelId, params.message);
      return null;
    },
  };

  /** The permission a request needs; null when none. */
  const permissionOf = (method: RequestMethod, params: Params): PermissionName | null => {
    const needed = PLUGIN_API[method].permission;
    if (needed === 'none' || needed === 'perCommand') return null;
    if (needed === 'perEvent') {
      const event = requireString(params.name, 'the event');
      if (!isSubscribableEvent(event)) throw new RpcError(`unknown event ${event}`, 'invalid');
      return PLUGIN_API[event].subscribe;
    }
    return needed;
  };

  const answer = <M extends RequestMethod>(method: M, params: Params): ReplyOf<M> | Promise<ReplyOf<M>> =>
    methods[method](params);

  return (method, rawParams) => {
    if (!isRequestMethod(method)) throw new RpcError(`unknown method ${method}`, 'invalid');
    const params = asParams(rawParams);
    const permission = permissionOf(method, params);
    if (permission !== null && !record.permissions.has(permission)) throw host.refuse(record, permission);
    return answer(method, params);
  };
}

/** The host's request handler for every record: one handler per record, built on its first request. */
export function pluginRequests<R extends PluginApiRecord>(
  app: App,
  host: PluginApiHost,
): (record: R, method: string, params: unknown) => Promise<PluginReply> {
  const handlers = new WeakMap<R, PluginRequestHandler>();
  return async (record, method, params) => {
    let handler = handlers.get(record);
    if (!handler) {
      handler = createRequestHandler(app, host, record);
      handlers.set(record, handler);
    }
    return handler(method, params);
  };
}
