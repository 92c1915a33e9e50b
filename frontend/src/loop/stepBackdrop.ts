import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { PANEL_COUNT } from './switching';

/*
 * A panel's backdrop: a canvas behind its clip elements. On this web view a video element that
 * comes into view shows nothing (its box is transparent) until its pipeline hands it a frame
 * after it is shown; for a clip that a step brings in, that is the frame at the position it is
 * moved to, a tenth of a second or more later. So when a panel's clip changes, the frame that
 * the outgoing element shows is drawn onto the backdrop, and the panel shows that frame until
 * the incoming element paints over it.
 *
 * The page cannot tell when that happens: the element reports a presented frame as soon as it
 * is shown, still at its old position and not on the screen, and the frame at its new position
 * reaches the screen a good while after its move has ended. So the backdrop stays behind the
 * incoming clip, where its picture covers it, until the panel's next change; it lets go of its
 * pixels when the incoming clip has no source (the panel then shows an empty frame), when its
 * panel goes out of view and when the page is left.
 */

/** Whether an element has a source it may play: one without shows an empty frame. */
function hasSource(video: HTMLVideoElement): boolean {
  return video.hasAttribute('src') && !video.error;
}

/** Whether an element has a frame to draw at the position it stands: it is not moving. */
function hasSteadyFrame(video: HTMLVideoElement): boolean {
  return hasSource(video) && video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA && !video.seeking;
}

/** Draws the element's current frame over the whole canvas at the canvas's size on the screen; false when nothing was drawn. */
function drawFrame(canvas: HTMLCanvasElement, video: HTMLVideoElement): boolean {
  const width = Math.round(canvas.clientWidth * window.devicePixelRatio);
  const height = Math.round(canvas.clientHeight * window.devicePixelRatio);
  if (width === 0 || height === 0) {
    return false; // its panel is not shown
  }
  // Setting a size allocates the pixels anew, so only a new size is set; the frame covers them all.
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d');
  context?.drawImage(video, 0, 0, width, height);
  return context !== null;
}

/** One panel's backdrop canvas. */
export class PanelBackdrop {
  constructor(readonly canvas: HTMLCanvasElement) {}

  /**
   * The panel now shows `incoming` in place of `outgoing`. An outgoing element that is still
   * moving (a step that follows closely on another) has not painted its new frame yet: the
   * panel still shows the backdrop, which stays as it is.
   */
  change(outgoing: HTMLVideoElement | undefined, incoming: HTMLVideoElement | undefined): void {
    if (!incoming || !hasSource(incoming)) {
      this.release();
    } else if (outgoing && hasSteadyFrame(outgoing) && !drawFrame(this.canvas, outgoing)) {
      this.release();
    }
  }

  /** Frees the canvas's pixels, which also clears it. */
  release(): void {
    this.canvas.width = 0;
    this.canvas.height = 0;
  }
}

interface PanelParts {
  videos: HTMLVideoElement[];
  backdrop?: PanelBackdrop;
}

export interface StepBackdrops {
  registerVideo: (panel: number, clip: number, video: HTMLVideoElement) => void;
  registerCanvas: (panel: number, canvas: HTMLCanvasElement) => void;
}

/**
 * The four panels' backdrops: whenever a panel's clip changes, its backdrop takes the outgoing
 * clip's frame before the page is drawn with the new clip. A panel that goes out of view, and
 * leaving the page, free them.
 */
export function useStepBackdrops(panelClip: readonly number[], panelCount: number): StepBackdrops {
  const [panels] = useState<PanelParts[]>(() => Array.from({ length: PANEL_COUNT }, () => ({ videos: [] })));
  const previousClips = useRef(panelClip);

  useLayoutEffect(() => {
    const before = previousClips.current;
    previousClips.current = panelClip;
    panelClip.forEach((clip, panel) => {
      const was = before[panel];
      const parts = panels[panel];
      if (clip !== was && was !== undefined && parts) {
        parts.backdrop?.change(parts.videos[was], parts.videos[clip]);
      }
    });
  }, [panelClip]);

  useLayoutEffect(() => {
    panels.slice(panelCount).forEach((parts) => parts.backdrop?.release());
  }, [panelCount]);

  useEffect(() => () => panels.forEach((parts) => parts.backdrop?.release()), []);

  return {
    registerVideo: (panel, clip, video) => {
      const parts = panels[panel];
      if (parts) {
        parts.videos[clip] = video;
      }
    },
    registerCanvas: (panel, canvas) => {
      const parts = panels[panel];
      if (parts && parts.backdrop?.canvas !== canvas) {
        parts.backdrop?.release();
        parts.backdrop = new PanelBackdrop(canvas);
      }
    },
  };
}
