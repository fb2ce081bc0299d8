// The permission chips of a plugin row in Plugins Admin, one per permission, a permission's hosts
// or read scope inside its own chip: the installed plugins and the store's lists show them alike.
import type { PermissionRequest } from '../../base/plugin-manifest/requests';

export function PermissionChips({
  requests,
  title,
  added = false,
}: {
  requests: readonly PermissionRequest[];
  /** The chip's tooltip: what the permission lets the plugin do. */
  title(request: PermissionRequest): string;
  /** Marks the chips as what an update adds. */
  added?: boolean;
}) {
  if (requests.length === 0) return null;
  return (
    <div className="vl-padmin-permissions">
      {requests.map((request) => {
        const detail = request.hosts ? request.hosts.join(', ') : (request.scope ?? null);
        return (
          <span
            key={request.permission}
            className={added ? 'vl-padmin-chip vl-pstore-chip-added' : 'vl-padmin-chip'}
            title={title(request)}
            data-permission={request.permission}
          >
            {added ? '+ ' : ''}
            {request.permission}
            {detail !== null ? `: ${detail}` : ''}
          </span>
        );
      })}
    </div>
  );
}
