/** The text namespace of plugins: the host's texts, and the host errors shown for plugins. */
export const NS = 'plugins';
