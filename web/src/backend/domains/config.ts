// Configuration files in the user's settings folder, by name.
import { arg, command } from '../contract';

export interface ConfigBackend {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, data: string): Promise<void>;
  configDelete(name: string): Promise<void>;
  configList(dir: string): Promise<string[]>;
}

export const configCommands = {
  config_read: command<string | null>()({ name: arg.path }),
  config_write: command<null>()({ name: arg.path, data: arg.string }),
  config_delete: command<null>()({ name: arg.path }),
  config_list: command<string[]>()({ dir: arg.path }),
};
