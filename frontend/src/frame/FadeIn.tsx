import { useEffect, useState, type ReactNode } from 'react';

export const FADE_IN_DELAY_MS = 50;

/**
 * A page's outermost element: transparent at mount, fading in from 50 ms on. The timer is
 * deliberately left running at unmount; its late update of a page that is gone is harmless.
 */
export function FadeIn({ children }: { children: ReactNode }) {
  const [opacity, setOpacity] = useState(0);

  useEffect(() => {
    setTimeout(() => setOpacity(1), FADE_IN_DELAY_MS);
  }, []);

  return <div style={{ opacity, transition: 'opacity 0.5s ease-in-out' }}>{children}</div>;
}
