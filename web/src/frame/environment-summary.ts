// The environment summary: what a bug report or the Debug Info dialog tells about this copy of
// the application and the system it runs on.
import type { FrameApp } from './deps';
import { isDesktop } from './frame-services';
import { platformLabel } from './platform-label';
import { WINDOW } from '../services/backend-domains';

/** The front end's build stamp, set at build time. */
export const UI_BUILD: string = (import.meta.env.VITE_UI_BUILD as string | undefined) ?? '';

function osName(): string {
  if (typeof navigator === 'undefined') return 'unknown';
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return data?.platform || navigator.platform || 'unknown';
}

export function environmentSummary(app: FrameApp, uiBuild: string = UI_BUILD): string {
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
  line(t('workbench:debug.backend'), app.service(WINDOW).kind);
  line(
    t('workbench:debug.nativeMenu'),
    app.service(WINDOW).capabilities().nativeMenu ? t('workbench:debug.yes') : t('workbench:debug.no'),
  );
  line(t('workbench:debug.language'), app.i18n.locale);
  line(t('workbench:debug.openDocuments'), String(app.docs.all().length));
  line(t('workbench:debug.userAgent'), typeof navigator === 'undefined' ? unknown : navigator.userAgent);
  return lines.join('\n');
}
