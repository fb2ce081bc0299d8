import { createContext, useContext } from 'react';
import type { WorkbenchServices } from '../../workbench-services';

/** Carries the workbench services to the views; the frame's root provides it. */
export const WorkbenchServicesContext = createContext<WorkbenchServices | null>(null);

export function useWorkbench(): WorkbenchServices {
  const services = useContext(WorkbenchServicesContext);
  if (!services) throw new Error('useWorkbench() outside <WorkbenchServicesContext.Provider>');
  return services;
}
