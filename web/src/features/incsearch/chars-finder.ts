// Find Characters in Range: its non-modal dialog and the search itself, loaded with first use.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { codeLabel, findCharInRange, MAX_CODE_POINT, rangeOf } from './chars';
import { CharsDialog, readCharsSettings } from './CharsDialog';

const NOTICE_MS = 2500;

export interface CharsFinder {
  showDialog(): void;
  /** Finds the next character in the range given, or in the dialog's saved range. */
  find(args: unknown): boolean;
}

export function charsFinder(app: App): CharsFinder {
  let charsStatus: { text: string; kind: string } | null = null;
  let charsShown: { dispose(): void } | null = null;
  const renderChars = () => {
    charsShown?.dispose();
    charsShown = app.overlays.show({
      id: 'search.charsInRange',
      render: () =>
        createElement(CharsDialog, {
          app,
          status: charsStatus,
          find: () => {
            const s = readCharsSettings(app);
            const range = rangeOf(s);
            if ('field' in range) return;
            void app.commands.execute(
              'search.findCharsInRange',
              { ...range, backward: s.backward, wrapAround: s.wrapAround },
              'api',
            );
          },
          close: () => {
            charsShown?.dispose();
            charsShown = null;
            app.docs.activeView()?.focus();
          },
        }),
    });
  };
  const charsReport = (text: string, kind: 'success' | 'info' | 'warning' | 'error') => {
    const open = charsShown !== null && app.overlays.isShown('search.charsInRange');
    if (open) {
      charsStatus = { text, kind };
      renderChars();
    }
    if (!open && kind !== 'success')
      app.notifications.show({ kind, message: text, timeout: kind === 'error' ? 6000 : NOTICE_MS });
  };
  const findChars = (args: unknown): boolean => {
    const t = (key: string, vars?: Record<string, unknown>) => app.t(`incsearch:chars.${key}`, vars);
    let range: { from: number; to: number };
    let backward: boolean;
    let wrapAround: boolean;
    if (args && typeof args === 'object') {
      const a = args as { from?: unknown; to?: unknown; backward?: unknown; wrapAround?: unknown };
      const ok = (n: unknown): n is number =>
        typeof n === 'number' && Number.isInteger(n) && n >= 0 && n <= MAX_CODE_POINT;
      if (!ok(a.from) || !ok(a.to) || a.from > a.to) {
        charsReport(t('invalid'), 'error');
        return false;
      }
      range = { from: a.from, to: a.to };
      backward = a.backward === true;
      wrapAround = a.wrapAround !== false;
    } else {
      const s = readCharsSettings(app);
      const r = rangeOf(s);
      if ('field' in r) {
        charsReport(t('invalid'), 'error');
        return false;
      }
      range = r;
      backward = s.backward;
      wrapAround = s.wrapAround;
    }
    const doc = app.docs.active();
    if (!doc || doc.paged) {
      charsReport(t('noDocument'), 'warning');
      return false;
    }
    const sel = doc.state.selection.main;
    const found = findCharInRange(doc.state.doc, sel, range, { backward, wrapAround });
    if (!found) {
      const key = wrapAround ? 'notFound' : backward ? 'notFoundToStart' : 'notFoundToEnd';
      charsReport(t(key, { from: codeLabel(range.from), to: codeLabel(range.to) }), 'warning');
      return false;
    }
    doc.dispatch({
      selection: EditorSelection.single(found.from, found.to),
      effects: EditorView.scrollIntoView(found.from, { y: 'center' }),
    });
    const char = doc.state.sliceDoc(found.from, found.to);
    const code = char.codePointAt(0)!;
    const label = codeLabel(code);
    const what =
      code === 10
        ? t('lineBreak', { code: label })
        : code < 32 || (code >= 127 && code <= 159) || (code >= 0xd800 && code < 0xe000)
          ? label
          : t('char', { code: label, char });
    const line = doc.state.doc.lineAt(found.from);
    const text = t('found', { what, line: line.number, column: found.from - line.from + 1 });
    if (found.wrapped) charsReport(`${t(backward ? 'wrappedBottom' : 'wrappedTop')} ${text}`, 'info');
    else charsReport(text, 'success');
    return true;
  };

  return {
    showDialog: () => {
      charsStatus = null;
      renderChars();
    },
    find: findChars,
  };
}
