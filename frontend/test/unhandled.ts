import { onTestFinished } from 'vitest';

/**
 * Collects the reasons of promise rejections that nothing handles during the current test.
 * Some failures are meant to stay unhandled (they surface only in the console); taking them
 * here keeps them from failing the run while letting the test check exactly what escaped.
 */
export function collectUnhandledRejections(): unknown[] {
  const reasons: unknown[] = [];
  const collect = (reason: unknown) => reasons.push(reason);
  process.on('unhandledRejection', collect);
  onTestFinished(() => {
    process.off('unhandledRejection', collect);
  });
  return reasons;
}

/** Lets pending promise callbacks and the rejection tracker run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
