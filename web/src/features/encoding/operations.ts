// Reinterpreting a file in another encoding, converting a document to one, and line endings.
import { EditorSelection } from '@codemirror/state';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { Eol } from '../../services/documents/deps';
import { defaultBom, resolveChoice, type ResolvedChoice } from './choices';
import { EOLS, labelOf, legacyEncoding, targetDocument } from './current';
import { scanUnmappable } from './unmappable';

const t = (app: App, key: string, options?: Record<string, unknown>) => app.t(`encoding:${key}`, options);

const nameOf = (app: App, doc: Document) => doc.path ?? app.docs.title(doc);

function resolved(app: App, args: unknown): ResolvedChoice | null {
  const choice = resolveChoice(args, legacyEncoding(app), app.encodings);
  if (!choice) {
    const raw = (args as { encoding?: unknown } | undefined)?.encoding;
    app.notifications.error(t(app, 'unknownEncoding', { encoding: String(raw ?? '') }));
  }
  return choice;
}

function setMetaOnly(app: App, doc: Document, fields: Partial<Document['meta']>): void {
  doc.meta = { ...doc.meta, ...fields };
  app.docs.fireMetaChanged(doc);
}

interface ViewPosition {
  line: number;
  column: number;
  topLine: number;
  topOffset: number;
}

function rememberPosition(doc: Document): ViewPosition {
  const state = doc.state;
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const position: ViewPosition = { line: line.number, column: head - line.from, topLine: 1, topOffset: 0 };
  const view = doc.view;
  if (view) {
    const height = view.scrollDOM.scrollTop - view.documentPadding.top;
    const block = view.lineBlockAtHeight(Math.max(0, height));
    position.topLine = state.doc.lineAt(block.from).number;
    position.topOffset = Math.max(0, height - block.top);
  }
  return position;
}

function restorePosition(doc: Document, position: ViewPosition): void {
  const text = doc.state.doc;
  const line = text.line(Math.min(Math.max(1, position.line), text.lines));
  doc.dispatch({ selection: EditorSelection.cursor(line.from + Math.min(position.column, line.length)) });
  const view = doc.view;
  if (!view) return;
  const top = text.line(Math.min(position.topLine, text.lines));
  const apply = () => {
    view.scrollDOM.scrollTop = view.lineBlockAt(top.from).top + view.documentPadding.top + position.topOffset;
  };
  apply();
  // Heights of lines not yet drawn are estimates; once measured, place it again.
  view.requestMeasure({ read: () => null, write: apply });
}

export async function reinterpret(app: App, args: unknown): Promise<boolean> {
  const doc = targetDocument(app, args);
  if (!doc) return false;
  const choice = resolved(app, args);
  if (!choice) return false;
  const { encoding, bom } = choice;
  if (doc.meta.encoding === encoding && (bom === undefined || bom === doc.meta.bom)) return true;
  if (doc.path === null) {
    setMetaOnly(app, doc, { encoding, bom: bom ?? defaultBom(encoding), lossy: false });
    return true;
  }
  if (doc.meta.encoding === encoding) return app.docs.convertEncoding(doc, encoding, bom ?? defaultBom(encoding));
  const label = labelOf(app, encoding, bom ?? defaultBom(encoding));
  if (doc.hasUnsavedEdits()) {
    const answer = await app.dialogs.message({
      kind: 'warning',
      title: t(app, 'reinterpret.title'),
      message: t(app, 'reinterpret.message', { name: nameOf(app, doc), encoding: label }),
      buttons: [
        { id: 'discard', label: t(app, 'reinterpret.discard'), primary: true, danger: true },
        { id: 'cancel', label: app.t('common:actions.cancel') },
      ],
      cancelId: 'cancel',
    });
    if (answer !== 'discard' || !app.docs.isOpen(doc)) return false;
  }
  const position = rememberPosition(doc);
  const ok = await app.docs.reload(doc, encoding, bom);
  if (!ok) return false;
  if (app.docs.isOpen(doc)) {
    restorePosition(doc, position);
    if (doc.meta.lossy)
      app.notifications.warn(
        app.t('common:file.lossyDecode', { encoding: labelOf(app, doc.meta.encoding, doc.meta.bom) }),
      );
  }
  return true;
}

export async function convert(app: App, args: unknown): Promise<boolean> {
  const doc = targetDocument(app, args);
  if (!doc) return false;
  const choice = resolved(app, args);
  if (!choice) return false;
  if (doc.isReadOnly()) {
    app.notifications.warn(t(app, 'readOnly', { name: nameOf(app, doc) }));
    return false;
  }
  const encoding = choice.encoding;
  const bom = choice.bom ?? defaultBom(encoding);
  if (doc.meta.encoding === encoding && doc.meta.bom === bom) return true;
  if (encoding !== 'utf-8' && encoding !== 'utf-16le' && encoding !== 'utf-16be') {
    const report = scanUnmappable(doc.text, encoding);
    if (report) {
      const params = { ...report, encoding: labelOf(app, encoding, bom) };
      const answer = await app.dialogs.message({
        kind: 'warning',
        title: t(app, 'unmappable.title'),
        message: t(app, report.count === 1 ? 'unmappable.one' : 'unmappable.many', params),
        detail: t(app, 'unmappable.detail'),
        buttons: [
          { id: 'convert', label: t(app, 'unmappable.convertAnyway'), primary: true },
          { id: 'cancel', label: app.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'convert' || !app.docs.isOpen(doc)) return false;
    }
  }
  if (doc.path === null && doc.state.doc.length === 0) {
    setMetaOnly(app, doc, { encoding, bom, lossy: false });
    return true;
  }
  return app.docs.convertEncoding(doc, encoding, bom);
}

export function setEol(app: App, args: unknown): boolean {
  const doc = targetDocument(app, args);
  const eol = (args as { eol?: unknown } | undefined)?.eol;
  if (!doc || !EOLS.includes(eol as Eol)) return false;
  if (doc.isReadOnly()) {
    app.notifications.warn(t(app, 'readOnly', { name: nameOf(app, doc) }));
    return false;
  }
  if (doc.path === null && doc.state.doc.length === 0) {
    const { meta } = doc;
    if (meta.eol !== eol || meta.mixedEol || meta.eolPreserved)
      setMetaOnly(app, doc, { eol: eol as Eol, mixedEol: false, eolPreserved: false });
    return true;
  }
  app.docs.setEol(doc, eol as Eol);
  return true;
}

export async function askEol(app: App): Promise<Eol | null> {
  const doc = app.docs.active();
  if (!doc) return null;
  const answer = await app.dialogs.message({
    kind: 'question',
    title: t(app, 'eol.title'),
    message: t(app, 'eol.message', { name: nameOf(app, doc) }),
    buttons: [
      ...EOLS.map((eol) => ({ id: eol, label: t(app, `eol.${eol}`), primary: doc.meta.eol === eol })),
      { id: 'cancel', label: app.t('common:actions.cancel') },
    ],
    cancelId: 'cancel',
  });
  if (!EOLS.includes(answer as Eol) || app.docs.active() !== doc) return null;
  return answer as Eol;
}
