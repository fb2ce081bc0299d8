// Filtering, decorating, splitting and mining lines at work. Loaded when one of the commands
// first runs.
import type { EditorState } from '@codemirror/state';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { lineBlock, lineOperation, readLines } from '../../services/text/line-block';
import { DecorateDialog, FilterDialog, SplitJoinDialog, type FilterAnswer } from './dialogs';
import {
  countDuplicateLines,
  decorateLines,
  extractEmails,
  extractIps,
  extractUrls,
  naturalSort,
  splitJoinLines,
  wordFrequency,
  type DecorateOptions,
  type SplitJoinOptions,
} from './extract';
import type { TextExtractName } from './names';

/** The non-empty selection texts joined by "\n", else the whole document. */
export function sourceText(state: EditorState): string {
  const texts = state.selection.ranges
    .filter((range) => !range.empty)
    .map((range) => state.sliceDoc(range.from, range.to));
  return texts.length > 0 ? texts.join('\n') : state.doc.toString();
}

/** Each command's work, bound to the App. */
export function textExtract(app: App): Record<TextExtractName, () => boolean | Promise<boolean>> {
  const t = app.t.bind(app);

  /** The active document and its view, unless there is none or it is paged. */
  const target = (): { doc: Document; state: EditorState } | null => {
    const doc = app.docs.active();
    const view = app.docs.activeView();
    if (!doc || !view || doc.largeFile?.mode === 'paged' || doc.paged) return null;
    return { doc, state: view.state };
  };

  const newTab = (text: string) => app.docs.newDocument(app.docs.activePane(), text);

  /** Writes the block's new lines back as one undo step. */
  const applyToBlock = (name: string, operation: (lines: string[]) => string[]): boolean => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc || doc.isReadOnly()) return false;
    const spec = lineOperation(view.state, lineBlock(view.state), name, operation);
    if (spec) view.dispatch(spec);
    return true;
  };

  const blockTexts = (state: EditorState) => readLines(state, lineBlock(state)).texts;

  const extraction = (pick: (text: string) => string[], message: string) => (): boolean => {
    const found = target();
    if (!found) return false;
    const items = pick(sourceText(found.state));
    if (items.length === 0) {
      app.notifications.info(t('textextract:notify.noneFound'));
      return false;
    }
    newTab(items.join('\n'));
    app.notifications.success(t(`textextract:notify.${message}`, { count: items.length }));
    return true;
  };

  const filter = async (): Promise<boolean> => {
    const found = target();
    if (!found) return false;
    const writable = !found.doc.isReadOnly();
    const answer = await app.dialogs.show<FilterAnswer | null>(
      (close) => createElement(FilterDialog, { lines: blockTexts(found.state), writable, close }),
      null,
    );
    if (!answer) return false;
    if (answer.action === 'newTab') {
      newTab(answer.outputText);
      return true;
    }
    return applyToBlock('filterLines', () => answer.outputText.split('\n'));
  };

  const decorate = async (): Promise<boolean> => {
    const found = target();
    if (!found || found.doc.isReadOnly()) return false;
    const options = await app.dialogs.show<DecorateOptions | null>(
      (close) => createElement(DecorateDialog, { lines: blockTexts(found.state), close }),
      null,
    );
    return options ? applyToBlock('decorateLines', (lines) => decorateLines(lines, options)) : false;
  };

  const splitJoin = async (): Promise<boolean> => {
    const found = target();
    if (!found || found.doc.isReadOnly()) return false;
    const options = await app.dialogs.show<SplitJoinOptions | null>(
      (close) => createElement(SplitJoinDialog, { lines: blockTexts(found.state), close }),
      null,
    );
    return options ? applyToBlock('splitJoinLines', (lines) => splitJoinLines(lines, options)) : false;
  };

  const countDuplicates = (): boolean => {
    const found = target();
    if (!found) return false;
    const rows = countDuplicateLines(blockTexts(found.state), app.i18n.locale);
    newTab(rows.map((row) => `${row.count}\t${row.value}`).join('\n'));
    app.notifications.success(t('textextract:notify.duplicates', { count: rows.length }));
    return true;
  };

  const frequency = (): boolean => {
    const found = target();
    if (!found) return false;
    const result = wordFrequency(sourceText(found.state), app.i18n.locale);
    if (result.rows.length === 0) {
      app.notifications.info(t('textextract:notify.noneFound'));
      return false;
    }
    const header = `${t('textextract:words.word')}\t${t('textextract:words.count')}\t%`;
    newTab([header, ...result.rows.map((row) => `${row.value}\t${row.count}\t${row.percent}%`)].join('\n'));
    app.notifications.success(t('textextract:notify.words', { count: result.rows.length }));
    return true;
  };

  const naturalSortLines = (): boolean =>
    target() !== null && applyToBlock('naturalSortLines', (lines) => naturalSort(lines, app.i18n.locale));

  return {
    filterLines: filter,
    decorateLines: decorate,
    splitJoinLines: splitJoin,
    naturalSortLines,
    extractUrls: extraction(extractUrls, 'urls'),
    extractEmails: extraction(extractEmails, 'emails'),
    extractIps: extraction(extractIps, 'ips'),
    countDuplicateLines: countDuplicates,
    wordFrequency: frequency,
  };
}
