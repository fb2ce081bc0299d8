// One format or minify run over the active document: every target processed, then applied as one
// undo step, unless the document changed meanwhile.
import { isolateHistory } from '@codemirror/commands';
import { EditorSelection, Transaction, type ChangeSpec, type EditorState } from '@codemirror/state';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { formatText, minifyText, type MinifyKind } from './formatters';
import {
  dedent,
  finishMinified,
  indentationOf,
  kindOf,
  reindent,
  targetsOf,
  type Kind,
  type Mode,
  type Target,
} from './targets';

export const SIZE_LIMIT = 8_388_608;

async function processTarget(
  target: Target,
  mode: Mode,
  kind: Kind,
  languageId: string,
  state: EditorState,
): Promise<string | null> {
  if (mode === 'minify') return finishMinified(target, minifyText(kind as MinifyKind, target.text));
  const formatted = await formatText(kind, dedent(target.text), indentationOf(state), languageId);
  return reindent(target, formatted);
}

export class BeautifyRunner {
  private running = false;

  constructor(private readonly app: App) {}

  /** Formats or minifies `doc` as it was when the command ran (`state`), unless it changed meanwhile. */
  async run(
    mode: Mode,
    commandKind: Kind | null,
    doc: Document | null = this.app.docs.active(),
    state: EditorState | undefined = doc?.state,
  ): Promise<boolean> {
    const { app } = this;
    const t = (key: string, options?: Record<string, unknown>) => app.t(`beautify:${key}`, options);
    if (!doc || !state || doc.isReadOnly() || this.running) return false;
    const languageId = doc.meta.languageId;
    const kind = commandKind ?? kindOf(languageId);
    if (!kind) {
      const language = app.languages.get(languageId)?.name ?? languageId;
      app.notifications.info(t('notify.unknownLanguage', { language }));
      return false;
    }
    const targets = targetsOf(state);
    if (targets.reduce((sum, target) => sum + target.text.length, 0) > SIZE_LIMIT) {
      app.notifications.warn(t('notify.tooLarge', { size: SIZE_LIMIT / 1_048_576 }));
      return false;
    }
    this.running = true;
    try {
      const results: (string | null)[] = [];
      for (const target of targets) {
        results.push(target.text.trim() === '' ? null : await processTarget(target, mode, kind, languageId, state));
      }
      if (!app.docs.isOpen(doc) || !doc.state.doc.eq(state.doc)) {
        app.notifications.warn(t('notify.changedMeanwhile'));
        return false;
      }
      const changes: ChangeSpec[] = [];
      targets.forEach((target, i) => {
        const text = results[i];
        if (text != null && text !== target.text) changes.push({ from: target.from, to: target.to, insert: text });
      });
      if (changes.length === 0) {
        app.notifications.info(t('notify.alreadyFormatted'));
        return false;
      }
      const changeSet = doc.state.changes(changes);
      let selection: EditorSelection;
      if (targets[0]!.whole) {
        const oldLine = doc.state.doc.lineAt(doc.state.selection.main.head).number;
        const newDoc = changeSet.apply(doc.state.doc);
        selection = EditorSelection.single(newDoc.line(Math.min(oldLine, newDoc.lines)).from);
      } else {
        selection = EditorSelection.create(
          targets.map((target, i) => {
            const from = changeSet.mapPos(target.from, -1);
            const length = results[i] != null ? results[i]!.length : target.text.length;
            return EditorSelection.range(from, from + length);
          }),
        );
      }
      doc.dispatch({
        changes: changeSet,
        selection,
        scrollIntoView: true,
        annotations: [Transaction.userEvent.of('input.format'), isolateHistory.of('full')],
      });
      return true;
    } catch (error) {
      app.notifications.error(t('notify.failed'), error instanceof Error ? error.message : String(error));
      return false;
    } finally {
      this.running = false;
    }
  }
}
