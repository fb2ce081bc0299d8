// Configuration files in the user's settings folder, by name.

export interface ConfigBackend {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, data: string): Promise<void>;
  configDelete(name: string): Promise<void>;
  configList(dir: string): Promise<string[]>;
}
