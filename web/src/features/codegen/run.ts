// Running a generator on the active document: the selection (or all of it) in, a new tab out.
import type { App } from '../../services/app';
import { generate, type CodegenTarget } from './generators';
import { rootName } from './names';
import { readSample } from './sample';

export function runCodegen(app: App, target: CodegenTarget, language: string, title: string): boolean {
  const doc = app.docs.active();
  const view = app.docs.activeView();
  if (!doc || !view || doc.largeFile?.mode === 'paged') return false;
  const { state } = view;
  const main = state.selection.main;
  const text = main.empty ? state.doc.toString() : state.sliceDoc(main.from, main.to);
  const sample = readSample(text);
  if (!sample.ok) {
    if (sample.message === null) app.notifications.warn(app.t('codegen:notify.empty'));
    else app.notifications.error(app.t('codegen:notify.parseFailed', { message: sample.message }));
    return false;
  }
  const output = generate(target, sample.value, rootName(app.docs.title(doc)));
  const created = app.docs.newDocument(app.docs.activePane(), output);
  app.docs.setLanguage(created, language);
  app.notifications.success(app.t('codegen:notify.generated', { target: title }));
  return true;
}
