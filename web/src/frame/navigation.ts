// What the frame hands to the pages: Navigate, and the binding of an editor's
// dirty flag to its owner's unsaved mark.
import { createContext, useContext, useEffect } from 'react';
import { unsaved } from './app';
import type { PageId } from './pages';

export type Navigate = (page: PageId) => void;

export const NavigateContext = createContext<Navigate>(() => undefined);

export const useNavigate = (): Navigate => useContext(NavigateContext);

export function useUnsavedMark(owner: string, dirty: boolean): void {
  useEffect(() => {
    unsaved.mark(owner, dirty);
    return () => unsaved.mark(owner, false);
  }, [owner, dirty]);
}
