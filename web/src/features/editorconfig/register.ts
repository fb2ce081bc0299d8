// The feature registration `editorconfig`: ".editorconfig" files govern indentation, line endings
// and the save-time clean-up of the documents below them.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { Observable } from '../../base/events';
import { EditorConfigChip } from './EditorConfigChip';
import './editorconfig.css';
import english from './locales/en.json';
import { EDITORCONFIG_NAME } from './rules';
import { EditorConfigService, SETTING_EDITORCONFIG } from './service';
import { featureEvents } from '../../services/contributions/registry';

function isEditorConfigFile(path: string | null): boolean {
  if (!path) return false;
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name.toLowerCase() === EDITORCONFIG_NAME;
}

export function registerEditorConfig(app: App): void {
  app.i18n.addBundle('editorconfig', { en: english });
  app.settings.registerDefaults({ [SETTING_EDITORCONFIG]: true });
  const service = new EditorConfigService(app);
  app.editor.registerExtension((doc) => service.extensionFor(doc as Document));

  const report = (error: unknown) => console.error('[vantorel] editorconfig', error);
  const resolve = (doc: Document) => void service.resolve(doc).catch(report);
  const resolveAll = () => void service.resolveAll().catch(report);

  featureEvents(app, 'editorconfig').on('configurationChanged', ({ keys }) => {
    if (keys.includes(SETTING_EDITORCONFIG)) resolveAll();
  });
  featureEvents(app, 'editorconfig').on('documentOpened', resolve);
  featureEvents(app, 'editorconfig').on('documentRenamed', ({ doc }) => resolve(doc));
  featureEvents(app, 'editorconfig').on('activeEditorChanged', (doc) => {
    if (doc?.path && !service.get(doc.id)) resolve(doc);
  });
  app.docs.onWillSave((doc) => service.applyBeforeSave(doc));
  featureEvents(app, 'editorconfig').on('documentSaved', ({ doc }) => {
    if (!isEditorConfigFile(doc.path)) return;
    service.invalidate();
    resolveAll();
  });
  featureEvents(app, 'editorconfig').on('documentClosed', (doc) => service.drop(doc.id));

  const version = new Observable(0);
  const bump = () => version.update((n) => n + 1);
  service.onDidChange(bump);
  featureEvents(app, 'editorconfig').on('activeEditorChanged', bump);
  featureEvents(app, 'editorconfig').on('documentRenamed', bump);
  featureEvents(app, 'editorconfig').on('configurationChanged', ({ keys }) => {
    if (keys.includes(SETTING_EDITORCONFIG)) bump();
  });
  app.statusBar.add({
    id: 'editorconfig.active',
    align: 'right',
    order: 22,
    render: () => createElement(EditorConfigChip, { app, service, version }),
  });
  // The documents opened before this feature loaded (a restored session, the first files).
  resolveAll();
}
