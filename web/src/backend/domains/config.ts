// Configuration files in the user's settings folder, by name.
import { arg, replying, shape } from '../contract';

export interface ConfigBackend {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, data: string): Promise<void>;
  configDelete(name: string): Promise<void>;
  configList(dir: string): Promise<string[]>;
}

export const configCommands = {
  config_read: replying(shape.nullable(shape.string))({ name: arg.path }),
  config_write: replying(shape.null)({ name: arg.path, data: arg.string }),
  config_delete: replying(shape.null)({ name: arg.path }),
  config_list: replying(shape.array(shape.string))({ dir: arg.path }),
};
