// The feature registration `palette`: the command palette with quick open and go to line. Word
// and function completion registers in the same boot slot, right after it (its texts share this
// namespace). The palette's code and view load when it is first opened.
import { createElement } from 'react';
import { loadOnce, type LoadOnce } from '../../base/load-once';
import type { App } from '../../services/app';
import { COMMAND_PALETTE } from '../../services/points/palette';
import type { CommandPalette } from './palette';
import { previewLineField } from './preview';
import { RECENT_SETTING, RecentDocuments } from './recent';
import english from './locales/en.json';

export function registerPalette(app: App): LoadOnce<CommandPalette> {
  app.i18n.addBundle('palette', { en: english });
  app.settings.registerDefaults({ [RECENT_SETTING]: [] });
  const recent = new RecentDocuments(app);
  const palette = loadOnce(async () => {
    const [{ CommandPalette }, { PaletteView }] = await Promise.all([import('./palette'), import('./Palette')]);
    const loaded = new CommandPalette(app, recent);
    loaded.render = () => createElement(PaletteView, { palette: loaded, t: (key: string) => app.t(`palette:${key}`) });
    return loaded;
  });
  const open = palette.use((loaded, prefix: string) => loaded.open(prefix));
  app.provide(COMMAND_PALETTE, { open: (prefix = '') => void open(prefix) });
  app.editor.registerExtension(previewLineField);
  app.context.set('paletteOpen', () => palette.loaded?.isOpen ?? false);

  const category = 'common:menu.view';
  app.commands.registerAll([
    {
      id: 'palette.commands',
      title: 'palette:cmd.commands',
      category,
      keys: [
        { key: 'F1', mac: 'Mod-Shift-p' },
        { key: '', mac: 'F1' },
      ],
      when: '!dialogOpen',
      recordable: false,
      palette: false,
      run: () => open('>'),
    },
    {
      id: 'palette.quickOpen',
      title: 'palette:cmd.quickOpen',
      category,
      keys: [{ key: 'Ctrl-Alt-p', mac: 'Mod-p' }],
      when: '!dialogOpen',
      recordable: false,
      run: () => open(''),
    },
    {
      id: 'palette.goToLine',
      title: 'palette:cmd.goToLine',
      category,
      when: 'hasDocument && !dialogOpen',
      recordable: false,
      run: () => open(':'),
    },
    {
      id: 'palette.goTo',
      title: 'palette:cmd.goTo',
      category,
      when: 'hasDocument',
      palette: false,
      run: palette.use((loaded, args: unknown) => loaded.goTo(args)),
    },
  ]);
  app.menus.add(
    'view',
    { command: 'palette.commands', group: '0_palette', order: 1 },
    { command: 'palette.quickOpen', group: '0_palette', order: 2 },
    { command: 'palette.goToLine', group: '0_palette', order: 3 },
  );
  return palette;
}
