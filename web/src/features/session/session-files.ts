// Save Session and Load Session: ".vlsession" files with the documents that have a path.
import type { App } from '../../services/app';
import type { Document, PaneId } from '../../services/documents/document';
import type { OpenItem } from '../../services/documents/file-ops';
import { applyViewState } from './capture';
import { parseSession, serialiseSession, type SessionData, type SessionDoc } from './format';
import { DOCUMENTS, WINDOW } from '../../services/backend-domains';

export const SESSION_EXTENSION = 'vlsession';
export const SESSION_FILTER = { name: 'Fennimar+ session', extensions: [SESSION_EXTENSION] };

export type SessionFilesApp = Pick<
  App,
  'service' | 'docs' | 'settings' | 'notifications' | 't' | 'homeDir' | 'lastDirectory' | 'rememberDirectory'
>;

const PANE_IDS: readonly PaneId[] = ['main', 'sub'];

/** Adds ".vlsession" to a chosen name that has no extension. */
export function withSessionExtension(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name.includes('.') ? path : `${path}.${SESSION_EXTENSION}`;
}

export async function saveSessionFile(
  app: SessionFilesApp,
  capture: () => SessionData,
  path?: string,
): Promise<boolean> {
  let target = path;
  if (!target) {
    const dir = app.lastDirectory() ?? app.homeDir;
    const chosen = await app.service(WINDOW).showSaveDialog({
      title: app.t('session:dialog.save'),
      defaultPath: `${dir.replace(/[\\/]+$/, '')}/session.${SESSION_EXTENSION}`,
      filters: [SESSION_FILTER],
    });
    if (!chosen) return false;
    target = withSessionExtension(chosen);
  }
  const session = capture();
  try {
    const outcome = await app.service(DOCUMENTS).saveFile(target, serialiseSession(session), {
      encoding: 'utf-8',
      bom: false,
      eol: 'lf',
      replaceUnmappable: true,
    });
    if (outcome.kind !== 'saved') throw new Error('the session could not be encoded');
  } catch (error) {
    app.docs.reportError(error, target);
    return false;
  }
  app.rememberDirectory(target);
  app.notifications.success(app.t('session:saved', { count: session.docs.length }), target);
  return true;
}

export async function loadSessionFile(app: SessionFilesApp, path?: string): Promise<boolean> {
  let source = path;
  if (!source) {
    const dir = app.lastDirectory();
    const chosen = await app.service(WINDOW).showOpenDialog({
      title: app.t('session:dialog.load'),
      ...(dir ? { defaultPath: dir } : {}),
      multiple: false,
      filters: [SESSION_FILTER],
    });
    if (!chosen || chosen.length === 0) return false;
    source = chosen[0]!;
  }
  let text: string;
  try {
    text = (await app.service(DOCUMENTS).openFile(source, { encoding: 'utf-8' })).text;
  } catch (error) {
    app.docs.reportError(error, source);
    return false;
  }
  const read = parseSession(text);
  if (!read.ok) {
    app.notifications.error(app.t('session:invalidFile', { path: source }), read.error);
    return false;
  }
  app.rememberDirectory(source);
  return openSession(app, read.session);
}

async function openSession(app: SessionFilesApp, session: SessionData): Promise<boolean> {
  const { docs } = app;
  const entries = new Map(session.docs.map((e) => [e.id, e]));
  const clones = session.clones ?? {};
  const opened = new Map<string, Document>();
  const order: Document[] = [];
  const failures: string[] = [];

  const wanted: { id: string; entry: SessionDoc; wasOpen: boolean }[] = [];
  const items: OpenItem[] = [];
  for (const pane of PANE_IDS) {
    for (const id of session.panes[pane].tabs) {
      const entry = entries.get(id);
      if (!entry || entry.path === null || clones[id]?.pane === pane) continue;
      const wasOpen = docs.findByPath(entry.path) !== null || wanted.some((w) => w.entry.path === entry.path);
      const language = entry.languageOverride ? entry.languageId : undefined;
      wanted.push({ id, entry, wasOpen });
      items.push({
        request: { path: entry.path, readOnly: entry.readOnly, ...(language ? { language } : {}) },
        options: {
          pane,
          activate: false,
          silent: true,
          encoding: entry.detectedBy === 'override' ? entry.encoding : null,
        },
      });
    }
  }
  const results = await docs.openMany(items);
  wanted.forEach(({ id, entry, wasOpen }, i) => {
    const doc = results[i];
    if (!doc) {
      failures.push(entry.path!);
      return;
    }
    opened.set(id, doc);
    order.push(doc);
    if (!wasOpen && !doc.paged) applyViewState(doc.primary, entry.selection, entry.scrollLine, entry.bookmarks);
  });

  // Clones and the active tabs follow as one more batch.
  docs.batch(() => {
    for (const pane of PANE_IDS) {
      const tabs = session.panes[pane].tabs;
      tabs.forEach((id, at) => {
        const clone = clones[id];
        const doc = opened.get(id);
        if (clone?.pane !== pane || !doc || doc.paged || docs.panesOf(doc).includes(pane)) return;
        const current = docs.state.get().panes[pane].tabs;
        const next = tabs
          .slice(at + 1)
          .map((later) => opened.get(later))
          .find((d) => d !== undefined && current.includes(d.id));
        docs.addClone(doc, pane, { index: next ? current.indexOf(next.id) : current.length, activate: false });
        if (doc.clone) applyViewState(doc.clone, clone.selection, clone.scrollLine);
      });
    }

    if (opened.size > 0) app.settings.set('view.splitOrientation', session.splitOrientation);
    const shownIn = (doc: Document | undefined, pane: PaneId) => doc !== undefined && docs.panesOf(doc).includes(pane);
    const activePane = session.activePane;
    const other: PaneId = activePane === 'main' ? 'sub' : 'main';
    const otherDoc = session.panes[other].active ? opened.get(session.panes[other].active) : undefined;
    if (otherDoc && shownIn(otherDoc, other)) docs.activate(otherDoc, other, false);
    const activeDoc = session.panes[activePane].active ? opened.get(session.panes[activePane].active) : undefined;
    if (activeDoc && shownIn(activeDoc, activePane)) docs.activate(activeDoc, activePane, true);
    else {
      const fallback = activeDoc ?? order[0];
      if (fallback) docs.activate(fallback, null, true);
    }
  });

  if (failures.length > 0) {
    app.notifications.warn(app.t('session:openFailed', { count: failures.length }), failures.join('\n'));
  }
  return opened.size > 0 || failures.length === 0;
}
