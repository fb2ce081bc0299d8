// The About and Debug Info dialogs.
import { useRef } from 'react';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { FrameAppProvider, useFrameApp } from '../app-context';
import type { FrameApp } from '../deps';
import { isDesktop, runFromFrame } from '../frame-services';

import { platformLabel } from '../platform-label';

export { platformLabel };

/** The front end's build stamp, set at build time. */
export const UI_BUILD: string = (import.meta.env.VITE_UI_BUILD as string | undefined) ?? '';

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

function osName(): string {
  if (typeof navigator === 'undefined') return 'unknown';
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return data?.platform || navigator.platform || 'unknown';
}

export function debugInfoText(app: FrameApp, uiBuild: string = UI_BUILD): string {
  const { t } = app;
  const unknown = t('workbench:debug.unknown');
  const appBuild = app.info.buildCommit ?? '';
  const lines = [`${t('workbench:appName')} ${app.version}`, ''];
  const line = (label: string, value: string) => lines.push(`${label}: ${value}`);
  line(t('workbench:debug.version'), app.version);
  line(t('workbench:debug.uiBuild'), uiBuild || unknown);
  if (isDesktop(app) || appBuild) line(t('workbench:debug.appBuild'), appBuild || unknown);
  if (uiBuild && appBuild && uiBuild !== appBuild) {
    line(t('workbench:debug.warning'), t('workbench:debug.mismatch', { ui: uiBuild, app: appBuild }));
  }
  if (uiBuild.endsWith('-dirty') || appBuild.endsWith('-dirty'))
    line(t('workbench:debug.warning'), t('workbench:debug.dirty'));
  line(t('workbench:debug.platform'), platformLabel(app.platform, app.os));
  line(t('workbench:debug.os'), osName());
  line(t('workbench:debug.backend'), app.backend.kind);
  line(
    t('workbench:debug.nativeMenu'),
    app.backend.capabilities().nativeMenu ? t('workbench:debug.yes') : t('workbench:debug.no'),
  );
  line(t('workbench:debug.language'), app.i18n.locale);
  line(t('workbench:debug.openDocuments'), String(app.docs.all().length));
  line(t('workbench:debug.userAgent'), typeof navigator === 'undefined' ? unknown : navigator.userAgent);
  return lines.join('\n');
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
