// The platform's name as the About text and the feedback address show it.
const PLATFORM_LABELS: Record<string, string> = { macos: 'macOS', windows: 'Windows', linux: 'Linux' };

/** "macOS", "Windows", "Linux" (others as they are); "Web (OS)" in the browser preview. */
export function platformLabel(platform: string, os: string): string {
  if (platform === 'web') return `Web (${PLATFORM_LABELS[os] ?? os})`;
  return PLATFORM_LABELS[platform] ?? platform;
}
