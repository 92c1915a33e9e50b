import { useEffect } from 'react';

/**
 * Keeps the browser's back step from leaving the page: a copy of the current entry is
 * pushed on top, and every history step that lands below it steps forward again. The copy
 * stays in the history after the page is gone; pages are left through their own controls.
 */
export function useBackLock(): void {
  useEffect(() => {
    window.history.pushState(null, '', window.location.href);
    const stepForward = () => window.history.forward();
    window.addEventListener('popstate', stepForward);
    return () => window.removeEventListener('popstate', stepForward);
  }, []);
}
