// The feature registration `encoding`: the Encoding menu, the EOL conversion submenu, the encoding
// picker, and the notices for binary files and mixed line endings.
import type { App } from '../../services/app';
import type { Command, CommandSource } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { loadOnce } from '../../base/load-once';
import { groupedCatalogue, VARIANTS } from './choices';
import { choiceMatches, EOLS, targetDocument } from './current';
import english from './locales/en.json';

const ENCODING = 'common:menu.encoding';
const EDIT = 'common:menu.edit';
const CONVERT_LABELS = ['convertAnsi', 'convertUtf8', 'convertUtf8Bom', 'convertUtf16beBom', 'convertUtf16leBom'];

function encodingCommands(app: App): Command[] {
  const operations = loadOnce(() => import('./operations'));
  const pick = (title: string, command: string) => async (_args: unknown, source: CommandSource) => {
    const choice = await (await import('./picker')).pickEncoding(app, app.t(title));
    if (!choice) return false;
    return (await app.commands.execute(command, choice, source)) !== false;
  };
  return [
    {
      id: 'encoding.encodeIn',
      title: 'encoding:cmd.encodeIn',
      category: ENCODING,
      when: 'hasDocument',
      recordable: false,
      palette: false,
      checked: (args) => {
        const doc = targetDocument(app, args);
        return doc !== null && choiceMatches(app, doc, args);
      },
      run: operations.use((o, args: unknown) => o.reinterpret(app, args)),
    },
    {
      id: 'encoding.encodeInPick',
      title: 'encoding:cmd.encodeInPick',
      keywords: 'encoding:keywords.encodeIn',
      category: ENCODING,
      when: 'hasDocument',
      recordable: false,
      run: pick('encoding:picker.encodeTitle', 'encoding.encodeIn'),
    },
    {
      id: 'encoding.convertTo',
      title: 'encoding:cmd.convertTo',
      category: ENCODING,
      when: 'editorWritable',
      recordable: true,
      palette: false,
      run: operations.use((o, args: unknown) => o.convert(app, args)),
    },
    {
      id: 'encoding.convertToPick',
      title: 'encoding:cmd.convertToPick',
      keywords: 'encoding:keywords.convertTo',
      category: ENCODING,
      when: 'editorWritable',
      recordable: false,
      run: pick('encoding:picker.convertTitle', 'encoding.convertTo'),
    },
    {
      id: 'edit.setEol',
      title: 'encoding:cmd.setEol',
      category: EDIT,
      when: 'editorWritable',
      recordable: true,
      palette: false,
      checked: (args) => app.docs.active()?.meta.eol === (args as { eol?: unknown } | undefined)?.eol,
      run: operations.use((o, args: unknown) => o.setEol(app, args)),
    },
    {
      id: 'edit.setEolPick',
      title: 'encoding:cmd.setEolPick',
      keywords: 'encoding:keywords.eol',
      category: EDIT,
      when: 'editorWritable',
      recordable: false,
      run: async (_args, source) => {
        const eol = await (await operations()).askEol(app);
        return eol !== null && (await app.commands.execute('edit.setEol', { eol }, source)) !== false;
      },
    },
  ];
}

function registerMenus(app: App): void {
  const { menus } = app;
  menus.add(
    'encoding',
    ...VARIANTS.map((v, i) => ({
      command: 'encoding.encodeIn',
      args: { encoding: v.encoding, bom: v.bom },
      label: v.label,
      literal: true,
      group: '1_encodeIn',
      order: i,
    })),
    ...VARIANTS.map((v, i) => ({
      command: 'encoding.convertTo',
      args: { encoding: v.encoding, bom: v.bom },
      label: `encoding:menu.${CONVERT_LABELS[i]}`,
      group: '2_convert',
      order: i,
    })),
  );
  menus.addSubmenu('encoding/charsets', 'encoding:menu.charsets', { group: '1_encodeIn', order: 5 });
  menus.addSubmenu('encoding/convertCharsets', 'encoding:menu.convertCharsets', { group: '2_convert', order: 5 });
  groupedCatalogue(app.encodings).forEach(({ group, encodings }, order) => {
    for (const [parent, command] of [
      ['encoding/charsets', 'encoding.encodeIn'],
      ['encoding/convertCharsets', 'encoding.convertTo'],
    ] as const) {
      const id = `${parent}/${group}`;
      menus.addSubmenu(id, `encoding:groups.${group}`, { order });
      menus.add(
        id,
        ...encodings.map((e, i) => ({ command, args: { encoding: e.id }, label: e.label, literal: true, order: i })),
      );
    }
  });
  menus.addSubmenu('edit/eol', 'encoding:menu.eol', { group: '4_convert', order: 70 });
  menus.add(
    'edit/eol',
    ...EOLS.map((eol, i) => ({ command: 'edit.setEol', args: { eol }, label: `encoding:eol.${eol}`, order: i })),
  );
}

function registerNotices(app: App): void {
  const { docs, notifications } = app;
  const mixedNotices = new Map<Document, number>();
  const nameOf = (doc: Document) => doc.fileName ?? docs.title(doc);
  const dismiss = (doc: Document) => {
    const id = mixedNotices.get(doc);
    if (id === undefined) return;
    mixedNotices.delete(doc);
    notifications.dismiss(id);
  };
  docs.onDidOpen((doc) => {
    const detail = doc.path ?? undefined;
    if (doc.meta.binary) {
      notifications.warn(app.t('encoding:notice.binary', { name: nameOf(doc) }), detail);
      return;
    }
    if (!doc.meta.mixedEol) return;
    const eol = app.t(`encoding:eol.${doc.meta.eol}`);
    const message = app.t(doc.meta.eolPreserved ? 'encoding:notice.mixedKept' : 'encoding:notice.mixed', {
      name: nameOf(doc),
      eol,
    });
    const id = notifications.show({
      kind: 'info',
      message,
      ...(detail ? { detail } : {}),
      actions: [
        {
          label: app.t('encoding:notice.normalize'),
          run: () => {
            if (docs.isOpen(doc) && doc.meta.mixedEol) docs.setEol(doc, doc.meta.eol);
          },
        },
      ],
    });
    mixedNotices.set(doc, id);
  });
  docs.onDidClose((doc) => dismiss(doc));
  docs.onDidChangeMeta((doc) => {
    if (!doc.meta.mixedEol) dismiss(doc);
  });
}

export function registerEncoding(app: App): void {
  app.i18n.addBundle('encoding', { en: english });
  app.commands.registerAll(encodingCommands(app));
  registerMenus(app);
  registerNotices(app);
}
