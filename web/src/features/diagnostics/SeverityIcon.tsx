// The icon of an error or a warning, coloured by severity.
import { CircleX, TriangleAlert } from 'lucide-react';
import type { Severity } from './types';

export function SeverityIcon({ severity }: { severity: Severity }) {
  const Icon = severity === 'error' ? CircleX : TriangleAlert;
  return <Icon size={13} className={`vl-diag-icon vl-diag-icon-${severity}`} aria-label={severity} />;
}
