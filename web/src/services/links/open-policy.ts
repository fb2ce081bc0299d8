// Which link targets may be handed to the system opener: programs, scripts and shortcuts behind
// file links are refused, other file links are confirmed first, the rest open directly.
export const REFUSED_EXTENSIONS = new Set(
  (
    'exe com bat cmd ps1 psm1 psd1 vbs vbe js jse wsf wsh msi msp mst scr pif hta cpl lnk url reg inf scf msc jar ' +
    'appref-ms application gadget appx msix appxbundle msixbundle settingcontent-ms library-ms search-ms xbap app ' +
    'command tool terminal pkg mpkg workflow action scpt scptd applescript webloc inetloc fileloc desktop sh bash ' +
    'zsh csh ksh run bin appimage deb rpm flatpakref snap'
  ).split(' '),
);

export function isFileLink(url: string): boolean {
  return /^(file|smb):/i.test(url);
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The extension of a file or smb link's last path segment, lower-cased, or null. */
export function fileLinkExtension(url: string): string | null {
  let path = url.replace(/[?#].*$/s, '').replace(/^(file|smb):/i, '');
  if (path.startsWith('//')) {
    const slash = path.indexOf('/', 2);
    path = slash < 0 ? '' : path.slice(slash);
  }
  path = path.replace(/[/\\]+$/, '');
  let segment = decode(path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1));
  for (let previous = ''; previous !== segment;) {
    previous = segment;
    segment = segment.replace(/::\$data$/i, '').replace(/[.\s]+$/, '');
  }
  const dot = segment.lastIndexOf('.');
  return dot < 0 ? null : segment.slice(dot + 1).toLowerCase();
}

/** Whether a link would start a program, script or shortcut. */
export function isRefusedLink(url: string): boolean {
  if (!isFileLink(url)) return false;
  const extension = fileLinkExtension(url);
  return extension !== null && REFUSED_EXTENSIONS.has(extension);
}

export type LinkOpenVerdict = 'refuse' | 'confirm' | 'open';

/** What to do with a link target (URL or path) before the system opener gets it. */
export function linkOpenPolicy(target: string): LinkOpenVerdict {
  if (!isFileLink(target)) return 'open';
  return isRefusedLink(target) ? 'refuse' : 'confirm';
}
