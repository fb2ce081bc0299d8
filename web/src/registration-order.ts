// The names of the feature registrations in their fixed boot order; a name keeps its place even
// when its feature has not landed or has been retired.
export const REGISTRATION_ORDER = [
  'contextKeys', 'extensions', 'editor', 'fileCommands', 'edit', 'view', 'summary', 'encoding', 'language',
  'search', 'themes', 'workbench', 'lineops', 'smartops', 'smartselect', 'column', 'bookmarks', 'viewopts',
  'colorchips', 'stickyscroll', 'split', 'macros', 'palette', 'findinfiles', 'workspace', 'monitor',
  'largefile', 'run', 'incsearch', 'styler', 'udl', 'langs', 'funclist', 'panels', 'printexport',
  'nppimport', 'defaultapps', 'prefs', 'plugins', 'pluginstore', 'compare', 'git', 'mdpreview', 'mdtools',
  'remote', 'empty', 'terminal', 'claudecode', 'websearch', 'beautify', 'htmlpreview', 'loganalyzer',
  'devinspector', 'csvtable', 'jsontree', 'codegen', 'textextract', 'snippets', 'hexview', 'diagnostics',
  'editorconfig', 'todopanel', 'localhistory', 'securitytools', 'docs', 'http', 'session',
  'statusBarCells', 'startupOpenRequests',
] as const;

export type RegistrationName = (typeof REGISTRATION_ORDER)[number];
