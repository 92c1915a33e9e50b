/**
 * Letting go of media elements without stalling the page. An element lets go of its media
 * pipeline only when it reloads without a source; reloading tears the pipeline down on the
 * page's thread, which waits for the pipeline's reader threads. A reader that is still taking
 * in the file's header waits for the page's thread in turn, so such an element is reloaded
 * only once it has read its header (or failed), and elements are reloaded one at a time, each
 * in a task of its own, so that what their readers wait for is served in between.
 */

/** Waits for the next task of the page's event loop. */
export const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** Whether an element may hold a pipeline: it has a source. */
function holdsPipeline(element: HTMLMediaElement): boolean {
  return element.hasAttribute('src');
}

/**
 * Whether an element's pipeline is not reading its header: it has not started loading, found
 * no source or failed, or it knows its streams and is not seeking.
 */
export function pipelineAtRest(element: HTMLMediaElement): boolean {
  return (
    element.error !== null ||
    element.networkState === HTMLMediaElement.NETWORK_EMPTY ||
    element.networkState === HTMLMediaElement.NETWORK_NO_SOURCE ||
    (element.readyState >= HTMLMediaElement.HAVE_METADATA && !element.seeking)
  );
}

const PROGRESS_EVENTS = ['loadedmetadata', 'loadeddata', 'seeked', 'error', 'emptied'] as const;

/** Resolves once the element's pipeline is at rest. */
function untilAtRest(element: HTMLMediaElement): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      if (pipelineAtRest(element)) {
        PROGRESS_EVENTS.forEach((type) => element.removeEventListener(type, check));
        resolve();
      }
    };
    PROGRESS_EVENTS.forEach((type) => element.addEventListener(type, check));
    check();
  });
}

/** Drops the element's source and reloads it, which tears its pipeline down. */
function reloadEmpty(element: HTMLMediaElement): void {
  element.removeAttribute('src');
  element.load();
}

/**
 * Pauses every element, then reloads each one that holds a pipeline without its source, one
 * per task, each as soon as it is at rest. Resolves when all have let go.
 */
export async function releaseMediaElements(elements: readonly HTMLMediaElement[], turn: () => Promise<void> = nextTask): Promise<void> {
  const holding = elements.filter(holdsPipeline);
  holding.forEach((element) => element.pause());
  let released = Promise.resolve();
  await Promise.all(
    holding.map(async (element) => {
      await untilAtRest(element);
      released = released.then(async () => {
        reloadEmpty(element);
        await turn();
      });
    }),
  );
  await released;
}
