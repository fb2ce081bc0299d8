// The start of every plugin worker, run before any plugin code. It takes what it needs from the
// worker's global scope first, then removes every way out (network, storage, other code, code
// from strings, raw messages) and installs `vl`, whose calls become requests to the editor.
// Later changes plugin code makes to the globals cannot change how this talks to the editor.
(function (scope) {
  'use strict';
  const post = scope.postMessage.bind(scope);
  const listen = scope.addEventListener.bind(scope);
  const freeze = Object.freeze;
  const isFrozen = Object.isFrozen;
  const defineProperty = Object.defineProperty;
  const getPrototypeOf = Object.getPrototypeOf;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const getOwnPropertyNames = Object.getOwnPropertyNames;
  const objectKeys = Object.keys;
  const hasOwn = Object.hasOwn;
  const deleteProperty = Reflect.deleteProperty;
  const apply = Reflect.apply;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const isInteger = Number.isInteger;
  const SafePromise = Promise;
  const SafeMap = Map;
  const SafeSet = Set;
  const SafeError = Error;
  const SafeTypeError = TypeError;
  const SafeRangeError = RangeError;
  const SafeResponse = Response;
  const SafeHeaders = Headers;
  const SafeTextEncoder = TextEncoder;
  const SafeArrayBuffer = ArrayBuffer;
  const SafeUint8Array = Uint8Array;
  const SafeBlob = typeof Blob === 'function' ? Blob : null;
  const SafeString = String;
  const realSetTimeout = scope.setTimeout;
  const realSetInterval = scope.setInterval;
  const FunctionPrototype = Function.prototype;

  const LIMIT = 67108864;
  const HOST_ERROR = 'plugins:hostError.';
  const PRODUCT = 'Fennimar+';

  // ---- Replacing globals -------------------------------------------------------------------

  /** Takes `name` off the target and its prototypes, then pins the new value on the target. */
  function replace(target, name, value) {
    for (let o = target; o !== null && o !== undefined; o = getPrototypeOf(o)) {
      if (!hasOwn(o, name)) continue;
      if (!deleteProperty(o, name)) {
        const descriptor = getOwnPropertyDescriptor(o, name);
        if (descriptor && descriptor.writable) {
          try {
            o[name] = value;
          } catch {
            // A read-only slot that also refuses a write stays as it is.
          }
        }
      }
    }
    try {
      defineProperty(target, name, { value, writable: false, configurable: false, enumerable: false });
    } catch {
      // Already pinned by the platform: nothing more can be done here.
    }
  }

  function blockedMessage(name, hint) {
    return `${name} is not available to ${PRODUCT} plugins` + (hint ? ` (${hint})` : '');
  }

  function blocker(name, hint) {
    const message = blockedMessage(name, hint);
    return function () {
      throw new SafeTypeError(message);
    };
  }

  const NETWORK = [
    'fetch',
    'XMLHttpRequest',
    'WebSocket',
    'WebSocketStream',
    'EventSource',
    'WebTransport',
    'RTCPeerConnection',
    'webkitRTCPeerConnection',
    'RTCDataChannel',
    'fetchLater',
    'FontFace',
    'FontFaceSet',
  ];
  const OTHERS = ['importScripts', 'Worker', 'SharedWorker', 'BroadcastChannel', 'Notification', 'postMessage', 'eval'];
  const STORAGE = ['indexedDB', 'webkitIndexedDB', 'caches', 'cookieStore', 'fonts'];

  function sealGlobals() {
    for (const name of NETWORK) replace(scope, name, blocker(name, 'use vl.net.fetch'));
    for (const name of OTHERS) replace(scope, name, blocker(name));
    if (typeof scope.URL === 'function') {
      replace(scope.URL, 'createObjectURL', blocker('URL.createObjectURL'));
      replace(scope.URL, 'revokeObjectURL', blocker('URL.revokeObjectURL'));
    }
    for (const name of STORAGE) replace(scope, name, undefined);
    const navigator = scope.navigator;
    if (navigator) for (const name of ['serviceWorker', 'storage', 'sendBeacon']) replace(navigator, name, undefined);

    // Code from strings: every function constructor throws, while `instanceof Function` still works.
    const kinds = [
      ['Function', FunctionPrototype],
      ['AsyncFunction', getPrototypeOf(async function () {})],
      ['GeneratorFunction', getPrototypeOf(function* () {})],
      ['AsyncGeneratorFunction', getPrototypeOf(async function* () {})],
    ];
    for (const [name, prototype] of kinds) {
      const constructor = blocker(name);
      defineProperty(constructor, 'prototype', { value: prototype, writable: false });
      defineProperty(prototype, 'constructor', { value: constructor, writable: false, configurable: false });
      if (name === 'Function') replace(scope, 'Function', constructor);
    }

    replace(scope, 'setTimeout', function setTimeout(handler, ...rest) {
      if (typeof handler !== 'function') throw new SafeTypeError('setTimeout needs a function');
      return apply(realSetTimeout, scope, [handler, ...rest]);
    });
    replace(scope, 'setInterval', function setInterval(handler, ...rest) {
      if (typeof handler !== 'function') throw new SafeTypeError('setInterval needs a function');
      return apply(realSetInterval, scope, [handler, ...rest]);
    });
    replace(scope, '__vlImport', function __vlImport() {
      return SafePromise.reject(new SafeTypeError(`import() is not available to ${PRODUCT} plugins: bundle your code`));
    });
  }

  // ---- Sizes ---------------------------------------------------------------------------------

  /** The estimated clone size, stopping once it passes the limit. */
  function estimate(value) {
    const seen = new SafeSet();
    const stack = [value];
    let total = 0;
    while (stack.length > 0 && total <= LIMIT) {
      const item = stack.pop();
      if (typeof item === 'string') {
        total += 8 + 2 * item.length;
        continue;
      }
      if (typeof item !== 'object' || item === null) {
        total += 8;
        continue;
      }
      if (seen.has(item)) continue;
      seen.add(item);
      if (item instanceof SafeArrayBuffer || isView(item)) total += item.byteLength + 16;
      else if (SafeBlob && item instanceof SafeBlob) total += item.size + 16;
      else if (item instanceof SafeMap) {
        total += 16;
        for (const [key, entry] of item) stack.push(key, entry);
      } else if (item instanceof SafeSet) {
        total += 16;
        for (const entry of item) stack.push(entry);
      } else if (isArray(item)) {
        total += 16 + 8 * item.length;
        for (let i = 0; i < item.length && total <= LIMIT; i++) stack.push(item[i]);
      } else {
        total += 16;
        for (const key of objectKeys(item)) {
          total += 8 + 2 * key.length;
          stack.push(item[key]);
          if (total > LIMIT) break;
        }
      }
    }
    return total;
  }

  function tooLarge() {
    const error = new SafeRangeError('the message is larger than 64 MB');
    error.code = 'tooLarge';
    error.i18n = { key: HOST_ERROR + 'messageTooLarge' };
    return error;
  }

  // ---- Errors --------------------------------------------------------------------------------

  function textOf(value) {
    try {
      return SafeString(value);
    } catch {
      return 'an error that cannot be shown as text';
    }
  }

  /** An error as the worker sends it: message, code, stack and, when it has one, its host text. */
  function wireError(error) {
    const isObject = typeof error === 'object' && error !== null;
    const wire = {
      message: isObject && typeof error.message === 'string' ? error.message : textOf(error),
      code: isObject && typeof error.code === 'string' ? error.code : 'failed',
    };
    if (isObject && typeof error.stack === 'string') wire.stack = error.stack;
    if (isObject && typeof error.i18n === 'object' && error.i18n !== null) {
      const { key, vars } = error.i18n;
      if (typeof key === 'string') {
        wire.i18n = { key };
        if (typeof vars === 'object' && vars !== null) {
          const copy = {};
          for (const name of objectKeys(vars)) if (typeof vars[name] === 'string') copy[name] = vars[name];
          wire.i18n.vars = copy;
        }
      }
    }
    return wire;
  }

  function report(error) {
    try {
      post({ k: 'error', ...wireError(error) });
    } catch {
      // Nothing else can carry it.
    }
  }

  /** A failed answer to a request, as plugin code sees it. */
  function requestError(wire) {
    const error = new SafeError(typeof wire?.message === 'string' ? wire.message : 'request failed');
    error.name = wire?.code === 'permission' ? 'PermissionError' : 'VlError';
    error.code = typeof wire?.code === 'string' ? wire.code : 'failed';
    if (wire?.i18n) error.i18n = wire.i18n;
    return error;
  }

  // ---- Requests to the editor ---------------------------------------------------------------

  let nextRequest = 1;
  const pending = new SafeMap();

  function request(method, params) {
    return new SafePromise((resolve, reject) => {
      if (estimate(params) > LIMIT) {
        reject(tooLarge());
        return;
      }
      const id = nextRequest++;
      pending.set(id, { resolve, reject });
      try {
        post({ k: 'req', id, method, params });
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  // ---- State from the editor ----------------------------------------------------------------

  let info = freeze({ id: '', name: '', version: '' });
  let settings = new SafeMap();
  let strings = {};
  let locale = 'en';
  let declared = new SafeSet();
  const handlers = new SafeMap();
  /** Listeners by event name: host events and the local ones. */
  const listeners = new SafeMap();

  function fire(name, args) {
    const list = listeners.get(name);
    if (!list) return;
    for (const entry of [...list]) {
      try {
        apply(entry.listener, undefined, args);
      } catch (error) {
        report(error);
      }
    }
  }

  /** Adds a listener; `hostEvent` events are subscribed at the host while any listener is left. */
  function addListener(name, listener, hostEvent) {
    if (typeof listener !== 'function') throw new SafeTypeError('the listener must be a function');
    let list = listeners.get(name);
    if (!list) {
      list = new SafeSet();
      listeners.set(name, list);
    }
    const entry = { listener };
    list.add(entry);
    if (hostEvent && list.size === 1) request('events.subscribe', { name }).catch(report);
    let disposed = false;
    return freeze({
      dispose() {
        if (disposed) return;
        disposed = true;
        list.delete(entry);
        if (hostEvent && list.size === 0) request('events.unsubscribe', { name }).catch(() => {});
      },
    });
  }

  // ---- The plugin API -------------------------------------------------------------------------

  const optionsObject = (value) => (typeof value === 'object' && value !== null ? value : {});
  const nothing = () => undefined;
  const orUndefined = (value) => (value === null ? undefined : value);

  function withVersion(params, options) {
    const version = optionsObject(options).ifVersion;
    if (version !== undefined && version !== null) {
      const given = optionsObject(version);
      params.ifVersion = { documentId: given.documentId, version: given.version };
    }
    return params;
  }

  function message(kind) {
    return (text, ...items) =>
      request('window.showMessage', {
        kind,
        message: textOf(text),
        items: items.filter((item) => typeof item === 'string'),
      }).then(orUndefined);
  }

  function headerList(headers) {
    const list = [];
    if (headers === undefined || headers === null) return list;
    if (headers instanceof SafeHeaders) {
      headers.forEach((value, name) => list.push({ name, value }));
    } else if (isArray(headers)) {
      for (const pair of headers) list.push({ name: textOf(pair?.[0]), value: textOf(pair?.[1]) });
    } else if (typeof headers === 'object') {
      for (const name of objectKeys(headers)) list.push({ name, value: textOf(headers[name]) });
    }
    return list;
  }

  function bodyBytes(body) {
    if (body === undefined || body === null) return undefined;
    if (typeof body === 'string') return new SafeTextEncoder().encode(body);
    if (body instanceof SafeArrayBuffer) return new SafeUint8Array(body.slice(0));
    if (isView(body)) return new SafeUint8Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength));
    throw new SafeTypeError('the body must be a string, an ArrayBuffer or a typed array');
  }

  function toResponse(method, answer) {
    const headers = new SafeHeaders();
    for (const header of isArray(answer?.headers) ? answer.headers : []) {
      try {
        headers.append(header.name, header.value);
      } catch {
        // A header the Headers class refuses is left out.
      }
    }
    const status = isInteger(answer?.status) && answer.status >= 200 && answer.status <= 599 ? answer.status : 200;
    const noBody = method === 'HEAD' || status === 204 || status === 205 || status === 304;
    const body = noBody ? null : (answer?.body ?? null);
    let response;
    try {
      response = new SafeResponse(body, { status, statusText: textOf(answer?.statusText ?? ''), headers });
    } catch {
      response = new SafeResponse(body, { status, headers });
    }
    defineProperty(response, 'url', { value: typeof answer?.url === 'string' ? answer.url : '' });
    return response;
  }

  function netFetch(url, init) {
    let params;
    try {
      const given = optionsObject(init);
      const method = textOf(given.method ?? 'GET').toUpperCase();
      params = { url: textOf(url), method, headers: headerList(given.headers), body: bodyBytes(given.body) };
      if (typeof given.timeout === 'number') params.timeout = given.timeout;
    } catch (error) {
      return SafePromise.reject(error);
    }
    return request('net.fetch', params).then((answer) => toResponse(params.method, answer));
  }

  function quickPick(items, options) {
    if (!isArray(items)) throw new SafeTypeError('items must be an array');
    const sent = items.map((item) => {
      if (typeof item === 'string') return { label: item };
      const given = optionsObject(item);
      return { label: given.label, description: given.description, detail: given.detail };
    });
    const given = optionsObject(options);
    const picked = { title: given.title, placeHolder: given.placeHolder, canPickMany: given.canPickMany };
    return request('window.showQuickPick', { items: sent, options: picked }).then((answer) => {
      if (isArray(answer)) return answer.map((index) => items[index]);
      if (typeof answer === 'number') return items[answer];
      return undefined;
    });
  }

  function translate(key, vars) {
    const text = hasOwn(strings, key) ? strings[key] : textOf(key);
    if (typeof vars !== 'object' || vars === null) return text;
    return text.replace(/\{\{\s*([\w.-]+)\s*\}\}/g, (whole, name) => (hasOwn(vars, name) ? textOf(vars[name]) : whole));
  }

  function settingValue(key) {
    if (settings.has(key)) return settings.get(key);
    const qualified = `${info.id}.${key}`;
    return settings.has(qualified) ? settings.get(qualified) : undefined;
  }

  function register(id, handler) {
    if (typeof id !== 'string') throw new SafeTypeError('the command id must be a string');
    if (typeof handler !== 'function') throw new SafeTypeError('the handler must be a function');
    if (!declared.has(id)) throw new SafeError(`command "${id}" is not declared in contributes.commands`);
    if (handlers.has(id)) throw new SafeError(`command "${id}" is already registered`);
    handlers.set(id, handler);
    request('commands.register', { id }).catch(report);
    return freeze({
      dispose() {
        if (handlers.get(id) !== handler) return;
        handlers.delete(id);
        request('commands.unregister', { id }).catch(() => {});
      },
    });
  }

  const editorRead = (method) => () => request(method, {});

  const vl = {
    apiVersion: 1,
    get plugin() {
      return info;
    },
    commands: {
      register,
      execute: (id, args) => request('commands.execute', { id, args }),
    },
    window: {
      showInformationMessage: message('info'),
      showWarningMessage: message('warning'),
      showErrorMessage: message('error'),
      showInputBox(options) {
        const given = optionsObject(options);
        const sent = { title: given.title, prompt: given.prompt, value: given.value, placeHolder: given.placeHolder };
        return request('window.showInputBox', sent).then(orUndefined);
      },
      showQuickPick: quickPick,
      showOpenDialog(options) {
        const given = optionsObject(options);
        const sent = { title: given.title, canSelectMany: given.canSelectMany, filters: given.filters };
        return request('window.showOpenDialog', sent).then((paths) =>
          isArray(paths) && paths.length > 0 ? paths : undefined,
        );
      },
    },
    editor: {
      getText: editorRead('editor.getText'),
      getSelections: editorRead('editor.getSelections'),
      getLanguageId: editorRead('editor.getLanguageId'),
      getPath: editorRead('editor.getPath'),
      getEol: editorRead('editor.getEol'),
      getVersion: editorRead('editor.getVersion'),
      replaceSelections(texts, options) {
        if (!isArray(texts) || texts.some((text) => typeof text !== 'string')) {
          return SafePromise.reject(new SafeTypeError('texts must be an array of strings'));
        }
        return request('editor.replaceSelections', withVersion({ texts: [...texts] }, options)).then(nothing);
      },
      insertText: (text, options) =>
        request('editor.insertText', withVersion({ text: textOf(text) }, options)).then(nothing),
      setText: (text, options) => request('editor.setText', withVersion({ text: textOf(text) }, options)).then(nothing),
      setSelections(selections, options) {
        if (!isArray(selections)) return SafePromise.reject(new SafeTypeError('selections must be an array'));
        const ranges = selections.map((s) => ({ anchor: optionsObject(s).anchor, head: optionsObject(s).head }));
        return request('editor.setSelections', withVersion({ selections: ranges }, options)).then(nothing);
      },
    },
    documents: {
      list: () => request('documents.list', {}),
      onDidOpen: (listener) => addListener('documents.didOpen', listener, true),
      onDidSave: (listener) => addListener('documents.didSave', listener, true),
      onDidChangeActive: (listener) => addListener('documents.didChangeActive', listener, true),
    },
    workspace: {
      readFile: (path) => request('workspace.readFile', { path }),
    },
    net: { fetch: netFetch },
    clipboard: {
      readText: () => request('clipboard.readText', {}),
      writeText: (text) => request('clipboard.writeText', { text: textOf(text) }).then(nothing),
    },
    settings: {
      get: settingValue,
      onDidChange: (listener) => addListener('settings.didChange', listener, false),
    },
    panels: {
      postMessage: (panelId, message) => request('panels.postMessage', { panelId, message }).then(nothing),
      onMessage: (listener) => addListener('panels.message', listener, false),
    },
    l10n: {
      t: translate,
      get locale() {
        return locale;
      },
    },
  };

  function deepFreeze(value) {
    if ((typeof value !== 'object' && typeof value !== 'function') || value === null || isFrozen(value)) return;
    freeze(value);
    for (const name of getOwnPropertyNames(value)) {
      const descriptor = getOwnPropertyDescriptor(value, name);
      if (descriptor && 'value' in descriptor) deepFreeze(descriptor.value);
    }
  }

  // ---- Calls from the editor ---------------------------------------------------------------------

  function require() {
    throw new SafeError(`require() is not available to ${PRODUCT} plugins: bundle your code into one file`);
  }

  let main = null;
  let ran = false;
  let exportsObject = {};
  let context = null;

  function runMain() {
    if (ran) return;
    ran = true;
    const module = { exports: {} };
    if (main) apply(main, module.exports, [module, module.exports, vl, require]);
    const exported = module.exports;
    exportsObject =
      (typeof exported === 'object' && exported !== null) || typeof exported === 'function' ? exported : {};
  }

  async function activate() {
    runMain();
    context = freeze({ pluginId: info.id, version: info.version, subscriptions: [] });
    if (typeof exportsObject.activate === 'function') await exportsObject.activate(context);
  }

  async function deactivate() {
    if (typeof exportsObject.deactivate === 'function') await exportsObject.deactivate();
    const subscriptions = context && isArray(context.subscriptions) ? [...context.subscriptions] : [];
    for (const subscription of subscriptions) {
      if (typeof subscription?.dispose !== 'function') continue;
      try {
        subscription.dispose();
      } catch (error) {
        report(error);
      }
    }
  }

  async function runCommand(params) {
    const { id, args } = optionsObject(params);
    const handler = handlers.get(id);
    if (!handler) {
      const error = new SafeError(`the plugin did not register command "${textOf(id)}"`);
      error.code = 'notRegistered';
      throw error;
    }
    return await handler(args);
  }

  function answerCall(id, method, params) {
    let work;
    if (method === 'activate') work = activate;
    else if (method === 'deactivate') work = deactivate;
    else if (method === 'command.run') work = () => runCommand(params);
    else work = () => SafePromise.reject(new SafeError(`unknown call ${textOf(method)}`));
    SafePromise.resolve()
      .then(work)
      .then(
        (value) => {
          if (estimate(value) > LIMIT) return { ok: false, error: wireError(tooLarge()) };
          return { ok: true, value };
        },
        (error) => ({ ok: false, error: wireError(error) }),
      )
      .then((answer) => {
        try {
          post({ k: 'ret', id, ...answer });
        } catch (error) {
          const message = `the result cannot be sent to the editor: ${wireError(error).message}`;
          try {
            post({ k: 'ret', id, ok: false, error: { message, code: 'invalid' } });
          } catch {
            // The host times the call out.
          }
        }
      });
  }

  function onHostMessage(event) {
    const data = event.data;
    if (typeof data !== 'object' || data === null || typeof data.k !== 'string') return;
    // The editor's messages are not for the plugin's own listeners.
    event.stopImmediatePropagation();
    switch (data.k) {
      case 'ping':
        post({ k: 'pong', n: data.n });
        return;
      case 'res': {
        const waiting = pending.get(data.id);
        if (!waiting) return;
        pending.delete(data.id);
        if (data.ok) waiting.resolve(data.value);
        else waiting.reject(requestError(data.error));
        return;
      }
      case 'init': {
        const init = optionsObject(data.data);
        const plugin = optionsObject(init.plugin);
        info = freeze({
          id: textOf(plugin.id ?? ''),
          name: textOf(plugin.name ?? ''),
          version: textOf(plugin.version ?? ''),
        });
        const given = optionsObject(init.settings);
        settings = new SafeMap();
        for (const key of objectKeys(given)) settings.set(key, given[key]);
        strings = optionsObject(init.l10n);
        locale = typeof init.locale === 'string' && init.locale !== '' ? init.locale : 'en';
        declared = new SafeSet(isArray(init.commands) ? init.commands : []);
        return;
      }
      case 'call':
        answerCall(data.id, data.method, data.params);
        return;
      case 'event': {
        const payload = data.data;
        if (data.name === 'settings.didChange') {
          const change = optionsObject(payload);
          settings.set(change.key, change.value);
          fire('settings.didChange', [freeze({ key: change.key, value: change.value })]);
        } else if (data.name === 'l10n.didChange') {
          const change = optionsObject(payload);
          strings = optionsObject(change.l10n);
          if (typeof change.locale === 'string' && change.locale !== '') locale = change.locale;
        } else if (data.name === 'panels.message') {
          const delivery = optionsObject(payload);
          fire('panels.message', [delivery.panelId, delivery.message]);
        } else {
          fire(data.name, [payload]);
        }
        return;
      }
    }
  }

  // Capturing, and first: at the target capturing listeners run before the others, so no listener
  // the plugin adds later sees the editor's messages first.
  listen('message', onHostMessage, true);
  listen('error', (event) => {
    event.preventDefault();
    report(event.error !== undefined && event.error !== null ? event.error : event.message);
  });
  listen('unhandledrejection', (event) => {
    event.preventDefault();
    report(event.reason);
  });

  sealGlobals();
  deepFreeze(vl);
  replace(scope, 'vl', vl);
  defineProperty(scope, '__vlDefine', {
    configurable: true,
    writable: false,
    enumerable: false,
    value: function __vlDefine(fn) {
      deleteProperty(scope, '__vlDefine');
      if (main === null && typeof fn === 'function') main = fn;
      post({ k: 'loaded' });
    },
  });
})(self);
