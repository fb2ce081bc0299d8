// The feature registration `colorchips`: colour swatches and rainbow brackets in the editor.
import { Compartment } from '@codemirror/state';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import './colorchips.css';
import english from './locales/en.json';
import { colorSwatches, rainbowBrackets } from './view';
import { featureEvents } from '../../services/contributions/registry';

export const SETTING_SWATCHES = 'editor.colorSwatches';
export const SETTING_RAINBOW = 'editor.rainbowBrackets';
const APPLIED_KEY = 'colorchips.applied';

interface Options {
  swatches: boolean;
  rainbow: boolean;
  label: string;
}

export function registerColorChips(app: App): void {
  app.i18n.addBundle('colorchips', { en: english });
  app.settings.registerDefaults({ [SETTING_SWATCHES]: true, [SETTING_RAINBOW]: true });
  const swatches = new Compartment();
  const rainbow = new Compartment();

  const optionsOf = (doc: Document): Options => {
    const large = doc.largeFile?.mode === 'restricted' || doc.largeFile?.mode === 'paged' || doc.paged !== null;
    const on = (key: string) => !large && app.settings.get<unknown>(key, doc.meta.languageId) === true;
    return { swatches: on(SETTING_SWATCHES), rainbow: on(SETTING_RAINBOW), label: app.t('colorchips:swatch.pick') };
  };
  const content = (options: Options) => ({
    swatches: options.swatches ? colorSwatches(options.label) : [],
    rainbow: options.rainbow ? rainbowBrackets : [],
  });

  app.editor.registerExtension((editorDoc) => {
    const doc = editorDoc as Document;
    const options = optionsOf(doc);
    doc.data.set(APPLIED_KEY, JSON.stringify(options));
    const built = content(options);
    return [swatches.of(built.swatches), rainbow.of(built.rainbow)];
  });

  const refresh = (doc: Document) => {
    if (!doc.data.has(APPLIED_KEY)) return;
    const options = optionsOf(doc);
    const json = JSON.stringify(options);
    if (doc.data.get(APPLIED_KEY) === json) return;
    doc.data.set(APPLIED_KEY, json);
    const built = content(options);
    doc.dispatch({ effects: [swatches.reconfigure(built.swatches), rainbow.reconfigure(built.rainbow)] });
  };
  const refreshAll = () => app.docs.all().forEach(refresh);
  featureEvents(app, 'colorchips').on('configurationChanged', ({ keys }) => {
    if (keys.includes(SETTING_SWATCHES) || keys.includes(SETTING_RAINBOW)) refreshAll();
  });
  app.i18n.onDidChangeLocale(refreshAll);
  featureEvents(app, 'colorchips').on('documentChanged', refresh);

  const toggle = (id: string, title: string, setting: string) => ({
    id,
    title,
    category: 'common:menu.view',
    run: () => app.settings.set(setting, app.settings.get(setting) !== true),
    checked: () => app.settings.get(setting) === true,
  });
  app.commands.registerAll([
    toggle('view.toggleColorSwatches', 'colorchips:cmd.colorSwatches', SETTING_SWATCHES),
    toggle('view.toggleRainbowBrackets', 'colorchips:cmd.rainbowBrackets', SETTING_RAINBOW),
  ]);
  app.menus.add(
    'view',
    { command: 'view.toggleColorSwatches', group: '3_wrap', order: 40 },
    { command: 'view.toggleRainbowBrackets', group: '3_wrap', order: 50 },
  );
}
