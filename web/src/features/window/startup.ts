// Start-up tasks: the open requests handed over by bootstrap (order 50), the files among them to
// monitor (order 60) and an empty document when none is open (order 90).
import type { FrameApp } from '../../frame/deps';
import { applyStartupRequests, followMonitored } from '../../frame/open-requests';

export function registerStartupOpenRequests(app: FrameApp): void {
  app.onStartup(50, async () => {
    const requests = app.info.pendingOpens ?? [];
    // The rest waits for the user's answer; start-up goes on.
    await applyStartupRequests(app, requests);
  });
  // The files to monitor among them are followed once they are open.
  app.onStartup(60, () => followMonitored(app, app.info.pendingOpens ?? []));
  app.onStartup(90, () => {
    if (app.docs.all().length === 0) app.docs.newDocument('main');
    app.docs.updateTitle();
  });
}
