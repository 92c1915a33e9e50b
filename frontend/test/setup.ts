import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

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
