// The About and Debug Info dialogs.
import { useRef } from 'react';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { FrameAppProvider, useFrameApp } from '../app-context';
import type { FrameApp } from '../deps';
import { runFromFrame } from '../frame-services';

import { platformLabel } from '../platform-label';
import { environmentSummary, UI_BUILD } from '../environment-summary';

export { platformLabel };

export { UI_BUILD };
/** The debug information's text is the environment summary. */
export const debugInfoText = environmentSummary;

/** The application's icon: the page's own favicon, so the artwork has one home. */
function AppIcon() {
  return <img className="vl-wb-about-icon" src="./favicon.svg" width={72} height={72} alt="" aria-hidden="true" />;
}

function AboutDialog({ close }: { close: () => void }) {
  const app = useFrameApp();
  const { t } = app;
  const run = (id: string) => runFromFrame(app, id, undefined, 'menu');
  return (
    <DialogFrame
      title={t('workbench:about.title')}
      className="vl-wb-about"
      width={440}
      onClose={close}
      footer={
        <>
          <button type="button" className="vl-btn" onClick={() => run('help.sendFeedback')}>
            {t('workbench:about.feedback')}
          </button>
          <button type="button" className="vl-btn" onClick={() => run('help.openWebsite')}>
            {t('workbench:about.github')}
          </button>
          <button type="button" className="vl-btn vl-btn-primary" data-primary="true" onClick={close}>
            {t('common:actions.ok')}
          </button>
        </>
      }
    >
      <AppIcon />
      <div className="vl-wb-about-name">{t('workbench:appName')}</div>
      <div className="vl-wb-about-version">{t('workbench:about.version', { version: app.version })}</div>
      <div className="vl-wb-about-platform">
        {t('workbench:about.platform', { platform: platformLabel(app.platform, app.os) })}
      </div>
      <p className="vl-wb-about-tagline">{t('workbench:about.tagline')}</p>
      <p className="vl-wb-about-credits">{t('workbench:about.credits')}</p>
    </DialogFrame>
  );
}

export function openAboutDialog(app: FrameApp): Promise<void> {
  return app.dialogs.show<void>(
    (close) => (
      <FrameAppProvider app={app}>
        <AboutDialog close={() => close()} />
      </FrameAppProvider>
    ),
    undefined,
  );
}

function DebugInfoDialog({ close }: { close: () => void }) {
  const app = useFrameApp();
  const { t } = app;
  const text = debugInfoText(app);
  const area = useRef<HTMLTextAreaElement>(null);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      app.notifications.success(t('workbench:debug.copied'));
      return;
    } catch {
      // fall back to selecting the text and the page's copy command
    }
    area.current?.focus();
    area.current?.select();
    let copied: boolean;
    try {
      copied = document.execCommand('copy');
    } catch {
      copied = false;
    }
    if (copied) app.notifications.success(t('workbench:debug.copied'));
    else app.notifications.error(t('workbench:debug.copyFailed'));
  };
  return (
    <DialogFrame
      title={t('workbench:debug.title')}
      className="vl-wb-debug"
      width={560}
      onClose={close}
      footer={
        <>
          <button type="button" className="vl-btn" onClick={() => void copy()}>
            {t('workbench:debug.copy')}
          </button>
          <button type="button" className="vl-btn vl-btn-primary" data-primary="true" onClick={close}>
            {t('common:actions.ok')}
          </button>
        </>
      }
    >
      <textarea ref={area} className="vl-wb-debug-text" readOnly rows={14} value={text} />
    </DialogFrame>
  );
}

export function openDebugInfoDialog(app: FrameApp): Promise<void> {
  return app.dialogs.show<void>(
    (close) => (
      <FrameAppProvider app={app}>
        <DebugInfoDialog close={() => close()} />
      </FrameAppProvider>
    ),
    undefined,
  );
}
