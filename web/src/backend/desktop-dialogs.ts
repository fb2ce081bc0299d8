// Native file dialogs of the desktop host; loaded on first use.
import type { HostBridge } from './host-bridge';
import type { OpenDialogOptions, SaveDialogOptions } from './types';

export async function showOpenDialog(host: HostBridge, options: OpenDialogOptions): Promise<string[] | null> {
  const answer = await host.dialog.open(options);
  if (answer === null || answer === undefined) return null;
  return Array.isArray(answer) ? answer : [answer];
}

export async function showSaveDialog(host: HostBridge, options: SaveDialogOptions): Promise<string | null> {
  return (await host.dialog.save(options)) ?? null;
}
