// The feature registration `langs`: the languages of our own modes, their texts and the hover
// tooltip that explains records and columns.
import type { EditorState } from '@codemirror/state';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { LANGS_LANGUAGES } from './languages';
import { addExplainer, langsTooltip } from './tooltip';
import { CSV_DELIMITER_DATA, HEX_FORMAT_DATA } from './modes/record-data';
import english from './locales/en.json';

/** Whether the mode under `pos` is a table or record mode, the only ones with something to explain. */
const explainable = (state: EditorState, pos: number) =>
  state.languageDataAt(HEX_FORMAT_DATA, pos).length > 0 || state.languageDataAt(CSV_DELIMITER_DATA, pos).length > 0;

export function registerLangs(app: App): void {
  app.i18n.addBundle('langs', { en: english });
  for (const language of LANGS_LANGUAGES) app.languages.register(language);
  const explainer = loadOnce(async () => (await import('./explain')).recordExplainer(app.t));
  addExplainer((view, pos, side) =>
    explainable(view.state, pos) ? explainer().then((explain) => explain(view, pos, side)) : null,
  );
  app.editor.registerExtension((doc) => langsTooltip(() => doc.largeFile?.mode === 'restricted'));
}
