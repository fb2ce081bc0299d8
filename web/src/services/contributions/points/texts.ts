// The texts a contribution's labels are read from: a feature's English texts under its namespace
// (the other languages arrive with its code), or a plugin's translations for every locale.
import { toDisposable } from '../../../base/events';
import { englishFeatureTexts } from '../../../i18n/locale-table';
import type { ContributionPoint } from './point';

export const textsPoint: ContributionPoint<'texts'> = {
  key: 'texts',
  part: 'translations',
  apply({ app, folder }, texts, add) {
    const { i18n } = app;
    if (typeof texts === 'string') {
      const english = englishFeatureTexts[`../features/${folder ?? texts}/locales/en.json`];
      if (english) i18n.addBundle(texts, { en: english });
      // A feature's texts stay: its code adds the same bundle as it arrives.
      return;
    }
    const locales = Object.keys(texts.bundles);
    for (const locale of locales)
      i18n.addBundle(texts.namespace, { [locale]: texts.bundles[locale] as Record<string, string> });
    add(toDisposable(() => locales.forEach((locale) => i18n.removeBundle(texts.namespace, locale))));
  },
};
