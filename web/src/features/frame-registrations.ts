// The window frame's feature registrations under their names in the boot order.
import type { Registration } from '../services/app';
import type { FrameApp } from '../frame/deps';
import { registerStatusBarCells } from '../frame/status/cells';
import type { RegistrationName } from '../registration-order';
import { registerEdit } from './clipboard/register';
import { registerFileCommands } from './file/register';
import { SCROLL_LINK } from '../services/points/scroll-link';
import { registerSplit, syncScroller } from './split/register';
import { registerFrameContextKeys } from './window/context-keys';
import { registerWorkbench } from './window/register';
import { registerStartupOpenRequests } from './window/startup';

const frame =
  (register: (app: FrameApp) => void): Registration =>
  (app) =>
    register(app);

export const frameRegistrations: Partial<Record<RegistrationName, Registration>> = {
  contextKeys: frame(registerFrameContextKeys),
  file: frame(registerFileCommands),
  clipboard: (app) => registerEdit(app),
  window: frame(registerWorkbench),
  split: (app) => {
    registerSplit(app);
    // The compare view keeps its panes level through the split's scroll link.
    app.provide(SCROLL_LINK, syncScroller(app));
  },
  statusBarCells: frame(registerStatusBarCells),
  startupOpenRequests: frame(registerStartupOpenRequests),
};
