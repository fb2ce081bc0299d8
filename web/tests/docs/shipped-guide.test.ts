import { describe, expect, it } from 'vitest';
import { builtInHelpAssets } from '../../src/features/docs/assets';
import { anchorOf, assembleGuide, REPOSITORY } from '../../src/features/docs/guide';

const CHAPTERS: Array<[string, string, string[]]> = [
  ['README.md', 'Fennimar+ User Guide', ['Contents']],
  [
    '01-getting-started.md',
    'Getting started',
    [
      'Installing',
      'The window',
      'Opening and saving files',
      'Tabs',
      'Split view',
      'The command palette',
      'Getting help',
    ],
  ],
  [
    '02-editing.md',
    'Editing',
    [
      'The basics',
      'Multiple carets',
      'Column mode',
      'Line operations',
      'Bookmarks',
      'Folding and hiding lines',
      'What you see',
      'Macros',
    ],
  ],
  [
    '03-search.md',
    'Search',
    ['The Find dialog', 'Search results', 'Find in Files', 'Incremental search', 'Other searches'],
  ],
  [
    '04-files.md',
    'Files',
    [
      'Encodings',
      'Line endings',
      'Large files',
      'Changes made by other programs',
      'Folder as Workspace',
      'Sessions and backups',
      'Recent files',
    ],
  ],
  [
    '05-customization.md',
    'Customization',
    [
      'Themes',
      'Style Configurator',
      'Preferences',
      'Default app for file types',
      'Keyboard shortcuts',
      'Languages and syntax highlighting',
      'User Defined Languages',
      'Function List',
    ],
  ],
  [
    '06-tools.md',
    'Tools',
    ['The Run menu', 'Printing', 'Export', 'Hashes', 'Panels', 'Developer Studio & Power Tools (100% Offline)'],
  ],
  ['07-plugins.md', 'Plugins', ['Plugins Admin', 'Permissions', 'Built-in plugins', 'Writing plugins']],
  [
    '08-moving-from-notepad-plus-plus.md',
    'Moving from Notepad++',
    [
      'Importing your Notepad++ settings',
      'What is the same',
      'What is different',
      'Shortcuts on macOS',
      'Shortcuts on Linux',
    ],
  ],
  [
    '09-troubleshooting.md',
    'Troubleshooting and FAQ',
    ['Installing and starting', 'Files and encodings', 'Keys', 'Plugins', 'Settings', 'FAQ'],
  ],
  [
    '10-command-line.md',
    'Command-line options',
    ['Calling Fennimar+ from a terminal', 'Fennimar+ as the editor of other programs'],
  ],
  [
    '11-extensions.md',
    'Extensions',
    [
      'Terminal and Claude Code',
      'Remote Files (FTP, FTPS, SFTP)',
      'HTTP Client',
      'Log Analyzer',
      'Beautify',
      'HTML Preview',
      'Web Search',
    ],
  ],
];

async function folder(language: string): Promise<Map<string, string>> {
  const files = builtInHelpAssets().guide.get(language)!;
  return new Map(await Promise.all([...files].map(async ([name, load]) => [name, await load()] as const)));
}

describe('the shipped English guide', () => {
  it('has the chapters with their titles and sections', async () => {
    const files = await folder('en');
    expect([...files.keys()].sort()).toEqual(CHAPTERS.map(([name]) => name).sort());
    for (const [name, title, sections] of CHAPTERS) {
      const headings = files
        .get(name)!
        .split('\n')
        .filter((line) => /^##? /.test(line));
      expect(headings, name).toEqual([`# ${title}`, ...sections.map((s) => `## ${s}`)]);
    }
  });

  it('links inside the joined guide only to its own headings', async () => {
    const guide = assembleGuide('en', await folder('en'));
    const anchors = new Set(
      guide
        .split('\n')
        .filter((line) => /^#+ /.test(line))
        .map((line) => anchorOf(line.replace(/^#+\s+/, ''))),
    );
    const targets = [...guide.matchAll(/\]\((#[^)\s]*)\)/g)].map((m) => m[1]!.slice(1));
    expect(targets.length).toBeGreaterThan(10);
    expect(targets.filter((t) => !anchors.has(t))).toEqual([]);
    expect(guide).not.toMatch(/\]\((?!#|https:\/\/)[^)]*\)/);
    // The project has no public repository to send readers to: no link points there.
    expect(guide).not.toContain(REPOSITORY);
    expect(guide).not.toContain('githubusercontent');
  });

  it('says nothing is missing of what this build has', async () => {
    const stale = /is not part of this build yet/;
    const built = ['Printing', 'Export', 'Themes', 'Style Configurator', 'User Defined Languages'];
    const files = await folder('en');
    for (const [name, text] of files) {
      for (const section of text.split(/^## /m).slice(1)) {
        const title = section.slice(0, section.indexOf('\n'));
        if (
          built.includes(title) ||
          ['Log Analyzer', 'HTML Preview', 'Importing your Notepad++ settings'].includes(title)
        )
          expect(section, `${name}: ${title}`).not.toMatch(stale);
      }
    }
  });
});
