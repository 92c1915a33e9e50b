import { resume, type LoopMediaElements } from './mediaLoading';

/** The element that a panel shows, when the set's elements exist. */
export function shownClipElement(elements: LoopMediaElements, panel: number, panelClip: readonly number[]): HTMLVideoElement | undefined {
  const clip = panelClip[panel];
  return clip === undefined ? undefined : elements.panelVideos[panel]?.[clip];
}

/** Pauses the current clip of every panel, shown or not, and every track. */
export function pauseEverything(elements: LoopMediaElements, panelClip: readonly number[]): void {
  elements.panelVideos.forEach((_, panel) => shownClipElement(elements, panel, panelClip)?.pause());
  elements.trackAudios.forEach((audio) => audio.pause());
}

/** Resumes the current clip of each shown panel and every track, from where they stopped. */
export function resumeShown(elements: LoopMediaElements, panelClip: readonly number[], panelCount: number): void {
  for (let panel = 0; panel < panelCount; panel++) {
    resume(shownClipElement(elements, panel, panelClip));
  }
  elements.trackAudios.forEach(resume);
}

/**
 * The master clock: the first track's position, or null while the master is not ready
 * (no element yet, or still at 0 because it has not started or could not be played).
 */
export function masterTime(elements: LoopMediaElements): number | null {
  const master = elements.trackAudios[0];
  if (!master || master.currentTime === 0) {
    return null;
  }
  return master.currentTime;
}
