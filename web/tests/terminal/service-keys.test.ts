// The terminal and folder workspace services are on their keys exactly while their features are:
// consumers such as the Claude Code launcher rely on an absent service meaning "turned off".
import { describe, expect, it } from 'vitest';
import { extensionRegistry } from '../../src/services/extensions/registry';
import { FOLDER_WORKSPACE } from '../../src/services/points/folderworkspace';
import { TERMINAL_EXTENSION_ID, TERMINAL_SERVICE } from '../../src/services/points/terminal';
import { registerTerminal } from '../../src/features/terminal/register';
import { registerWorkspace } from '../../src/features/folderworkspace/workspace';
import { makeMemoryApp } from '../support/frame-app';

describe('service keys of the terminal and the folder workspace', () => {
  it('withdraws the terminal service when its extension is turned off and provides a new one when it is on again', async () => {
    const app = await makeMemoryApp({ files: {} });
    registerTerminal(app);
    const registry = extensionRegistry(app);
    await registry.sync();
    const first = app.service(TERMINAL_SERVICE);
    expect(first).toBeDefined();

    registry.setEnabled(TERMINAL_EXTENSION_ID, false);
    await registry.sync();
    expect(app.service(TERMINAL_SERVICE)).toBeUndefined();

    registry.setEnabled(TERMINAL_EXTENSION_ID, true);
    await registry.sync();
    const second = app.service(TERMINAL_SERVICE);
    expect(second).toBeDefined();
    expect(second).not.toBe(first);
  });

  it('provides the folder workspace with its roots until the feature is disposed', async () => {
    const app = await makeMemoryApp({ files: { '/w/one/a.txt': 'a' } });
    const feature = registerWorkspace(app);
    await feature.service.addFolders(['/w/one']);
    expect(app.service(FOLDER_WORKSPACE)?.tree.roots.map((root) => root.path)).toEqual(['/w/one']);
    feature.dispose();
    expect(app.service(FOLDER_WORKSPACE)).toBeUndefined();
  });
});
