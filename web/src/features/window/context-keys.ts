// The context keys the frame provides to when-clauses; computed on lookup.
import type { FrameApp } from '../../frame/deps';
import { isDesktop } from '../../frame/frame-services';
import { WINDOW } from '../../services/backend-domains';
import { encodingChoice, resolveAnsiEncoding } from '../../services/documents/encoding-labels';

export function registerFrameContextKeys(app: FrameApp): void {
  const { context, docs, dialogs } = app;
  const active = () => docs.active();
  const keys: Record<string, unknown> = {
    editorFocus: () => {
      const view = docs.activeView();
      return view !== null && view.hasFocus;
    },
    hasDocument: () => active() !== null,
    editorLangId: () => active()?.meta.languageId ?? '',
    // The Encoding menu entry (its `choice` argument) that names the active document's encoding.
    editorEncodingChoice: () => {
      const doc = active();
      if (!doc) return '';
      const ansi = resolveAnsiEncoding(
        app.settings.get('files.ansiEncoding'),
        app.i18n.locale,
        app.info.encodings ?? [],
      );
      return encodingChoice(doc.meta.encoding, doc.meta.bom, ansi);
    },
    editorEol: () => active()?.meta.eol ?? '',
    // The active document's file extension, lower case and with its dot ("" for none).
    resourceExtname: () => {
      const doc = active();
      if (!doc) return '';
      const name = (doc.path ?? docs.title(doc)).replace(/^.*[/\\]/, '');
      const dot = name.lastIndexOf('.');
      return dot >= 0 ? name.slice(dot).toLowerCase() : '';
    },
    editorReadOnly: () => active()?.isReadOnly() ?? false,
    editorWritable: () => {
      const doc = active();
      return doc !== null && !doc.isReadOnly();
    },
    hasSelection: () => active()?.state.selection.ranges.some((r) => !r.empty) ?? false,
    multiSelection: () => (active()?.state.selection.ranges.length ?? 0) > 1,
    isUntitled: () => active()?.isUntitled ?? false,
    hasFilePath: () => {
      const doc = active();
      return doc !== null && !doc.isUntitled;
    },
    isDirty: () => active()?.isDirty() ?? false,
    // The active document's large-file mode, read on every lookup so that a switch of document
    // or "Enable All Features" is seen at once.
    largeFile: () => active()?.largeFile?.mode === 'restricted',
    pagedDocument: () => active()?.largeFile?.mode === 'paged',
    // Whether the active document can be monitored, and is: the monitor's code may not be there yet.
    monitorAvailable: () => {
      const doc = active();
      return doc !== null && doc.path !== null && doc.diskState !== 'missing' && !doc.paged;
    },
    monitoring: () => active()?.monitoring ?? false,
    hasSubView: () => docs.state.get().panes.sub.tabs.length > 0,
    activePane: () => docs.activePane(),
    docCount: () => docs.all().length,
    isDesktop: isDesktop(app),
    nativeMenu: app.service(WINDOW).capabilities().nativeMenu,
    dialogOpen: () => dialogs.isOpen,
  };
  for (const [key, value] of Object.entries(keys)) context.set(key, value);
}
