// Configuration files, by name.
import type { ConfigBackend } from '../domains/config';
import type { DesktopCaller } from './caller';

export function desktopConfig(io: DesktopCaller): ConfigBackend {
  return {
    configRead: (name) => io.call('config_read', { name }),
    configWrite: async (name, data) => {
      await io.call('config_write', { name, data });
    },
    configDelete: async (name) => {
      await io.call('config_delete', { name });
    },
    configList: (dir) => io.call('config_list', { dir }),
  };
}
