// The page: menu bar, toolbar, panel regions around the editor area, status bar, overlays,
// tooltip, context menu, dialogs and notifications.
import { useEffect, useMemo } from 'react';
import { DialogHost } from '../services/ui/react/DialogHost';
import { PanelRegionView } from '../services/ui/react/PanelRegionView';
import { useObservable } from '../services/ui/react/hooks';
import { FrameAppProvider, useEvents, useFrameApp } from './app-context';
import { ContextMenuView } from './ContextMenuView';
import type { FrameApp } from './deps';
import { EditorArea } from './EditorArea';
import { frameServices } from './frame-services';
import { FrameToasts } from './FrameToasts';
import { installAltKey } from './menubar/alt-key';
import { MenuBar, topMenuMnemonics } from './menubar/MenuBar';
import { StatusBar } from './status/StatusBar';
import { TooltipView } from './Tooltip';
import { TooltipController } from './tooltip';
import { Toolbar } from './Toolbar';
import './frame.css';
import { WINDOW } from '../services/backend-domains';

function Overlays() {
  const app = useFrameApp();
  const items = useObservable(app.overlays.items);
  return (
    <>
      {items.map((overlay) => (
        <div key={overlay.id} className="vl-overlay" data-overlay={overlay.id}>
          {overlay.render()}
        </div>
      ))}
    </>
  );
}

function FrameLayout() {
  const app = useFrameApp();
  const { menuBar } = frameServices(app);
  const bar = useObservable(menuBar.state);
  // Every label of the frame is drawn again in a new language once its texts are in.
  useEvents(app.settings.onDidChange, app.i18n.onDidChangeLocale);
  const tooltip = useMemo(() => new TooltipController(), []);

  useEffect(() => {
    const keydown = (event: KeyboardEvent) => app.keybindings.handleGlobalKeydown(event);
    window.addEventListener('keydown', keydown);
    const removeTooltips = tooltip.install(window);
    const removeAlt =
      app.os === 'macos'
        ? () => undefined
        : installAltKey(app, {
            topMnemonics: () => topMenuMnemonics(app),
            blocked: () => app.dialogs.isOpen || app.overlays.items.get().length > 0,
          });
    return () => {
      window.removeEventListener('keydown', keydown);
      removeTooltips();
      removeAlt();
    };
  }, [app, tooltip]);

  const nativeMenu = app.service(WINDOW).capabilities().nativeMenu;
  const showMenuBar = !nativeMenu && (app.settings.get('view.menuBar') !== false || bar.revealed);
  return (
    <div className="vl-app" data-os={app.os}>
      {showMenuBar ? <MenuBar /> : null}
      <Toolbar />
      <div className="vl-workspace">
        <PanelRegionView region="left" />
        <div className="vl-center">
          <EditorArea />
          <PanelRegionView region="bottom" />
        </div>
        <PanelRegionView region="right" />
      </div>
      {app.settings.get('view.statusBar') !== false ? <StatusBar /> : null}
      <Overlays />
      <TooltipView controller={tooltip} />
      <ContextMenuView tooltip={tooltip} />
      <DialogHost />
      <FrameToasts />
    </div>
  );
}

export function Frame({ app }: { app: FrameApp }) {
  return (
    <FrameAppProvider app={app}>
      <FrameLayout />
    </FrameAppProvider>
  );
}
