// The start of every plugin worker, run before any plugin code. It takes what it needs from the
// worker's global scope first, then removes every way out (network, storage, other code, code
// from strings, raw messages) and installs `vl`, whose calls become requests to the editor.
// Later changes plugin code makes to the globals cannot change how this talks to the editor: past
// the start it calls built-in methods only through the references taken here, never chains its own
// promises, keeps its tables in objects without a prototype, writes properties by definition
// rather than assignment, and reads the editor's messages by their own properties only. A plugin
// that replaces `Promise.prototype.then`, `Map.prototype.get`, the array iterator or puts a `then`
// on every object still gets its commands answered.
(function (scope) {
  'use strict';
  const apply = Reflect.apply;
  const post = scope.postMessage.bind(scope);
  const listen = scope.addEventListener.bind(scope);
  const queueTask = scope.queueMicrotask.bind(scope);
  const freeze = Object.freeze;
  const isFrozen = Object.isFrozen;
  const create = Object.create;
  const defineProperty = Object.defineProperty;
  const getPrototypeOf = Object.getPrototypeOf;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const getOwnPropertyNames = Object.getOwnPropertyNames;
  const objectKeys = Object.keys;
  const hasOwn = Object.hasOwn;
  const deleteProperty = Reflect.deleteProperty;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const isInteger = Number.isInteger;
  const SafePromise = Promise;
  const SafeSet = Set;
  const SafeError = Error;
  const SafeTypeError = TypeError;
  const SafeRangeError = RangeError;
  const SafeResponse = Response;
  const SafeHeaders = Headers;
  const SafeUint8Array = Uint8Array;
  const SafeString = String;
  const realSetTimeout = scope.setTimeout;
  const realSetInterval = scope.setInterval;
  const FunctionPrototype = Function.prototype;
  const PromisePrototype = Promise.prototype;
  const ObjectPrototype = Object.prototype;
  const TypedArrayPrototype = getPrototypeOf(Uint8Array.prototype);
  const speciesSymbol = Symbol.species;

  /** The getter of a built-in accessor, or null where the platform has none. */
  function getterOf(prototype, name) {
    const descriptor = prototype ? getOwnPropertyDescriptor(prototype, name) : undefined;
    return descriptor && typeof descriptor.get === 'function' ? descriptor.get : null;
  }
  const globalPrototype = (name) => (typeof scope[name] === 'function' ? scope[name].prototype : null);

  const promiseThen = PromisePrototype.then;
  const setAdd = SafeSet.prototype.add;
  const setHas = SafeSet.prototype.has;
  const setForEach = SafeSet.prototype.forEach;
  const setSize = getterOf(SafeSet.prototype, 'size');
  const mapForEach = Map.prototype.forEach;
  const mapSize = getterOf(Map.prototype, 'size');
  const regExpExec = RegExp.prototype.exec;
  const stringSlice = SafeString.prototype.slice;
  const toUpperCase = SafeString.prototype.toUpperCase;
  const arrayBufferByteLength = getterOf(ArrayBuffer.prototype, 'byteLength');
  const typedArrayBuffer = getterOf(TypedArrayPrototype, 'buffer');
  const typedArrayByteOffset = getterOf(TypedArrayPrototype, 'byteOffset');
  const typedArrayByteLength = getterOf(TypedArrayPrototype, 'byteLength');
  const dataViewBuffer = getterOf(DataView.prototype, 'buffer');
  const dataViewByteOffset = getterOf(DataView.prototype, 'byteOffset');
  const dataViewByteLength = getterOf(DataView.prototype, 'byteLength');
  const blobSize = getterOf(globalPrototype('Blob'), 'size');
  const headersForEach = SafeHeaders.prototype.forEach;
  const headersAppend = SafeHeaders.prototype.append;
  const encode = TextEncoder.prototype.encode;
  const encoder = new TextEncoder();
  const messageData = getterOf(globalPrototype('MessageEvent'), 'data');
  const errorEventError = getterOf(globalPrototype('ErrorEvent'), 'error');
  const errorEventMessage = getterOf(globalPrototype('ErrorEvent'), 'message');
  const rejectionReason = getterOf(globalPrototype('PromiseRejectionEvent'), 'reason');
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const preventDefault = Event.prototype.preventDefault;

  /** The prototypes of the worker's own built-ins: a `then` found there does not make a thenable. */
  const builtinPrototypes = new SafeSet();
  for (const name of [
    'Object',
    'Function',
    'Array',
    'String',
    'Number',
    'Boolean',
    'Symbol',
    'BigInt',
    'Date',
    'RegExp',
    'Error',
    'Map',
    'Set',
    'WeakMap',
    'WeakSet',
    'ArrayBuffer',
    'DataView',
    'Blob',
    'Response',
    'Headers',
  ]) {
    const prototype = globalPrototype(name);
    if (prototype) apply(setAdd, builtinPrototypes, [prototype]);
  }
  apply(setAdd, builtinPrototypes, [TypedArrayPrototype]);

  /** What `then` of a promise asks for its result's constructor: always the real Promise. */
  const realSpecies = create(null);
  realSpecies[speciesSymbol] = SafePromise;

  const LIMIT = 67108864;
  const HOST_ERROR = 'plugins:hostError.';
  const PRODUCT = 'Fennimar+';

  // ---- Safe basics ---------------------------------------------------------------------------

  const isObjectLike = (value) => (typeof value === 'object' || typeof value === 'function') && value !== null;

  /** A property the object has itself; never one a plugin put on a shared prototype. */
  const own = (object, name) => (isObjectLike(object) && hasOwn(object, name) ? object[name] : undefined);

  /** A property read that cannot throw. */
  function field(object, name) {
    try {
      return object[name];
    } catch {
      return undefined;
    }
  }

  /** A descriptor object that inherits nothing (a `get` on Object.prototype would spoil a literal). */
  function dataDescriptor(value, writable, enumerable, configurable) {
    const descriptor = create(null);
    descriptor.value = value;
    descriptor.writable = writable;
    descriptor.enumerable = enumerable;
    descriptor.configurable = configurable;
    return descriptor;
  }

  /** Sets a property by definition: no setter on a prototype is called. */
  function put(target, name, value) {
    defineProperty(target, name, dataDescriptor(value, true, true, true));
  }

  function append(list, value) {
    put(list, list.length, value);
  }

  function removeItem(list, item) {
    let i = 0;
    while (i < list.length && list[i] !== item) i++;
    if (i === list.length) return;
    for (; i < list.length - 1; i++) list[i] = list[i + 1];
    list.length = list.length - 1;
  }

  function copyList(list) {
    const copy = [];
    for (let i = 0; i < list.length; i++) append(copy, list[i]);
    return copy;
  }

  /** The result of a built-in getter, or undefined when the value is not of its kind. */
  function read(getter, value) {
    if (getter === null) return undefined;
    try {
      return apply(getter, value, []);
    } catch {
      return undefined;
    }
  }

  const rejected = (error) => new SafePromise((_resolve, reject) => reject(error));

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
      defineProperty(target, name, dataDescriptor(value, false, false, false));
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

  function withFirst(first, rest) {
    const args = [first];
    for (let i = 0; i < rest.length; i++) append(args, rest[i]);
    return args;
  }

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
      return apply(realSetTimeout, scope, withFirst(handler, rest));
    });
    replace(scope, 'setInterval', function setInterval(handler, ...rest) {
      if (typeof handler !== 'function') throw new SafeTypeError('setInterval needs a function');
      return apply(realSetInterval, scope, withFirst(handler, rest));
    });
    replace(scope, '__vlImport', function __vlImport() {
      return rejected(new SafeTypeError(`import() is not available to ${PRODUCT} plugins: bundle your code`));
    });
  }

  // ---- Settling what plugin code returns ---------------------------------------------------

  /** Whether the value descends from the real promise prototype. */
  function looksLikePromise(value) {
    for (let o = getPrototypeOf(value); o !== null; o = getPrototypeOf(o)) if (o === PromisePrototype) return true;
    return false;
  }

  /**
   * The `then` that makes a value a thenable: on the value itself or on a prototype of the plugin's
   * own, never one put on a built-in prototype.
   */
  function thenOf(value) {
    for (let o = value; o !== null; o = getPrototypeOf(o)) {
      if (apply(setHas, builtinPrototypes, [o])) return undefined;
      const descriptor = getOwnPropertyDescriptor(o, 'then');
      if (!descriptor) continue;
      if (hasOwn(descriptor, 'value')) return descriptor.value;
      const get = own(descriptor, 'get');
      return typeof get === 'function' ? apply(get, value, []) : undefined;
    }
    return undefined;
  }

  /**
   * Waits for a real promise with the captured `then`. For the moment of that call the promise
   * names a constructor of its own, so that `then` makes its result with the real Promise whatever
   * the plugin put on Promise.prototype.constructor or Promise[Symbol.species].
   */
  function observe(promise, done, failed) {
    let pinned = false;
    if (!hasOwn(promise, 'constructor')) {
      try {
        defineProperty(promise, 'constructor', dataDescriptor(realSpecies, false, false, true));
        pinned = true;
      } catch {
        // A frozen promise keeps the constructor it has.
      }
    }
    try {
      apply(promiseThen, promise, [done, failed]);
    } catch (error) {
      failed(error);
    } finally {
      if (pinned) deleteProperty(promise, 'constructor');
    }
  }

  /**
   * Calls `done` with the value once it settled (awaited like `await` would, for promises and
   * thenables) or `failed` with the reason; each at most once, and never through anything that
   * plugin code can replace.
   */
  function settle(value, done, failed) {
    let finished = false;
    const ok = (result) => {
      if (finished) return;
      finished = true;
      done(result);
    };
    const bad = (error) => {
      if (finished) return;
      finished = true;
      failed(error);
    };
    if (!isObjectLike(value)) {
      ok(value);
      return;
    }
    try {
      if (looksLikePromise(value)) {
        observe(value, ok, bad);
        return;
      }
      const then = thenOf(value);
      if (typeof then !== 'function') {
        ok(value);
        return;
      }
      apply(then, value, [(result) => settle(result, ok, bad), bad]);
    } catch (error) {
      bad(error);
    }
  }

  // ---- Sizes ---------------------------------------------------------------------------------

  /** The byte length of an ArrayBuffer or a view, or undefined for anything else. */
  function byteLengthOf(item) {
    const buffer = read(arrayBufferByteLength, item);
    if (buffer !== undefined) return buffer;
    if (!isView(item)) return undefined;
    const typed = read(typedArrayByteLength, item);
    return typed !== undefined ? typed : read(dataViewByteLength, item);
  }

  /** The estimated clone size, stopping once it passes the limit. */
  function estimate(value) {
    const seen = new SafeSet();
    const stack = create(null);
    let top = 0;
    stack[top++] = value;
    const push = (item) => {
      stack[top++] = item;
    };
    let total = 0;
    while (top > 0 && total <= LIMIT) {
      const item = stack[--top];
      if (typeof item === 'string') {
        total += 8 + 2 * item.length;
        continue;
      }
      if (typeof item !== 'object' || item === null) {
        total += 8;
        continue;
      }
      if (apply(setHas, seen, [item])) continue;
      apply(setAdd, seen, [item]);
      // Arrays and plain objects, by far the most, are told without a failing brand check.
      const plain = isArray(item) || getPrototypeOf(item) === ObjectPrototype;
      const bytes = plain ? undefined : byteLengthOf(item);
      const size = plain || bytes !== undefined ? undefined : read(blobSize, item);
      if (isArray(item)) {
        total += 16 + 8 * item.length;
        for (let i = 0; i < item.length && total <= LIMIT; i++) push(item[i]);
      } else if (bytes !== undefined) total += bytes + 16;
      else if (size !== undefined) total += size + 16;
      else if (!plain && read(mapSize, item) !== undefined) {
        total += 16;
        apply(mapForEach, item, [(entry, key) => (push(key), push(entry))]);
      } else if (!plain && read(setSize, item) !== undefined) {
        total += 16;
        apply(setForEach, item, [(entry) => push(entry)]);
      } else {
        total += 16;
        const keys = objectKeys(item);
        for (let i = 0; i < keys.length; i++) {
          total += 8 + 2 * keys[i].length;
          push(item[keys[i]]);
          if (total > LIMIT) break;
        }
      }
    }
    return total;
  }

  function tooLarge() {
    const error = new SafeRangeError('the message is larger than 64 MB');
    put(error, 'code', 'tooLarge');
    put(error, 'i18n', { key: HOST_ERROR + 'messageTooLarge' });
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
    const isObject = isObjectLike(error);
    const message = isObject ? field(error, 'message') : undefined;
    const code = isObject ? field(error, 'code') : undefined;
    const wire = {
      message: typeof message === 'string' ? message : textOf(error),
      code: typeof code === 'string' ? code : 'failed',
    };
    const stack = isObject ? field(error, 'stack') : undefined;
    if (typeof stack === 'string') put(wire, 'stack', stack);
    const i18n = isObject ? field(error, 'i18n') : undefined;
    const key = isObjectLike(i18n) ? field(i18n, 'key') : undefined;
    if (typeof key === 'string') {
      const text = { key };
      const vars = field(i18n, 'vars');
      if (isObjectLike(vars)) {
        const copy = create(null);
        let names = [];
        try {
          names = objectKeys(vars);
        } catch {
          // A proxy that refuses its keys gives none.
        }
        for (let i = 0; i < names.length; i++) {
          const value = field(vars, names[i]);
          if (typeof value === 'string') copy[names[i]] = value;
        }
        put(text, 'vars', copy);
      }
      put(wire, 'i18n', text);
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
    const message = own(wire, 'message');
    const code = own(wire, 'code');
    const i18n = own(wire, 'i18n');
    const error = new SafeError(typeof message === 'string' ? message : 'request failed');
    put(error, 'name', code === 'permission' ? 'PermissionError' : 'VlError');
    put(error, 'code', typeof code === 'string' ? code : 'failed');
    if (i18n) put(error, 'i18n', i18n);
    return error;
  }

  // ---- Requests to the editor ---------------------------------------------------------------

  let nextRequest = 1;
  /** Waiting requests by id: {done, failed}. */
  const pending = create(null);

  /** Sends one request; `done` gets the answer, `failed` the error. */
  function send(method, params, done, failed) {
    let size;
    try {
      size = estimate(params);
    } catch (error) {
      failed(error);
      return;
    }
    if (size > LIMIT) {
      failed(tooLarge());
      return;
    }
    const id = nextRequest++;
    pending[id] = { done, failed };
    try {
      post({ k: 'req', id, method, params });
    } catch (error) {
      delete pending[id];
      failed(error);
    }
  }

  /** A request as plugin code sees it: a promise of the answer, shaped by `shape` when given. */
  function request(method, params, shape) {
    return new SafePromise((resolve, reject) => {
      const done =
        shape === undefined
          ? resolve
          : (value) => {
              let shaped;
              try {
                shaped = shape(value);
              } catch (error) {
                reject(error);
                return;
              }
              resolve(shaped);
            };
      send(method, params, done, reject);
    });
  }

  const ignore = () => undefined;

  // ---- State from the editor ----------------------------------------------------------------

  let info = freeze({ id: '', name: '', version: '' });
  let settings = create(null);
  let strings = {};
  let locale = 'en';
  let declared = create(null);
  const handlers = create(null);
  /** Listener entries by event name: host events and the local ones. */
  const listeners = create(null);

  function fire(name, args) {
    if (!hasOwn(listeners, name)) return;
    const list = copyList(listeners[name]);
    for (let i = 0; i < list.length; i++) {
      try {
        apply(list[i].listener, undefined, args);
      } catch (error) {
        report(error);
      }
    }
  }

  /** Adds a listener; `hostEvent` events are subscribed at the host while any listener is left. */
  function addListener(name, listener, hostEvent) {
    if (typeof listener !== 'function') throw new SafeTypeError('the listener must be a function');
    if (!hasOwn(listeners, name)) listeners[name] = [];
    const list = listeners[name];
    const entry = { listener };
    append(list, entry);
    if (hostEvent && list.length === 1) send('events.subscribe', { name }, ignore, report);
    let disposed = false;
    return freeze({
      dispose() {
        if (disposed) return;
        disposed = true;
        removeItem(list, entry);
        if (hostEvent && list.length === 0) send('events.unsubscribe', { name }, ignore, ignore);
      },
    });
  }

  // ---- The plugin API -------------------------------------------------------------------------

  const optionsObject = (value) => (typeof value === 'object' && value !== null ? value : {});
  const nothing = () => undefined;
  const orUndefined = (value) => (value === null ? undefined : value);

  function withVersion(params, options) {
    const version = optionsObject(options).ifVersion;
    if (version === undefined || version === null) return params;
    const given = optionsObject(version);
    return { ...params, ifVersion: { documentId: given.documentId, version: given.version } };
  }

  function message(kind) {
    return (text, ...items) => {
      const sent = [];
      for (let i = 0; i < items.length; i++) if (typeof items[i] === 'string') append(sent, items[i]);
      return request('window.showMessage', { kind, message: textOf(text), items: sent }, orUndefined);
    };
  }

  function headerList(headers) {
    const list = [];
    if (headers === undefined || headers === null) return list;
    try {
      apply(headersForEach, headers, [(value, name) => append(list, { name, value })]);
      return list;
    } catch {
      // Not a Headers object: an array of pairs or a plain object.
    }
    if (isArray(headers)) {
      for (let i = 0; i < headers.length; i++) {
        const pair = headers[i];
        append(list, { name: textOf(pair?.[0]), value: textOf(pair?.[1]) });
      }
    } else if (typeof headers === 'object') {
      const names = objectKeys(headers);
      for (let i = 0; i < names.length; i++) append(list, { name: names[i], value: textOf(headers[names[i]]) });
    }
    return list;
  }

  function bodyBytes(body) {
    if (body === undefined || body === null) return undefined;
    if (typeof body === 'string') return apply(encode, encoder, [body]);
    if (read(arrayBufferByteLength, body) !== undefined) return new SafeUint8Array(new SafeUint8Array(body));
    if (isView(body)) {
      const typed = read(typedArrayBuffer, body) !== undefined;
      const buffer = read(typed ? typedArrayBuffer : dataViewBuffer, body);
      const offset = read(typed ? typedArrayByteOffset : dataViewByteOffset, body);
      const length = read(typed ? typedArrayByteLength : dataViewByteLength, body);
      return new SafeUint8Array(new SafeUint8Array(buffer, offset, length));
    }
    throw new SafeTypeError('the body must be a string, an ArrayBuffer or a typed array');
  }

  function toResponse(method, answer) {
    const headers = new SafeHeaders();
    const given = own(answer, 'headers');
    for (let i = 0; isArray(given) && i < given.length; i++) {
      try {
        apply(headersAppend, headers, [own(given[i], 'name'), own(given[i], 'value')]);
      } catch {
        // A header the Headers class refuses is left out.
      }
    }
    const answered = own(answer, 'status');
    const status = isInteger(answered) && answered >= 200 && answered <= 599 ? answered : 200;
    const noBody = method === 'HEAD' || status === 204 || status === 205 || status === 304;
    const body = noBody ? null : (own(answer, 'body') ?? null);
    const init = create(null);
    init.status = status;
    init.headers = headers;
    let response;
    try {
      const withText = create(null);
      withText.status = status;
      withText.headers = headers;
      withText.statusText = textOf(own(answer, 'statusText') ?? '');
      response = new SafeResponse(body, withText);
    } catch {
      response = new SafeResponse(body, init);
    }
    const url = own(answer, 'url');
    defineProperty(response, 'url', dataDescriptor(typeof url === 'string' ? url : '', false, false, false));
    return response;
  }

  function netFetch(url, init) {
    let params;
    try {
      const given = optionsObject(init);
      const method = apply(toUpperCase, textOf(given.method ?? 'GET'), []);
      params = { url: textOf(url), method, headers: headerList(given.headers), body: bodyBytes(given.body) };
      if (typeof given.timeout === 'number') params = { ...params, timeout: given.timeout };
    } catch (error) {
      return rejected(error);
    }
    return request('net.fetch', params, (answer) => toResponse(params.method, answer));
  }

  function quickPick(items, options) {
    if (!isArray(items)) throw new SafeTypeError('items must be an array');
    const sent = [];
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      if (typeof item === 'string') {
        append(sent, { label: item });
      } else {
        const given = optionsObject(item);
        append(sent, { label: given.label, description: given.description, detail: given.detail });
      }
    }
    const given = optionsObject(options);
    const picked = { title: given.title, placeHolder: given.placeHolder, canPickMany: given.canPickMany };
    return request('window.showQuickPick', { items: sent, options: picked }, (answer) => {
      if (isArray(answer)) {
        const chosen = [];
        for (let i = 0; i < answer.length; i++) append(chosen, items[answer[i]]);
        return chosen;
      }
      if (typeof answer === 'number') return items[answer];
      return undefined;
    });
  }

  const PLACEHOLDER = /\{\{\s*([\w.-]+)\s*\}\}/g;

  function translate(key, vars) {
    const text = textOf(hasOwn(strings, key) ? strings[key] : key);
    if (typeof vars !== 'object' || vars === null) return text;
    let out = '';
    let from = 0;
    PLACEHOLDER.lastIndex = 0;
    for (let match = apply(regExpExec, PLACEHOLDER, [text]); match !== null;) {
      const name = match[1];
      out += apply(stringSlice, text, [from, match.index]) + (hasOwn(vars, name) ? textOf(vars[name]) : match[0]);
      from = match.index + match[0].length;
      match = apply(regExpExec, PLACEHOLDER, [text]);
    }
    return out + apply(stringSlice, text, [from]);
  }

  function settingValue(key) {
    if (hasOwn(settings, key)) return settings[key];
    const qualified = `${info.id}.${key}`;
    return hasOwn(settings, qualified) ? settings[qualified] : undefined;
  }

  function register(id, handler) {
    if (typeof id !== 'string') throw new SafeTypeError('the command id must be a string');
    if (typeof handler !== 'function') throw new SafeTypeError('the handler must be a function');
    if (!hasOwn(declared, id)) throw new SafeError(`command "${id}" is not declared in contributes.commands`);
    if (hasOwn(handlers, id)) throw new SafeError(`command "${id}" is already registered`);
    handlers[id] = handler;
    send('commands.register', { id }, ignore, report);
    return freeze({
      dispose() {
        if (!hasOwn(handlers, id) || handlers[id] !== handler) return;
        delete handlers[id];
        send('commands.unregister', { id }, ignore, ignore);
      },
    });
  }

  const editorRead = (method) => () => request(method, {});

  function isStringList(texts) {
    if (!isArray(texts)) return false;
    for (let i = 0; i < texts.length; i++) if (typeof texts[i] !== 'string') return false;
    return true;
  }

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
        return request('window.showInputBox', sent, orUndefined);
      },
      showQuickPick: quickPick,
      showOpenDialog(options) {
        const given = optionsObject(options);
        const sent = { title: given.title, canSelectMany: given.canSelectMany, filters: given.filters };
        return request('window.showOpenDialog', sent, (paths) =>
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
        if (!isStringList(texts)) return rejected(new SafeTypeError('texts must be an array of strings'));
        return request('editor.replaceSelections', withVersion({ texts: copyList(texts) }, options), nothing);
      },
      insertText: (text, options) =>
        request('editor.insertText', withVersion({ text: textOf(text) }, options), nothing),
      setText: (text, options) => request('editor.setText', withVersion({ text: textOf(text) }, options), nothing),
      setSelections(selections, options) {
        if (!isArray(selections)) return rejected(new SafeTypeError('selections must be an array'));
        const ranges = [];
        for (let i = 0; i < selections.length; i++) {
          const given = optionsObject(selections[i]);
          append(ranges, { anchor: given.anchor, head: given.head });
        }
        return request('editor.setSelections', withVersion({ selections: ranges }, options), nothing);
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
      writeText: (text) => request('clipboard.writeText', { text: textOf(text) }, nothing),
    },
    settings: {
      get: settingValue,
      onDidChange: (listener) => addListener('settings.didChange', listener, false),
    },
    panels: {
      postMessage: (panelId, message) => request('panels.postMessage', { panelId, message }, nothing),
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

  // Each call answers through `done` (with the value) or `failed` (with the error), once.

  function activate(done, failed) {
    runMain();
    context = freeze({ pluginId: info.id, version: info.version, subscriptions: [] });
    const start = exportsObject.activate;
    if (typeof start !== 'function') return done(undefined);
    settle(apply(start, exportsObject, [context]), () => done(undefined), failed);
  }

  function deactivate(done, failed) {
    const stop = exportsObject.deactivate;
    const disposeAll = () => {
      const given = context ? context.subscriptions : undefined;
      const subscriptions = isArray(given) ? copyList(given) : [];
      for (let i = 0; i < subscriptions.length; i++) {
        const subscription = subscriptions[i];
        const dispose = isObjectLike(subscription) ? field(subscription, 'dispose') : undefined;
        if (typeof dispose !== 'function') continue;
        try {
          apply(dispose, subscription, []);
        } catch (error) {
          report(error);
        }
      }
      done(undefined);
    };
    if (typeof stop !== 'function') return disposeAll();
    settle(apply(stop, exportsObject, []), disposeAll, failed);
  }

  function runCommand(params, done, failed) {
    const id = own(params, 'id');
    const handler = typeof id === 'string' && hasOwn(handlers, id) ? handlers[id] : undefined;
    if (typeof handler !== 'function') {
      const error = new SafeError(`the plugin did not register command "${textOf(id)}"`);
      put(error, 'code', 'notRegistered');
      failed(error);
      return;
    }
    settle(apply(handler, undefined, [own(params, 'args')]), done, failed);
  }

  function postAnswer(id, answer) {
    try {
      post(answer);
    } catch (error) {
      const message = `the result cannot be sent to the editor: ${wireError(error).message}`;
      try {
        post({ k: 'ret', id, ok: false, error: { message, code: 'invalid' } });
      } catch {
        // The host times the call out.
      }
    }
  }

  function answerCall(id, method, params) {
    let answered = false;
    const failed = (error) => {
      if (answered) return;
      answered = true;
      postAnswer(id, { k: 'ret', id, ok: false, error: wireError(error) });
    };
    const done = (value) => {
      if (answered) return;
      let size;
      try {
        size = estimate(value);
      } catch (error) {
        failed(error);
        return;
      }
      if (size > LIMIT) {
        failed(tooLarge());
        return;
      }
      answered = true;
      postAnswer(id, { k: 'ret', id, ok: true, value });
    };
    queueTask(() => {
      try {
        if (method === 'activate') activate(done, failed);
        else if (method === 'deactivate') deactivate(done, failed);
        else if (method === 'command.run') runCommand(params, done, failed);
        else failed(new SafeError(`unknown call ${textOf(method)}`));
      } catch (error) {
        failed(error);
      }
    });
  }

  function onEvent(name, payload) {
    if (name === 'settings.didChange') {
      const key = own(payload, 'key');
      const value = own(payload, 'value');
      if (typeof key === 'string') settings[key] = value;
      fire('settings.didChange', [freeze({ key, value })]);
    } else if (name === 'l10n.didChange') {
      strings = optionsObject(own(payload, 'l10n'));
      const given = own(payload, 'locale');
      if (typeof given === 'string' && given !== '') locale = given;
    } else if (name === 'panels.message') {
      fire('panels.message', [own(payload, 'panelId'), own(payload, 'message')]);
    } else if (typeof name === 'string') {
      fire(name, [payload]);
    }
  }

  function onInit(init) {
    const plugin = own(init, 'plugin');
    info = freeze({
      id: textOf(own(plugin, 'id') ?? ''),
      name: textOf(own(plugin, 'name') ?? ''),
      version: textOf(own(plugin, 'version') ?? ''),
    });
    const given = optionsObject(own(init, 'settings'));
    const keys = objectKeys(given);
    settings = create(null);
    for (let i = 0; i < keys.length; i++) settings[keys[i]] = given[keys[i]];
    strings = optionsObject(own(init, 'l10n'));
    const code = own(init, 'locale');
    locale = typeof code === 'string' && code !== '' ? code : 'en';
    const commands = own(init, 'commands');
    declared = create(null);
    for (let i = 0; isArray(commands) && i < commands.length; i++) {
      if (typeof commands[i] === 'string') declared[commands[i]] = true;
    }
  }

  function onHostMessage(event) {
    const data = messageData === null ? event.data : read(messageData, event);
    const kind = own(data, 'k');
    if (typeof kind !== 'string') return;
    // The editor's messages are not for the plugin's own listeners.
    apply(stopImmediatePropagation, event, []);
    switch (kind) {
      case 'ping':
        post({ k: 'pong', n: own(data, 'n') });
        return;
      case 'res': {
        const id = own(data, 'id');
        if (typeof id !== 'number' || !hasOwn(pending, id)) return;
        const waiting = pending[id];
        delete pending[id];
        if (own(data, 'ok') === true) waiting.done(own(data, 'value'));
        else waiting.failed(requestError(own(data, 'error')));
        return;
      }
      case 'init':
        onInit(own(data, 'data'));
        return;
      case 'call':
        answerCall(own(data, 'id'), own(data, 'method'), own(data, 'params'));
        return;
      case 'event':
        onEvent(own(data, 'name'), own(data, 'data'));
        return;
    }
  }

  // Capturing, and first: at the target capturing listeners run before the others, so no listener
  // the plugin adds later sees the editor's messages first.
  listen('message', onHostMessage, true);
  listen('error', (event) => {
    apply(preventDefault, event, []);
    const error = read(errorEventError, event);
    report(error !== undefined && error !== null ? error : read(errorEventMessage, event));
  });
  listen('unhandledrejection', (event) => {
    apply(preventDefault, event, []);
    report(read(rejectionReason, event));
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
