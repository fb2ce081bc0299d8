// Remote path rules used by the panel until the feature's shared ones land.
export function normalizeRemotePath(path: string): string {
  const kept: string[] = [];
  for (const segment of path.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') kept.pop();
    else kept.push(segment);
  }
  return `/${kept.join('/')}`;
}

export function joinRemotePath(folder: string, name: string): string {
  return normalizeRemotePath(name.startsWith('/') ? name : `${folder}/${name}`);
}

export function parentRemotePath(path: string): string | null {
  const normal = normalizeRemotePath(path);
  if (normal === '/') return null;
  return normal.slice(0, normal.lastIndexOf('/')) || '/';
}

export function remoteBaseName(path: string): string {
  const normal = normalizeRemotePath(path);
  return normal.slice(normal.lastIndexOf('/') + 1);
}
