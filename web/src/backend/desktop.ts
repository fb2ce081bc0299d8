// The Backend of the desktop build: every method is a command call over the host bridge.
// Loaded as a chunk of its own, only when the host bridge is present. Each domain's commands
// live in `desktop/<domain>.ts`; the last of them in the chain completes the Backend.
import type { HostBridge } from './host-bridge';
import { DesktopPlugins } from './desktop/plugins';
import type * as T from './types';

export { DESKTOP_KIND } from './desktop/plumbing';

export class DesktopBackend extends DesktopPlugins implements T.Backend {}

export function createDesktopBackend(host: HostBridge): DesktopBackend {
  return new DesktopBackend(host);
}
