import { resume } from './mediaLoading';

/*
 * Putting a clip in step with the master track. A media element completes a move some time
 * after it is asked (the web view decodes from the last key frame up to the new position), and
 * a playing clip stands still meanwhile while the master runs on. So a playing clip is moved a
 * little ahead of the master, by about as long as recent moves took. An element's first move
 * takes several times as long as its later ones (its decoder starts cold), so the two kinds
 * are timed apart: a lead learnt from first moves would make later moves land far ahead,
 * and the long waits that follow end late whenever the page is busy. Once it has landed it
 * waits, paused, for the master to catch up, or is moved again if it landed behind; the same
 * is done when its wait ends late because the page was busy. A clip that plays on is then held:
 * looked at now and then, and put in step anew once it has fallen out of step.
 */

/** A clip further ahead of the master than this waits for it, in seconds. */
export const WAIT_WHEN_AHEAD_S = 0.02;
/** A clip further behind the master than this is moved again, in seconds: a move costs a wait of its own. */
export const MOVE_AGAIN_WHEN_BEHIND_S = 0.07;
/** The lead of a move before any move of its kind has been timed, in seconds. */
export const FIRST_MOVE_LEAD_S = 0.25;
/** Added to the typical recent move, so that a move lands ahead rather than behind. */
const LEAD_MARGIN_S = 0.04;
const MOVES_TIMED = 4;
/** How long after a clip plays on in step it is looked at once more, in ms. */
export const LOOK_AGAIN_AFTER_MS = 250;
/** Moves made for one alignment before a clip that keeps landing behind is left as it is. */
export const MOVES_PER_ALIGNMENT = 4;
/** How often a clip that plays on is looked at while it is held, in ms. */
export const HOLD_LOOK_MS = 1000;
/** A held clip further than this from the master, ahead or behind, is out of step, in seconds. */
export const OUT_OF_STEP_S = 0.07;
/**
 * How far the master's advance between two looks may differ from the page's clock, in seconds,
 * for the looks to be trusted. A busy web view reports the master's position in coarse jumps
 * (it was seen standing still for 0.4 s and then jumping 1.15 s), and a clip compared with such
 * a reading only seems out of step.
 */
export const MASTER_CLOCK_AGREEMENT_S = 0.1;

/**
 * Seconds by which a clip runs ahead of the master (negative: behind). Both loop, so the
 * difference is taken on the master's loop: a clip that has just wrapped round is a little
 * ahead, not a whole pass behind.
 */
export function aheadOfMaster(clipTime: number, masterTime: number, loopLength: number): number {
  const difference = clipTime - masterTime;
  if (!(loopLength > 0) || !Number.isFinite(loopLength)) {
    return difference;
  }
  return difference - loopLength * Math.round(difference / loopLength);
}

/**
 * Where a clip belongs when the master stands at `masterPosition`, which may run past the end
 * of the master's loop: the position on the loop, or the clip's start while the master is in
 * the part of its loop that is longer than the clip.
 */
export function clipPositionFor(masterPosition: number, masterLength: number, clipLength: number): number {
  const onLoop = masterLength > 0 && Number.isFinite(masterLength) ? masterPosition % masterLength : masterPosition;
  return onLoop < clipLength || !(clipLength > 0) ? onLoop : 0;
}

export type Landing = { kind: 'play-on' } | { kind: 'wait'; ms: number } | { kind: 'move-again' };

/** What to do with a clip that stands `ahead` seconds ahead of the master after `movesMade` moves. */
export function landingAction(ahead: number, movesMade: number): Landing {
  if (ahead > WAIT_WHEN_AHEAD_S) {
    return { kind: 'wait', ms: Math.round(ahead * 1000) };
  }
  if (ahead < -MOVE_AGAIN_WHEN_BEHIND_S && movesMade < MOVES_PER_ALIGNMENT) {
    return { kind: 'move-again' };
  }
  return { kind: 'play-on' };
}

/** A move of a clip to `target`, asked while the master stood at `askedAt`. */
export interface Move {
  askedAt: number;
  target: number;
}

/**
 * Master seconds that a move took until the clip played from its target, seen when the master
 * stands at `masterNow` and the clip at `clipNow`: the clip plays on from its target at once,
 * before the page hears that it has landed.
 */
export function moveSeconds(move: Move, masterNow: number, clipNow: number, loopLength: number): number {
  const masterRan = masterNow >= move.askedAt || !Number.isFinite(loopLength) ? masterNow - move.askedAt : masterNow + loopLength - move.askedAt;
  return masterRan - Math.max(0, clipNow - move.target);
}

/**
 * The lead for the next move: the lower median of the last few moves, in master seconds, plus a
 * margin. A move made while the page stood still for most of a second takes that long; taking
 * the longest would let the next moves land as far ahead and wait as long, while one that lands
 * a little behind only costs a short move more.
 */
export class MoveLead {
  private readonly timed: number[] = [];

  seconds(): number {
    if (this.timed.length === 0) {
      return FIRST_MOVE_LEAD_S;
    }
    const sorted = [...this.timed].sort((a, b) => a - b);
    return (sorted[Math.floor((sorted.length - 1) / 2)] ?? FIRST_MOVE_LEAD_S) + LEAD_MARGIN_S;
  }

  record(moveSeconds: number): void {
    if (Number.isFinite(moveSeconds) && moveSeconds >= 0) {
      this.timed.push(moveSeconds);
      this.timed.splice(0, this.timed.length - MOVES_TIMED);
    }
  }
}

function after(ms: number, signal: AbortSignal, run: () => void): void {
  const cancel = () => clearTimeout(timer);
  const timer = setTimeout(() => {
    signal.removeEventListener('abort', cancel);
    run();
  }, ms);
  signal.addEventListener('abort', cancel, { once: true });
}

/** What a look at a held clip saw. */
export interface Look {
  /** The page's clock, in ms. */
  at: number;
  /** The master's position, in seconds. */
  master: number;
  /** Seconds by which the clip ran ahead of the master (negative: behind). */
  ahead: number;
  /** Whether the page, the master and the clip all played, the clip not in the middle of a move. */
  playing: boolean;
}

/**
 * Whether a held clip has fallen out of step: out of step at two looks in a row while everything
 * played, and the master advanced between them as the page's clock did.
 */
export function fellOutOfStep(previous: Look, now: Look): boolean {
  const outOfStep = (look: Look) => look.playing && Math.abs(look.ahead) > OUT_OF_STEP_S;
  const masterAdvance = now.master - previous.master;
  const clockAdvance = (now.at - previous.at) / 1000;
  return outOfStep(previous) && outOfStep(now) && Math.abs(masterAdvance - clockAdvance) <= MASTER_CLOCK_AGREEMENT_S;
}

/**
 * Runs `run` now if the element knows its streams, else once it does: an element moved before
 * that stands still for good on this web view, though it reports that it plays.
 */
function whenMovable(video: HTMLMediaElement, signal: AbortSignal, run: () => void): void {
  if (video.readyState >= HTMLMediaElement.HAVE_METADATA) {
    run();
  } else {
    video.addEventListener('loadedmetadata', run, { once: true, signal });
  }
}

/**
 * The panels' reactions, each run in a task of its own: a media element's position holds still
 * within a task, so only a task that starts after the change reads where the master is now.
 * A panel's reaction that has not run yet gives way to a newer one of the same panel.
 */
export class PanelReactions {
  private readonly waiting = new Map<number, ReturnType<typeof setTimeout>>();

  run(panel: number, reaction: () => void): void {
    clearTimeout(this.waiting.get(panel));
    this.waiting.set(
      panel,
      setTimeout(() => {
        this.waiting.delete(panel);
        reaction();
      }, 0),
    );
  }

  cancelAll(): void {
    this.waiting.forEach((timer) => clearTimeout(timer));
    this.waiting.clear();
  }
}

export interface AlignmentSources {
  /** The master track's element, once it exists. */
  master: () => HTMLMediaElement | undefined;
  /** Whether the page is playing now. */
  playing: () => boolean;
}

/** Puts clips in step with the master; at most one alignment per element is under way. */
export class ClipAligner {
  private readonly underWay = new Map<HTMLMediaElement, AbortController>();
  private readonly firstMoveLead = new MoveLead();
  private readonly laterMoveLead = new MoveLead();
  private readonly movedBefore = new WeakSet<HTMLMediaElement>();

  constructor(private readonly sources: AlignmentSources) {}

  /**
   * Moves the clip to the master's position and, while playing, starts it: now, or once the
   * element can be moved. A playing clip then waits or is moved again until it runs with the
   * master.
   */
  align(video: HTMLVideoElement): void {
    const alignment = this.restart(video);
    whenMovable(video, alignment.signal, () => this.move(video, alignment.signal, 1));
  }

  /** Pauses a clip and ends its alignment. */
  pause(video: HTMLMediaElement): void {
    this.underWay.get(video)?.abort();
    this.underWay.delete(video);
    video.pause();
  }

  /** Ends every alignment under way; the clips stay where they are. */
  cancelAll(): void {
    this.underWay.forEach((alignment) => alignment.abort());
    this.underWay.clear();
  }

  private restart(video: HTMLMediaElement): AbortController {
    this.underWay.get(video)?.abort();
    const alignment = new AbortController();
    this.underWay.set(video, alignment);
    return alignment;
  }

  private move(video: HTMLVideoElement, signal: AbortSignal, movesMade: number): void {
    const master = this.sources.master();
    const askedAt = master?.currentTime ?? 0;
    if (!master || askedAt === 0) {
      return;
    }
    const playing = this.sources.playing();
    const lead = this.movedBefore.has(video) ? this.laterMoveLead : this.firstMoveLead;
    const target = clipPositionFor(askedAt + (playing ? lead.seconds() : 0), master.duration, video.duration);
    video.currentTime = target;
    if (!playing) {
      this.hold(video, master, signal);
      return;
    }
    resume(video);
    video.addEventListener(
      'seeked',
      () => {
        lead.record(moveSeconds({ askedAt, target }, master.currentTime, video.currentTime, master.duration));
        this.movedBefore.add(video);
        this.settle(video, master, signal, movesMade);
      },
      { once: true, signal },
    );
  }

  /**
   * Plays the clip on if it runs with the master, and looks once more a little later (a clip
   * that was paused to wait may take a while to play again), then holds it; else lets it wait,
   * or moves it again.
   */
  private settle(video: HTMLVideoElement, master: HTMLMediaElement, signal: AbortSignal, movesMade: number, lookedAgain = false): void {
    if (!this.sources.playing()) {
      return;
    }
    const action = landingAction(aheadOfMaster(video.currentTime, master.currentTime, master.duration), movesMade);
    if (action.kind === 'wait') {
      video.pause();
      after(action.ms, signal, () => this.settle(video, master, signal, movesMade));
    } else if (action.kind === 'move-again') {
      this.move(video, signal, movesMade + 1);
    } else {
      resume(video);
      if (lookedAgain) {
        this.hold(video, master, signal);
      } else {
        after(LOOK_AGAIN_AFTER_MS, signal, () => this.settle(video, master, signal, movesMade, true));
      }
    }
  }

  /**
   * Looks at the clip every HOLD_LOOK_MS until its alignment ends, and aligns it anew once it
   * has fallen out of step: a clip may lose its pace while the machine is busy, or still lag
   * after its moves have run out, and a clip moved while the page stood still is out of step
   * when everything plays again if its element starts late.
   */
  private hold(video: HTMLVideoElement, master: HTMLMediaElement, signal: AbortSignal, previous = this.look(video, master)): void {
    after(HOLD_LOOK_MS, signal, () => {
      const now = this.look(video, master);
      if (fellOutOfStep(previous, now)) {
        this.align(video);
      } else {
        this.hold(video, master, signal, now);
      }
    });
  }

  private look(video: HTMLMediaElement, master: HTMLMediaElement): Look {
    return {
      at: performance.now(),
      master: master.currentTime,
      ahead: aheadOfMaster(video.currentTime, master.currentTime, master.duration),
      playing: this.sources.playing() && !master.paused && !video.paused && !video.seeking,
    };
  }
}
