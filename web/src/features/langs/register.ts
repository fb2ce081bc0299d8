// The feature registration `langs`: the languages of our own modes, their texts and the hover
// tooltip that explains records and columns.
import type { App } from '../../services/app';
import { LANGS_LANGUAGES } from './languages';
import { addExplainer, langsTooltip } from './tooltip';
import { recordExplainer } from './explain';
import english from './locales/en.json';

export function registerLangs(app: App): void {
  app.i18n.addBundle('langs', { en: english });
  for (const language of LANGS_LANGUAGES) app.languages.register(language);
  addExplainer(recordExplainer(app.t));
  app.editor.registerExtension((doc) => langsTooltip(() => doc.largeFile?.mode === 'restricted'));
}
