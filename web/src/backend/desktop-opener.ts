// The desktop host's opener (URLs in the browser, items in the file manager); loaded on first use.
import type { HostBridge } from './host-bridge';

export function openExternal(host: HostBridge, url: string): Promise<void> {
  return host.opener.openUrl(url);
}

export function openFileInBrowser(host: HostBridge, path: string): Promise<void> {
  return host.opener.openFileInBrowser(path);
}

export function revealInFolder(host: HostBridge, path: string): Promise<void> {
  return host.opener.reveal(path);
}
