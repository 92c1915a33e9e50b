import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    setupFiles: ['./test/setup.ts'],
    include: ['test/**/*.test.{ts,tsx}'],
    // The tests drive time with fake timers and wait for renders, never for the clock: these
    // limits only end a hung test. A render of the loop player's four panels takes seconds on a
    // busy machine, far beyond the runner's default of five.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
