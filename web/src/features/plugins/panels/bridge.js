// The one script a plugin panel runs: it applies the editor's theme and the updates the plugin's
// worker posts, and reports what the user does on marked elements. The page policy admits it by
// the digest of these exact bytes, so the build computes that digest from this file.
(() => {
  'use strict';
  const DROPPED = new Set([
    'script',
    'iframe',
    'frame',
    'frameset',
    'object',
    'embed',
    'applet',
    'portal',
    'fencedframe',
    'meta',
    'base',
    'link',
    'noscript',
  ]);
  const URL_ATTRIBUTES = new Set([
    'href',
    'src',
    'action',
    'formaction',
    'xlink:href',
    'poster',
    'background',
    'srcset',
  ]);
  const UNSAFE_URL = /^(?:javascript|vbscript|data:text\/html)/i;
  const BLANKS = /[\s\u0000-\u001f\u007f]+/g;
  const THEME_VAR = /^--vl-[\w-]+$/;
  const ATTRIBUTE = /^[a-z_:][\w.:-]*$/;
  const REMOVABLE = /^[\w.:-]+$/;
  const CLASS = /^[\w-]+$/;
  const MARK = 'data-vl-message';
  const BUTTON_INPUTS = ['button', 'submit', 'reset', 'image'];
  const root = document.documentElement;
  const post = (message) => parent.postMessage(message, '*');

  const allowed = (name, value) => {
    const lower = name.toLowerCase();
    if (!ATTRIBUTE.test(lower) || lower.startsWith('on') || lower === 'ping' || lower === 'srcdoc') return false;
    return !(URL_ATTRIBUTES.has(lower) && UNSAFE_URL.test(String(value).replace(BLANKS, '')));
  };

  const clean = (content) => {
    for (const element of [...content.querySelectorAll('*')]) {
      if (DROPPED.has(element.localName)) {
        element.remove();
        continue;
      }
      for (const { name, value } of [...element.attributes]) if (!allowed(name, value)) element.removeAttribute(name);
      if (element.localName === 'template') clean(element.content);
    }
    return content;
  };

  const fragmentOf = (html) => {
    const template = document.createElement('template');
    template.innerHTML = html;
    return clean(template.content);
  };

  const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
  const check = (ok) => {
    if (!ok) throw new TypeError('invalid update');
  };

  // Every field is checked, and the new HTML parsed, before anything changes.
  const apply = (update) => {
    if (!isObject(update) || typeof update.selector !== 'string') return;
    let targets;
    try {
      targets = [...document.querySelectorAll(update.selector)].filter((element) => !DROPPED.has(element.localName));
    } catch {
      return;
    }
    const { text, html, value, checked, disabled, hidden, attributes, classes } = update;
    check(text === undefined || typeof text === 'string');
    check(html === undefined || typeof html === 'string');
    check(value === undefined || typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value)));
    for (const flag of [checked, disabled, hidden, update.focus, update.scrollIntoView]) {
      check(flag === undefined || typeof flag === 'boolean');
    }
    check(attributes === undefined || isObject(attributes));
    check(classes === undefined || isObject(classes));
    const attributeChanges = Object.entries(attributes ?? {}).filter(([name, to]) => {
      check(to === null || typeof to === 'string');
      return to === null ? REMOVABLE.test(name) : allowed(name, to);
    });
    const classChanges = Object.entries(classes ?? {}).filter(([name, on]) => {
      check(typeof on === 'boolean');
      return CLASS.test(name);
    });
    const fragment = html === undefined ? null : fragmentOf(html);
    for (const element of targets) {
      if (text !== undefined) element.textContent = text;
      if (fragment) element.replaceChildren(fragment.cloneNode(true));
      if (value !== undefined && 'value' in element && element.type !== 'file') element.value = String(value);
      if (checked !== undefined && 'checked' in element) element.checked = checked;
      if (disabled !== undefined && 'disabled' in element) element.disabled = disabled;
      if (hidden !== undefined) element.hidden = hidden;
      for (const [name, to] of attributeChanges) {
        if (to === null) element.removeAttribute(name);
        else element.setAttribute(name, to);
      }
      for (const [name, on] of classChanges) element.classList.toggle(name, on);
    }
    const first = targets[0];
    if (!first) return;
    if (update.scrollIntoView === true) first.scrollIntoView({ block: 'nearest' });
    // A plugin never pulls the focus away from the editor.
    if (update.focus === true && document.hasFocus()) first.focus();
  };

  const theme = (vars, kind) => {
    if (isObject(vars)) {
      for (const [name, value] of Object.entries(vars)) {
        if (THEME_VAR.test(name)) root.style.setProperty(name, String(value));
      }
    }
    if (kind === 'light' || kind === 'dark') {
      root.dataset.themeKind = kind;
      root.style.colorScheme = kind;
    }
  };

  addEventListener('message', (event) => {
    if (event.source !== parent || !isObject(event.data)) return;
    const data = event.data;
    if (data.vl === 'init' || data.vl === 'theme') theme(data.vars, data.kind);
    else if (data.vl === 'message') {
      for (const update of Array.isArray(data.message) ? data.message : [data.message]) {
        try {
          apply(update);
        } catch {
          // One bad update never stops the ones after it.
        }
      }
    }
  });

  const dataOf = (element) => {
    const data = {};
    for (const [name, value] of Object.entries(element.dataset)) {
      if (name !== 'vlMessage' && name !== 'vlEvent') data[name] = value;
    }
    return data;
  };

  const report = (element, kind, extra) =>
    post({
      vl: 'panel',
      message: { type: element.getAttribute(MARK) ?? '', event: kind, id: element.id, data: dataOf(element), ...extra },
    });

  const isField = (element) =>
    element.localName === 'select' ||
    element.localName === 'textarea' ||
    (element.localName === 'input' && !['button', 'submit', 'reset'].includes(element.type));

  const fieldState = (element) => {
    const state = {};
    if (typeof element.value === 'string') state.value = element.value;
    if (element.localName === 'input' && (element.type === 'checkbox' || element.type === 'radio')) {
      state.checked = element.checked;
    }
    return state;
  };

  // The sandbox lets no form submit; a marked form reports its string fields instead.
  const submit = (form) => {
    if (!form.hasAttribute(MARK)) return;
    const fields = {};
    for (const [name, value] of new FormData(form)) if (typeof value === 'string') fields[name] = value;
    report(form, 'submit', { fields });
  };

  const scrollToFragment = (fragment) => {
    let name = fragment;
    try {
      name = decodeURIComponent(fragment);
    } catch {
      // Kept as written.
    }
    const element = document.getElementById(name) ?? document.querySelector(`a[name="${CSS.escape(name)}"]`);
    if (element) element.scrollIntoView();
    else if (name === '' || name.toLowerCase() === 'top') scrollTo(0, 0);
  };

  const isSubmitControl = (element) =>
    (element.localName === 'button' && element.type === 'submit') ||
    (element.localName === 'input' && (element.type === 'submit' || element.type === 'image'));

  document.addEventListener(
    'click',
    (event) => {
      const target = event.target instanceof Element ? event.target : event.target?.parentElement;
      if (!target) return;
      const link = target.closest('a[href], area[href]');
      if (link) {
        // A srcdoc page resolves "#x" against the editor's address, which would leave the page.
        event.preventDefault();
        const href = link.getAttribute('href');
        if (href.startsWith('#')) scrollToFragment(href.slice(1));
      }
      const control = target.closest('button, input');
      if (control && isSubmitControl(control) && control.form) {
        event.preventDefault();
        submit(control.form);
      }
      const element = target.closest(`[${MARK}]`);
      if (element && element.localName !== 'form' && !isField(element)) report(element, 'click');
    },
    true,
  );

  for (const kind of ['change', 'input']) {
    document.addEventListener(
      kind,
      (event) => {
        const element = event.target;
        if (!(element instanceof Element) || !element.hasAttribute(MARK) || !isField(element)) return;
        const wanted = element.getAttribute('data-vl-event') === 'input' ? 'input' : 'change';
        if (kind === wanted) report(element, kind, fieldState(element));
      },
      true,
    );
  }

  document.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      const input = event.target;
      if (!(input instanceof HTMLInputElement) || !input.form || BUTTON_INPUTS.includes(input.type)) return;
      event.preventDefault();
      submit(input.form);
    },
    true,
  );

  document.addEventListener('submit', (event) => event.preventDefault(), true);

  const ready = () => post({ vl: 'ready' });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
})();
