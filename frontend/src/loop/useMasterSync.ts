import { useEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import { alignToMaster, masterTime, shownClipElement } from './playback';
import type { LoopMediaElements } from './mediaLoading';

/** Switch flags with every panel from `panelCount` on turned OFF; the same list when none was ON. */
export function switchesClearedAbove(randomOn: boolean[], panelCount: number): boolean[] {
  return randomOn.some((on, panel) => on && panel >= panelCount)
    ? randomOn.map((on, panel) => on && panel < panelCount)
    : randomOn;
}

/**
 * Whenever a panel's clip changes, and the master is ready: the new clip goes to the
 * master's position (and plays while `playing`), the panel's other clips pause.
 * Panels that changed together react in panel order.
 */
export function useClipAlignment(panelClip: readonly number[], playing: boolean, media: LoopMediaElements): void {
  const previousClips = useRef(panelClip);

  // Reacts to clip changes only; `playing` is read as it stands when the change is drawn.
  useEffect(() => {
    const before = previousClips.current;
    previousClips.current = panelClip;
    panelClip.forEach((clip, panel) => {
      if (clip === before[panel]) {
        return;
      }
      const t = masterTime(media);
      if (t === null) {
        return;
      }
      alignToMaster(shownClipElement(media, panel, panelClip), t, playing);
      media.panelVideos[panel]?.forEach((video, other) => other !== clip && video.pause());
    });
  }, [panelClip]);
}

/**
 * Whenever the panel count moves by one: a panel that comes into view is put in step with
 * the master (and plays while `playing`); one that goes is paused. Panels out of view always
 * lose their random switch.
 */
export function usePanelCountSync(
  panelCount: number,
  panelClip: readonly number[],
  playing: boolean,
  media: LoopMediaElements,
  setRandomOn: Dispatch<SetStateAction<boolean[]>>,
): void {
  const previousCount = useRef(1);

  // Reacts to count changes only; the clips and `playing` are read as they stand then.
  useEffect(() => {
    const t = masterTime(media);
    if (t !== null && panelCount > previousCount.current) {
      const shown = panelCount - 1;
      alignToMaster(shownClipElement(media, shown, panelClip), t, playing);
    } else if (t !== null && panelCount < previousCount.current) {
      media.panelVideos[panelCount]?.forEach((video) => video.pause());
    }
    previousCount.current = panelCount;
    setRandomOn((randomOn) => switchesClearedAbove(randomOn, panelCount));
  }, [panelCount]);
}
