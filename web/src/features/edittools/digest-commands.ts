// The digest commands of the Tools menu: per algorithm, of text, of files, and of the selection.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { copyText } from '../../services/editor/tool-text';
import { ALGORITHMS, textDigest } from './digests';

export function registerDigestCommands(app: App): void {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`panels:hash.${key}`, values);

  const fromSelection = async (algorithm: (typeof ALGORITHMS)[number]): Promise<boolean> => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc) return false;
    const meta = doc.meta;
    const lineBreak = meta.eolPreserved ? '\n' : meta.eol === 'crlf' ? '\r\n' : meta.eol === 'cr' ? '\r' : '\n';
    const texts = view.state.selection.ranges
      .filter((range) => !range.empty)
      .map((range) => view.state.sliceDoc(range.from, range.to).replace(/\n/g, lineBreak));
    if (texts.length === 0) return false;
    const digests = await Promise.all(texts.map((text) => textDigest(algorithm.id, text)));
    if (!(await copyText(digests.join('\n')))) {
      app.notifications.error(app.t('lineops:clipboardWriteFailed'));
      return false;
    }
    app.notifications.success(t('selectionCopied', { alg: algorithm.label }));
    return true;
  };

  for (const algorithm of ALGORITHMS) {
    const id = `hash.${algorithm.id}`;
    const props = { app, algorithm: algorithm.id, label: algorithm.label };
    app.commands.registerAll([
      {
        id: `${id}.generate`,
        title: 'panels:hash.generate',
        category: `panels:hash.category.${algorithm.id}`,
        recordable: false,
        run: async () => {
          const { DigestTextDialog } = await import('./DigestDialogs');
          await app.dialogs.show<null>((close) => createElement(DigestTextDialog, { ...props, close }), null);
          return true;
        },
      },
      {
        id: `${id}.generateFromFiles`,
        title: 'panels:hash.generateFromFiles',
        category: `panels:hash.category.${algorithm.id}`,
        recordable: false,
        run: async () => {
          const { DigestFilesDialog } = await import('./DigestDialogs');
          await app.dialogs.show<null>((close) => createElement(DigestFilesDialog, { ...props, close }), null);
          return true;
        },
      },
      {
        id: `${id}.generateFromSelection`,
        title: 'panels:hash.generateFromSelection',
        category: `panels:hash.category.${algorithm.id}`,
        when: 'hasSelection',
        run: () => fromSelection(algorithm),
      },
    ]);
    app.menus.addSubmenu(`tools/${algorithm.id}`, `panels:hash.category.${algorithm.id}`, {
      group: '1_hash',
      order: ALGORITHMS.indexOf(algorithm) + 1,
    });
    app.menus.add(
      `tools/${algorithm.id}`,
      { command: `${id}.generate`, label: 'panels:hash.menu.generate', group: '1_generate', order: 1 },
      {
        command: `${id}.generateFromFiles`,
        label: 'panels:hash.menu.generateFromFiles',
        group: '1_generate',
        order: 2,
      },
      {
        command: `${id}.generateFromSelection`,
        label: 'panels:hash.menu.generateFromSelection',
        group: '1_generate',
        order: 3,
      },
    );
  }
}
