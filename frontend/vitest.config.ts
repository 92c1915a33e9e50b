import { defineConfig } from 'vitest/config';

// The time limits are hang guards, not measures: the work they bound is deterministic, and a
// machine busy with parallel builds and other suites can take many times longer for it than an
// idle one. (Testing Library's own waiting limit is raised to match in test/setup.ts.)
const HANG_GUARD_MS = 60_000;

export default defineConfig({
  test: {
    environment: 'jsdom',
    setupFiles: ['./test/setup.ts'],
    include: ['test/**/*.test.{ts,tsx}'],
    testTimeout: HANG_GUARD_MS,
    hookTimeout: HANG_GUARD_MS,
  },
});
