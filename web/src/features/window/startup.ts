// Start-up tasks: the open requests handed over by bootstrap (order 50) and an empty document
// when none is open (order 90).
import type { FrameApp } from '../../frame/deps';
import { applyStartupRequests } from '../../frame/open-requests';

export function registerStartupOpenRequests(app: FrameApp): void {
  app.onStartup(50, async () => {
    const requests = app.info.pendingOpens ?? [];
    // The rest waits for the user's answer; start-up goes on.
    await applyStartupRequests(app, requests);
  });
  app.onStartup(90, () => {
    if (app.docs.all().length === 0) app.docs.newDocument('main');
    app.docs.updateTitle();
  });
}
