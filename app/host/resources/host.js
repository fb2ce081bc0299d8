// The page side of the desktop host, injected at document start into the top frame of the
// main window only. The host puts this launch's token into TOKEN; it never leaves this closure
// except as the header of our own command requests.
(() => {
  'use strict';
  if (window.top !== window || window.__vlHost) return;

  const TOKEN = '__VL_TOKEN__';
  const BASE = 'vl-ipc://localhost/';
  const eventListeners = new Map();
  const channels = new Map();
  const closeListeners = new Set();
  const dropListeners = new Set();
  let nextChannel = 1;
  const QUIT_REQUESTED = 'vl://quit-requested';
  let quitWaiting = false;

  // The host's web extension: small commands as messages, large bodies and replies as shared
  // memory instead of the scheme's small pieces. Taken out of the global scope at once.
  const bulk = window.__vlHostExtension;
  if (bulk) delete window.__vlHostExtension;
  const BULK_MIN = 1 << 20;
  const bulkWaiting = new Map();
  if (bulk) {
    bulk.onArrive((id) => {
      const resolve = bulkWaiting.get(id);
      if (!resolve) return;
      bulkWaiting.delete(id);
      resolve(bulk.take(id));
    });
  }
  function bulkReply(id) {
    const ready = bulk.take(id);
    if (ready) return Promise.resolve(ready);
    return new Promise((resolve) => bulkWaiting.set(id, resolve));
  }

  // A reply that is one string comes as its UTF-8 bytes, not as JSON. Every U+FEFF in it is
  // its own character: a decoder that takes a leading one for a byte order mark loses it.
  const STRING_REPLY = 'application/x-vl-string';
  const stringDecoder = new TextDecoder('utf-8', { ignoreBOM: true });

  async function decode(response) {
    const type = response.headers.get('content-type') || '';
    const isJson = type.startsWith('application/json');
    const isString = type.startsWith(STRING_REPLY);
    const bulkId = bulk && response.ok ? response.headers.get('x-vl-bulk') : null;
    if (bulkId) {
      // The extension made text replies strings already, and the rest an ArrayBuffer.
      const value = await bulkReply(bulkId);
      if (value === null || value === undefined) throw 'the reply could not be read';
      if (isString) return value;
      return isJson ? JSON.parse(value) : new Uint8Array(value);
    }
    if (response.ok) {
      if (isString) return stringDecoder.decode(await response.arrayBuffer());
      if (!isJson) return new Uint8Array(await response.arrayBuffer());
      const text = await response.text();
      return text.length ? JSON.parse(text) : null;
    }
    const text = await response.text();
    if (isJson) {
      let error;
      try {
        error = JSON.parse(text);
      } catch {
        throw text;
      }
      throw error;
    }
    throw text;
  }

  function post(path, body, headers) {
    headers = { ...headers };
    if (bulk) {
      headers['x-vl-bulk-ok'] = '1';
      const size = typeof body === 'string' ? body.length : body ? body.byteLength : 0;
      if (size >= BULK_MIN) {
        // Strings go as they are: the extension turns them into UTF-8.
        let bytes = body;
        if (body instanceof ArrayBuffer) bytes = new Uint8Array(body);
        else if (typeof body !== 'string' && !(body instanceof Uint8Array))
          bytes = new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
        const id = bulk.send(bytes);
        if (id) {
          headers['x-vl-bulk-body'] = id;
          body = undefined;
        }
      }
    }
    return fetch(BASE + path, {
      method: 'POST',
      body,
      headers: { ...headers, 'x-vl-token': TOKEN },
      cache: 'no-store',
    }).then(decode);
  }

  function hostCall(op, args) {
    return post('__host/' + op, JSON.stringify(args ?? {}), { 'content-type': 'application/json' });
  }

  // A reply of the message path: (status, content type, text, ArrayBuffer or {head, text}).
  function settle(status, type, body, resolve, reject) {
    const isJson = type.startsWith('application/json');
    if (status >= 200 && status < 300) {
      if (type.startsWith(STRING_REPLY)) resolve(body);
      else if (!isJson) resolve(body instanceof ArrayBuffer ? new Uint8Array(body) : body);
      else resolve(body.length ? JSON.parse(body) : null);
      return;
    }
    if (isJson) {
      try {
        reject(JSON.parse(body));
      } catch {
        reject(String(body));
      }
      return;
    }
    reject(typeof body === 'string' ? body : 'the host did not answer');
  }

  // The argument that is one large string, if any: it travels as the request's bytes and the
  // others as "x-vl-meta", which spares JSON escaping on both sides. Strings with lone
  // surrogates keep the JSON path, which reports them as it always did.
  function largeTextArg(args) {
    if (!args || typeof args !== 'object' || Array.isArray(args)) return null;
    let best = null;
    for (const key of Object.keys(args)) {
      const value = args[key];
      if (typeof value !== 'string' || value.length < BULK_MIN || !/^[A-Za-z0-9_]+$/.test(key)) continue;
      if (best === null || value.length > args[best].length) best = key;
    }
    if (best === null || typeof args[best].isWellFormed !== 'function' || !args[best].isWellFormed()) return null;
    return best;
  }

  function invoke(command, args) {
    const textKey = largeTextArg(args);
    if (textKey !== null) {
      const rest = { ...args };
      delete rest[textKey];
      const text = args[textKey];
      return post(encodeURIComponent(command), bulk ? text : new TextEncoder().encode(text), {
        'content-type': 'application/octet-stream',
        'x-vl-meta': encodeURIComponent(JSON.stringify(rest)),
        'x-vl-text-arg': textKey,
      });
    }
    const json = JSON.stringify(args ?? {});
    // Small commands go as one message each way when the host's extension is there.
    if (bulk && json.length < BULK_MIN) return callMessage(command, json, false);
    return post(encodeURIComponent(command), json, { 'content-type': 'application/json' });
  }

  function callMessage(command, json, textFrame) {
    return new Promise((resolve, reject) =>
      bulk.call(
        String(command),
        json,
        TOKEN,
        (status, type, body) => settle(status, type, body, resolve, reject),
        textFrame,
      ),
    );
  }

  // For a command whose reply is a byte frame of a JSON head and UTF-8 text: resolves to
  // {head, text}, both strings, when the extension could make them (one pass over the bytes in
  // the web process, no buffer for the page to decode), else to the frame's bytes.
  function invokeTextFrame(command, args) {
    const json = JSON.stringify(args ?? {});
    if (!bulk || json.length >= BULK_MIN) return invoke(command, args);
    return callMessage(command, json, true);
  }

  async function invokeRaw(command, body, headers) {
    // A Blob body crashes the host's body reader; send plain bytes.
    if (typeof Blob !== 'undefined' && body instanceof Blob) body = new Uint8Array(await body.arrayBuffer());
    return post(encodeURIComponent(command), body, {
      ...(headers || {}),
      'content-type': 'application/octet-stream',
      'x-vl-body': 'raw',
    });
  }

  function channel(onMessage) {
    const id = nextChannel++;
    channels.set(id, onMessage);
    return Object.freeze({ __vlChannel: id, close: () => void channels.delete(id) });
  }

  function listen(event, callback) {
    let set = eventListeners.get(event);
    if (!set) eventListeners.set(event, (set = new Set()));
    set.add(callback);
    if (event === QUIT_REQUESTED && quitWaiting) {
      quitWaiting = false;
      queueMicrotask(() => callEach(set, null));
    }
    return () => void set.delete(callback);
  }

  function callEach(set, value) {
    for (const listener of [...set]) {
      try {
        listener(value);
      } catch (e) {
        console.error('[vantorel] listener failed', e);
      }
    }
  }

  function onEvent(name, payload) {
    if (name === '__vl://close-requested') {
      // With nobody to run the quit flow (the page failed to start), the close quits.
      if (closeListeners.size === 0) invoke('app_quit').catch(() => {});
      else callEach(closeListeners, undefined);
      return;
    }
    if (name === '__vl://drop') {
      callEach(dropListeners, payload);
      return;
    }
    const set = eventListeners.get(name);
    if (set && set.size) callEach(set, payload);
    // A quit asked for while the page is still starting waits for the page to listen.
    else if (name === QUIT_REQUESTED) quitWaiting = true;
  }

  // Called by the host with batches of [0, channel, message] and [1, event, payload].
  function receive(batch) {
    for (const item of batch) {
      if (item[0] === 0) {
        const handler = channels.get(item[1]);
        if (!handler) continue;
        try {
          handler(item[2]);
        } catch (e) {
          console.error('[vantorel] channel handler failed', e);
        }
      } else {
        onEvent(item[1], item[2]);
      }
    }
  }

  const unit = () => undefined;
  const host = {
    invoke,
    invokeTextFrame,
    invokeRaw,
    channel,
    listen,
    window: Object.freeze({
      onCloseRequested(callback) {
        closeListeners.add(callback);
        return () => void closeListeners.delete(callback);
      },
      setTitle: (title) => hostCall('window.setTitle', { title: String(title) }).then(unit),
      setFullscreen: (on) => hostCall('window.setFullscreen', { on: !!on }).then(unit),
      isFullscreen: () => hostCall('window.isFullscreen'),
      setAlwaysOnTop: (on) => hostCall('window.setAlwaysOnTop', { on: !!on }).then(unit),
    }),
    onFileDrop(callback) {
      dropListeners.add(callback);
      return () => void dropListeners.delete(callback);
    },
    dialog: Object.freeze({
      open: (options) => hostCall('dialog.open', options || {}),
      save: (options) => hostCall('dialog.save', options || {}),
    }),
    preview: Object.freeze({
      serve: (html) => hostCall('preview.serve', { html: String(html) }).then((reply) => reply.url),
    }),
    opener: Object.freeze({
      openUrl: (url) => hostCall('opener.openUrl', { url: String(url) }).then(unit),
      reveal: (path) => hostCall('opener.reveal', { path: String(path) }).then(unit),
      openFileInBrowser: (path) => hostCall('opener.openFileInBrowser', { path: String(path) }).then(unit),
    }),
  };

  Object.defineProperty(window, '__vlHost', { value: Object.freeze(host), enumerable: false });
  Object.defineProperty(window, '__vlHostReceive', { value: receive, enumerable: false });

  // Links that ask for a new window (target _blank, or Ctrl/Shift held) go to the system
  // browser; the host opens only https addresses.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event
      .composedPath()
      .find((el) => el && el.tagName && el.tagName.toLowerCase() === 'a' && typeof el.href === 'string');
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    host.opener.openUrl(url.href).catch(() => {});
  });
})();
