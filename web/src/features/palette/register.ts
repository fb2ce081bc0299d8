// The feature registration `palette`: the command palette with quick open and go to line. Word
// and function completion registers in the same boot slot, right after it (its texts share this
// namespace).
import { createElement } from 'react';
import type { App } from '../../services/app';
import { COMMAND_PALETTE } from '../../services/points/palette';
import { CommandPalette, RECENT_SETTING } from './palette';
import { PaletteView } from './Palette';
import { previewLineField } from './preview';
import english from './locales/en.json';
import './palette.css';

export function registerPalette(app: App): CommandPalette {
  app.i18n.addBundle('palette', { en: english });
  app.settings.registerDefaults({ [RECENT_SETTING]: [] });
  const palette = new CommandPalette(app);
  app.provide(COMMAND_PALETTE, palette);
  palette.render = () => createElement(PaletteView, { palette, t: (key: string) => app.t(`palette:${key}`) });
  app.editor.registerExtension(previewLineField);
  app.context.set('paletteOpen', () => palette.isOpen);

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
      run: () => palette.open('>'),
    },
    {
      id: 'palette.quickOpen',
      title: 'palette:cmd.quickOpen',
      category,
      keys: [{ key: 'Ctrl-Alt-p', mac: 'Mod-p' }],
      when: '!dialogOpen',
      recordable: false,
      run: () => palette.open(''),
    },
    {
      id: 'palette.goToLine',
      title: 'palette:cmd.goToLine',
      category,
      when: 'hasDocument && !dialogOpen',
      recordable: false,
      run: () => palette.open(':'),
    },
    {
      id: 'palette.goTo',
      title: 'palette:cmd.goTo',
      category,
      when: 'hasDocument',
      palette: false,
      run: (args) => palette.goTo(args),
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
