import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterAll, afterEach, vi } from 'vitest';
import { FADE_IN_DELAY_MS } from '../src/frame/FadeIn';

// jsdom lacks these browser APIs, which the UI library calls.
Object.defineProperty(window, 'matchMedia', {
  configurable: true,
  value: (query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  }),
});

class NoopResizeObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}
Object.defineProperty(window, 'ResizeObserver', { configurable: true, value: NoopResizeObserver });
Element.prototype.scrollIntoView = () => {};

// findBy… and waitFor wait for the page to render, not for a deadline: on a busy machine a render
// can take longer than Testing Library's default second. Only a page that never renders the
// expected state should fail, so the wait is long.
configure({ asyncUtilTimeout: 30_000 });

// Testing Library drives fake timers through this global, whatever the test runner.
Object.assign(globalThis, {
  jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) },
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__WEBSHELL_INTERNALS__;
});

// Every page fades in through a timer that is deliberately left running at unmount. One that a
// test started on real timers would fire after this file's page environment is gone, and React
// then fails on the missing window. A timer of the same delay set now fires after every one of
// them (Node runs timers of equal delay in the order they were set), so the file ends only once
// they have all fired. (Timers set while fake timers were on were dropped with them.)
afterAll(() => new Promise<void>((resolve) => setTimeout(resolve, FADE_IN_DELAY_MS)));
