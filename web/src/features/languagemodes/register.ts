// The feature registration `languagemodes`: the languages whose modes are our own (with their
// token colours and per-language setting defaults), and the hover tooltip that explains records
// and columns. Its texts keep the namespace "langs".
import type { EditorState } from '@codemirror/state';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { EXPLAINED_LANGUAGES, MODE_LANGUAGES } from './languages';
import { OWN_MODES } from './own-modes';
import { ownTokenHighlighting } from '../../services/languages/own-tokens';
import { waitForCode } from '../../services/contributions/registry';
import { addExplainer, explainTooltip } from './tooltip';
import { CSV_DELIMITER_DATA, HEX_FORMAT_DATA } from './modes/record-data';
import english from './locales/en.json';

/** Whether the mode under `pos` is a table or record mode, the only ones with something to explain. */
const explainable = (state: EditorState, pos: number) =>
  state.languageDataAt(HEX_FORMAT_DATA, pos).length > 0 || state.languageDataAt(CSV_DELIMITER_DATA, pos).length > 0;

export function registerLanguageModes(app: App): void {
  app.i18n.addBundle('langs', { en: english });
  // The first documents are detected and drawn with these, so they are there from the start.
  for (const mode of OWN_MODES) app.languages.register(mode);
  app.settings.registerLanguageDefaults('makefile', { 'editor.insertSpaces': false });
  app.settings.registerLanguageDefaults('python', { 'editor.insertSpaces': true, 'editor.tabSize': 4 });
  app.settings.registerLanguageDefaults('yaml', { 'editor.insertSpaces': true, 'editor.tabSize': 2 });
  app.settings.registerLanguageDefaults('tsv', { 'editor.insertSpaces': false });
  app.editor.registerExtension(ownTokenHighlighting);
  for (const language of MODE_LANGUAGES) app.languages.register(language);
  const explainer = loadOnce(async () => (await import('./explain')).recordExplainer(app.t));
  addExplainer((view, pos, side) =>
    explainable(view.state, pos) ? explainer().then((explain) => explain(view, pos, side)) : null,
  );
  app.editor.registerExtension((doc) =>
    explainTooltip(
      () => doc.largeFile?.mode === 'restricted',
      // A hover made before the mode's code arrived waits for it, as a key waits for its command's code.
      (view, pos) => {
        const id = doc.meta.languageId;
        if (!EXPLAINED_LANGUAGES.has(id) || explainable(view.state, pos)) return null;
        const { arrived, release } = waitForCode(
          app,
          app.languages.load(id).then((support) => support !== undefined),
        );
        return arrived.finally(release);
      },
    ),
  );
}
