import { useEffect, type DependencyList } from 'react';

class SequenceSetAside extends Error {}

/** Waits for one step of a load sequence, or ends the sequence if it has been set aside. */
export type SequenceStep = <T>(work: Promise<T>) => Promise<T>;

/**
 * Runs a page's asynchronous load sequence when the page mounts and whenever `deps` change.
 * A sequence is set aside when the page unmounts or a newer run starts: its next `step`
 * ends it quietly, so an overtaken load never writes state. Any other failure is left
 * uncaught on purpose: it ends the sequence and surfaces as an unhandled rejection.
 */
export function useLoadSequence(run: (step: SequenceStep) => Promise<void>, deps: DependencyList): void {
  useEffect(() => {
    let current = true;
    const step: SequenceStep = async (work) => {
      const value = await work;
      if (!current) {
        throw new SequenceSetAside();
      }
      return value;
    };
    void run(step).catch((error: unknown) => {
      if (!(error instanceof SequenceSetAside)) {
        throw error;
      }
    });
    return () => {
      current = false;
    };
  }, deps);
}
