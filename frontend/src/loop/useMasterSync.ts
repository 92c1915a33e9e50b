import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { ClipAligner, PanelReactions } from './alignment';
import { masterTime, shownClipElement } from './playback';
import type { LoopMediaElements } from './mediaLoading';

/** Switch flags with every panel from `panelCount` on turned OFF; the same list when none was ON. */
export function switchesClearedAbove(randomOn: boolean[], panelCount: number): boolean[] {
  return randomOn.some((on, panel) => on && panel >= panelCount)
    ? randomOn.map((on, panel) => on && panel < panelCount)
    : randomOn;
}

export interface MasterSync {
  aligner: ClipAligner;
  reactions: PanelReactions;
}

/**
 * The visit's clip aligner and panel reactions: they follow the master and `playing` as they
 * stand when they act; leaving ends their work.
 */
export function useMasterSync(media: LoopMediaElements, playing: boolean): MasterSync {
  const playingNow = useRef(playing);
  playingNow.current = playing;
  const [sync] = useState(() => ({
    aligner: new ClipAligner({ master: () => media.trackAudios[0], playing: () => playingNow.current }),
    reactions: new PanelReactions(),
  }));
  useEffect(
    () => () => {
      sync.reactions.cancelAll();
      sync.aligner.cancelAll();
    },
    [sync],
  );
  return sync;
}

/**
 * Once, as the master first plays on: panel 1's clip, which started by itself with the tracks,
 * is put in step with it. Its element starts later than the master's, and without this it runs
 * behind for the whole visit (0.6 s here, with six or sixteen clips loading at once).
 */
export function useStartAlignment(playing: boolean, panelClip: readonly number[], media: LoopMediaElements, { aligner }: MasterSync): void {
  const aligned = useRef(false);
  const shownClip = useRef(panelClip);
  shownClip.current = panelClip;

  // Listens while playing until the first alignment.
  useEffect(() => {
    const master = media.trackAudios[0];
    if (!playing || aligned.current || !master) {
      return;
    }
    const alignOnFirstAdvance = () => {
      if (master.currentTime <= 0) {
        return;
      }
      aligned.current = true;
      master.removeEventListener('timeupdate', alignOnFirstAdvance);
      const shown = shownClipElement(media, 0, shownClip.current);
      if (shown) {
        aligner.align(shown);
      }
    };
    master.addEventListener('timeupdate', alignOnFirstAdvance);
    return () => master.removeEventListener('timeupdate', alignOnFirstAdvance);
  }, [playing]);
}

/**
 * Whenever a panel's clip changes, and the master is ready: the new clip goes to the
 * master's position (and plays while `playing`), then the panel's other clips pause.
 * Panels that changed together react in panel order.
 */
export function useClipAlignment(panelClip: readonly number[], media: LoopMediaElements, { aligner, reactions }: MasterSync): void {
  const previousClips = useRef(panelClip);

  // Reacts to clip changes only.
  useEffect(() => {
    const before = previousClips.current;
    previousClips.current = panelClip;
    panelClip.forEach((clip, panel) => {
      if (clip === before[panel]) {
        return;
      }
      reactions.run(panel, () => {
        if (masterTime(media) === null) {
          return;
        }
        const videos = media.panelVideos[panel] ?? [];
        const shown = videos[clip];
        if (shown) {
          aligner.align(shown);
        }
        videos.forEach((video, other) => other !== clip && aligner.pause(video));
      });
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
  media: LoopMediaElements,
  { aligner, reactions }: MasterSync,
  setRandomOn: Dispatch<SetStateAction<boolean[]>>,
): void {
  const previousCount = useRef(1);

  // Reacts to count changes only; the clips are read as they stand then.
  useEffect(() => {
    const grown = panelCount > previousCount.current;
    const changed = grown ? panelCount - 1 : panelCount;
    if (panelCount !== previousCount.current) {
      const clip = panelClip[changed] ?? 0;
      reactions.run(changed, () => {
        if (masterTime(media) === null) {
          return;
        }
        const videos = media.panelVideos[changed] ?? [];
        const shown = videos[clip];
        if (grown && shown) {
          aligner.align(shown);
        } else if (!grown) {
          videos.forEach((video) => aligner.pause(video));
        }
      });
    }
    previousCount.current = panelCount;
    setRandomOn((randomOn) => switchesClearedAbove(randomOn, panelCount));
  }, [panelCount]);
}
