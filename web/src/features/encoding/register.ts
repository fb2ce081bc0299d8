// The feature registration `encoding`: the Encoding menu, the EOL conversion submenu, the encoding
// picker, and the notices for binary files and mixed line endings. The menu's character sets are
// listed by the frame from the back end's catalogue; the check marks follow the frame's context
// keys of the active document, so they are right before this code arrives.
import type { App } from '../../services/app';
import type { Command, CommandSource } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { loadOnce } from '../../base/load-once';
import { featureEvents } from '../../services/contributions/registry';
import { encodingChoice } from '../../services/documents/encoding-labels';
import { VARIANTS } from './choices';
import { EOLS } from './current';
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
        const choice = (args as { choice?: unknown } | undefined)?.choice;
        return typeof choice === 'string' && app.context.get('editorEncodingChoice') === choice;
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
      checked: (args) => app.context.get('editorEol') === (args as { eol?: unknown } | undefined)?.eol,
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
      // The entry's `choice` is what its check mark compares with the document's.
      args: { encoding: v.encoding, bom: v.bom, choice: encodingChoice(v.encoding, v.bom, 'ansi') },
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
  menus.addSubmenu('edit/eol', 'encoding:menu.eol', { group: '4_convert', order: 70 });
  menus.add(
    'edit/eol',
    ...EOLS.map((eol, i) => ({ command: 'edit.setEol', args: { eol }, label: `encoding:eol.${eol}`, order: i })),
  );
}

function registerNotices(app: App): void {
  const { docs, notifications } = app;
  // Documents opened before this code arrived are heard of as it arrives.
  const events = featureEvents(app, 'encoding');
  const mixedNotices = new Map<Document, number>();
  const nameOf = (doc: Document) => doc.fileName ?? docs.title(doc);
  const dismiss = (doc: Document) => {
    const id = mixedNotices.get(doc);
    if (id === undefined) return;
    mixedNotices.delete(doc);
    notifications.dismiss(id);
  };
  events.on('documentOpened', (doc) => {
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
  events.on('documentClosed', (doc) => dismiss(doc));
  events.on('documentChanged', (doc) => {
    if (!doc.meta.mixedEol) dismiss(doc);
  });
}

export function registerEncoding(app: App): void {
  app.i18n.addBundle('encoding', { en: english });
  app.commands.registerAll(encodingCommands(app));
  registerMenus(app);
  registerNotices(app);
}
