import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { LoopPlayerPage } from '../src/pages/LoopPlayerPage';
import { MainVideoPage } from '../src/pages/MainVideoPage';
import { SelectPage } from '../src/pages/SelectPage';
import { TopPage } from '../src/pages/TopPage';
import { holdDataFiles } from './dataFiles';
import { renderPage } from './renderPage';

const pages: Array<{ name: string; page: ReactElement; route: string; state?: object }> = [
  { name: 'TopPage', page: <TopPage />, route: '/' },
  { name: 'SelectPage', page: <SelectPage />, route: '/selectvideo', state: { lang: 'en' } },
  { name: 'LoopPlayerPage', page: <LoopPlayerPage />, route: '/decrypt', state: { lang: 'en', index: '01' } },
  { name: 'MainVideoPage', page: <MainVideoPage />, route: '/mainvideoplayer', state: { lang: 'en', index: '10' } },
];

describe.each(pages)('$name mount', ({ page, route, state }) => {
  it('starts the fade-in timer, then locks the back step, then starts loading', () => {
    const steps: string[] = [];
    const realSetTimeout = window.setTimeout;
    vi.spyOn(window, 'setTimeout').mockImplementation(((handler: TimerHandler, delay?: number) => {
      if (delay === 50) {
        steps.push('fade-in timer');
      }
      return realSetTimeout(handler, delay);
    }) as typeof window.setTimeout);
    vi.spyOn(window.history, 'pushState').mockImplementation(() => steps.push('back lock'));
    holdDataFiles();
    vi.mocked(fetch).mockImplementation(() => {
      steps.push('load');
      return new Promise(() => {});
    });

    renderPage(page, route, state);

    expect(steps).toEqual(['fade-in timer', 'back lock', 'load']);
  });

  it('releases the back step at unmount, leaving its history entry', () => {
    holdDataFiles();
    const addListener = vi.spyOn(window, 'addEventListener');
    const removeListener = vi.spyOn(window, 'removeEventListener');
    const historyLength = window.history.length;
    const view = renderPage(page, route, state);
    expect(window.history.length).toBe(historyLength + 1);

    const popstateListener = addListener.mock.calls.find(([type]) => type === 'popstate')?.[1];
    expect(popstateListener).toBeInstanceOf(Function);
    view.unmount();
    expect(removeListener).toHaveBeenCalledWith('popstate', popstateListener);
    expect(window.history.length).toBe(historyLength + 1);
  });
});
