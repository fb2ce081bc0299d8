// The settings no other feature owns and nothing of the first frame reads itself: the rows of the
// dialog set them, and the features that follow them read their declared defaults.
export const PREFS_DEFAULTS = {
  'newDocument.applyToAnsi': true,
  'recentFiles.inSubmenu': false,
  'recentFiles.display': 'fullPath',
  'recentFiles.maxLength': 60,
  'search.dontFillFindField': false,
  'search.fillMaxChars': 1024,
  'search.useWordAtCaret': true,
  'search.keepOpenAfterFindAll': true,
  'search.confirmReplaceAllInAll': true,
  'search.replaceDontMove': false,
  'highlight.markAll.matchCase': false,
  'highlight.markAll.wholeWord': true,
  'app.multiInstance': 'mono',
} as const;
