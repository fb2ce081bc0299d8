// Icons of declared toolbar buttons: drawn from their data by the same icon component the
// feature's code uses, so a button looks the same before and after the feature loads.
import { createLucideIcon, type LucideIcon } from 'lucide-react';
import { createElement, type ReactNode } from 'react';
import type { DeclaredIcon } from './declaration';

const components = new Map<string, LucideIcon>();

export function declaredIcon({ name, node, aliases, props }: DeclaredIcon): ReactNode {
  let component = components.get(name);
  if (!component) {
    component = createLucideIcon({ name, size: 24, node, ...(aliases ? { aliases } : {}) });
    components.set(name, component);
  }
  return createElement(component, props);
}
