// Configuration files, by name.
import { DesktopWindow } from './window';
import type * as T from '../types';

export class DesktopConfig extends DesktopWindow implements T.ConfigBackend {
  configRead(name: string) {
    return this.call<string | null>('config_read', { name });
  }
  async configWrite(name: string, data: string) {
    await this.call('config_write', { name, data });
  }
  async configDelete(name: string) {
    await this.call('config_delete', { name });
  }
  configList(dir: string) {
    return this.call<string[]>('config_list', { dir });
  }
}
