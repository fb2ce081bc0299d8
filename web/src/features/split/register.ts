// The split feature: clone and move between panes, rotate, synchronised scrolling and the
// document list panel.
import { createElement } from 'react';
import type { FrameApp, PaneId } from '../../frame/deps';
import { frameServices } from '../../frame/frame-services';
import { lazyView } from '../../services/ui/react/lazy-view';
import { docListMenuTarget } from './doclist-menu';
import english from './locales/en.json';
import { editorScrollView, SyncScroller } from './sync-scroll';

const CATEGORY = 'common:menu.view';
const scrollers = new WeakMap<object, SyncScroller>();

export function syncScroller(app: FrameApp): SyncScroller {
  let scroller = scrollers.get(app);
  if (!scroller) {
    scroller = new SyncScroller(
      (pane: PaneId) => {
        const view = app.views.view(pane);
        return view ? editorScrollView(view) : null;
      },
      () => app.docs.state.get().panes.sub.tabs.length > 0,
    );
    scrollers.set(app, scroller);
  }
  return scroller;
}

export function registerSplit(app: FrameApp): void {
  app.i18n.addBundle('split', { en: english });
  app.settings.registerDefaults({ 'view.documentList': false, 'documentList.showExtension': true });
  const scroller = syncScroller(app);
  frameServices(app).paneScroll.event((pane) => scroller.onScroll(pane));

  let subHadTabs = false;
  app.docs.state.subscribe(() => {
    const has = app.docs.state.get().panes.sub.tabs.length > 0;
    if (subHadTabs && !has && scroller.subEmptied()) app.menus.invalidate();
    subHadTabs = has;
  });

  app.commands.registerAll([
    {
      id: 'view.cloneToOtherView',
      title: 'split:commands.cloneToOtherView',
      category: CATEGORY,
      when: 'hasDocument && !dialogOpen',
      run: (args) => {
        const id = (args as { docId?: unknown } | undefined)?.docId;
        const doc = typeof id === 'string' ? app.docs.get(id) : app.docs.active();
        if (doc) app.docs.cloneToOtherView(doc);
      },
    },
    {
      id: 'view.syncVerticalScrolling',
      title: 'split:commands.syncVerticalScrolling',
      category: CATEGORY,
      when: 'hasSubView',
      recordable: false,
      run: () => {
        scroller.setVertical(!scroller.state.get().vertical);
        app.menus.invalidate();
      },
      checked: () => scroller.state.get().vertical,
    },
    {
      id: 'view.syncHorizontalScrolling',
      title: 'split:commands.syncHorizontalScrolling',
      category: CATEGORY,
      when: 'hasSubView',
      recordable: false,
      run: () => {
        scroller.setHorizontal(!scroller.state.get().horizontal);
        app.menus.invalidate();
      },
      checked: () => scroller.state.get().horizontal,
    },
    {
      id: 'view.rotateSplit',
      title: 'split:commands.rotateSplit',
      category: CATEGORY,
      // Rotating one pane changes nothing the user can see.
      when: 'hasSubView',
      recordable: false,
      run: () => {
        const current = app.settings.get('view.splitOrientation');
        app.settings.set('view.splitOrientation', current === 'horizontal' ? 'vertical' : 'horizontal');
      },
    },
    {
      id: 'view.toggleDocumentList',
      title: 'split:commands.toggleDocumentList',
      category: CATEGORY,
      recordable: false,
      run: () => app.panels.toggle('documentList'),
      checked: () => app.panels.isOpen('documentList'),
    },
    {
      id: 'view.documentList.toggleExtColumn',
      title: 'split:commands.toggleExtColumn',
      category: CATEGORY,
      recordable: false,
      run: () =>
        app.settings.set('documentList.showExtension', app.settings.get('documentList.showExtension') === false),
      checked: () => app.settings.get('documentList.showExtension') !== false,
    },
  ]);

  const { menus } = app;
  menus.addSubmenu('view/moveClone', 'split:moveClone', { group: '4_zoom', order: 10 });
  menus.add(
    'view/moveClone',
    { command: 'window.moveToOtherView', order: 1 },
    { command: 'view.cloneToOtherView', order: 2 },
  );
  menus.add(
    'view',
    { command: 'view.toggleDocumentList', group: '7_panels', order: 20 },
    { command: 'view.syncVerticalScrolling', group: '8_split', order: 1 },
    { command: 'view.syncHorizontalScrolling', group: '8_split', order: 2 },
    { command: 'view.rotateSplit', group: '8_split', order: 3 },
  );
  menus.add(
    'tab/context',
    { command: 'window.moveToOtherView', group: '4_views', order: 1 },
    { command: 'view.cloneToOtherView', group: '4_views', order: 2 },
    { command: 'view.rotateSplit', group: '4_views', order: 3 },
  );
  registerDocumentList(app);
}

function registerDocumentList(app: FrameApp): void {
  app.panels.register({
    id: 'documentList',
    title: 'split:documentList.title',
    region: 'left',
    toggleCommand: 'view.toggleDocumentList',
    render: lazyView(async () => {
      const { DocumentList } = await import('./DocumentList');
      return () => createElement(DocumentList);
    }),
  });
  app.menus.addProvider('documentList/context', () => {
    const target = docListMenuTarget(app);
    if (!target) return [];
    return [
      { command: 'file.close', args: { docId: target.docId, pane: target.pane }, group: '1_close', order: 1 },
      { command: 'file.save', args: { docId: target.docId }, group: '2_save', order: 1 },
    ];
  });
  app.menus.add('documentList/context', { command: 'view.documentList.toggleExtColumn', group: '9_options', order: 1 });

  // The panel and the setting follow each other both ways.
  let syncing = false;
  app.panels.layout.subscribe(() => {
    if (syncing) return;
    const open = app.panels.isOpen('documentList');
    if ((app.settings.get('view.documentList') === true) !== open) {
      syncing = true;
      app.settings.set('view.documentList', open);
      syncing = false;
    }
  });
  app.settings.onDidChange(({ keys }) => {
    if (syncing || !keys.includes('view.documentList')) return;
    const want = app.settings.get('view.documentList') === true;
    if (want === app.panels.isOpen('documentList')) return;
    syncing = true;
    if (want) app.panels.open('documentList', false);
    else app.panels.close('documentList');
    syncing = false;
  });
  if (app.settings.get('view.documentList') === true) app.panels.open('documentList', false);
}
