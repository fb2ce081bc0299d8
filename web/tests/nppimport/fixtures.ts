// Notepad++ settings folders written into the in-memory file system, file by file.
import type { MemoryBackend } from '../../src/backend/memory/memory-backend';

export const NPP = '/home/user/npp';

export function writeFolder(backend: MemoryBackend, files: Record<string, string | Uint8Array>, folder = NPP): void {
  for (const [name, content] of Object.entries(files)) {
    const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
    backend.fs.writeFile(`${folder}/${name}`, bytes);
  }
}

export const SHORTCUTS_XML = `<?xml version="1.0" encoding="UTF-8" ?>
<NotepadPlus>
  <InternalCommands>
    <Shortcut id="41001" Ctrl="yes" Alt="no" Shift="yes" Key="78" />
  </InternalCommands>
  <Macros>
    <Macro name="Trim" Ctrl="no" Alt="no" Shift="no" Key="0">
      <Action type="2" message="0" wParam="42024" lParam="0" sParam="" />
    </Macro>
  </Macros>
  <UserDefinedCommands>
    <Command name="List" Ctrl="no" Alt="no" Shift="no" Key="0">ls -l</Command>
  </UserDefinedCommands>
  <PluginCommands />
  <ScintillaKeys />
</NotepadPlus>
`;

export const STYLERS_XML = `<?xml version="1.0" encoding="UTF-8" ?>
<NotepadPlus>
  <LexerStyles>
    <LexerType name="cpp" desc="C++" ext="">
      <WordsStyle name="COMMENT" styleID="1" fgColor="008000" bgColor="FFFFFF" fontStyle="0" />
      <WordsStyle name="NO SUCH STYLE" styleID="99" fgColor="123456" bgColor="FFFFFF" fontStyle="0" />
    </LexerType>
  </LexerStyles>
  <GlobalStyles>
    <WidgetStyle name="Default Style" styleID="32" fgColor="000000" bgColor="FFFFFF" fontName="Courier" fontSize="10" />
    <WidgetStyle name="Caret colour" styleID="2069" fgColor="FF0000" />
  </GlobalStyles>
</NotepadPlus>
`;

export const config = (...gui: string[]) => `<?xml version="1.0" encoding="UTF-8" ?>
<NotepadPlus>
  <GUIConfigs>
    ${gui.join('\n    ')}
  </GUIConfigs>
</NotepadPlus>
`;
