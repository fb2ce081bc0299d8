/** The text namespace of plugins: the host's texts, and the host errors shown for plugins. */
export const NS = 'plugins';

/** The setting of the time limit of a plugin's calls, in seconds. */
export const TIMEOUT_SETTING = 'plugins.timeoutSeconds';

/** The Plugins Admin tab of the installed plugins, the one the dialog opens on by default. */
export const INSTALLED_TAB = 'installed';

/** The view id of Plugins Admin: its first show asks for the code of the features that add tabs. */
export const ADMIN_VIEW = 'pluginsAdmin';
