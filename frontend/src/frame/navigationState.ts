import { useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import type { Language } from '../text/textFile';

/** What one page hands to the next: the display language and, for the players, a set id. */
export interface NavigationState {
  lang?: Language;
  index?: string;
}

/**
 * The navigation state as it was at the page's first render. Later history steps (the back
 * lock's among them) replace the router's state, so it is never read again.
 */
export function useNavigationState(): NavigationState {
  const location = useLocation();
  const [state] = useState<NavigationState>(() => (location.state as NavigationState | null) ?? {});
  return state;
}

export type PageRoute = '/' | '/selectvideo' | '/decrypt' | '/mainvideoplayer';

/** Navigation between pages; each step pushes a new history entry. */
export function usePageNavigation(): (to: PageRoute, state?: NavigationState) => void {
  const navigate = useNavigate();
  return (to, state) => {
    void navigate(to, { state });
  };
}
