// Driving the loop player in the real program: getting there, its controls, and what its
// media elements report. The page keeps its track elements out of the document, so a probe
// installed before the visit records every audio element the page creates.
import { sleep } from "./app.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Script helpers put on the page once; they only read what the page shows and plays.
const PROBE = `
  if (!window.__loopProbe) {
    const audios = [];
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function (tag, ...rest) {
      const element = create.call(this, tag, ...rest);
      if (String(tag).toLowerCase() === "audio") audios.push(element);
      return element;
    };
    const overlay = { clickAt: null, shownAt: null, hiddenAt: null };
    // Moves begun per element: media events do not bubble, but they pass the document on capture.
    const moves = new WeakMap();
    document.addEventListener("seeking", (event) => moves.set(event.target, (moves.get(event.target) ?? 0) + 1), true);
    document.addEventListener("click", () => { if (overlay.clickAt === null) overlay.clickAt = performance.now(); }, true);
    new MutationObserver(() => {
      const shown = !!document.querySelector(".mantine-LoadingOverlay-root");
      if (shown && overlay.shownAt === null) overlay.shownAt = performance.now();
      if (!shown && overlay.shownAt !== null && overlay.hiddenAt === null) overlay.hiddenAt = performance.now();
    }).observe(document.body, { childList: true, subtree: true });
    window.__loopProbe = {
      audios,
      overlay,
      moves: (element) => moves.get(element) ?? 0,
      resetOverlay() { Object.assign(overlay, { clickAt: null, shownAt: null, hiddenAt: null }); },
      tracks: () => audios.slice(-3),
      master: () => audios[audios.length - 3],
      shownBlock: (panel) => [...document.querySelectorAll('[data-panel="' + panel + '"] > [data-clip]')].find((block) => block.style.display === "block"),
      shownClip: (panel) => Number(window.__loopProbe.shownBlock(panel)?.dataset.clip),
      shownVideo: (panel) => window.__loopProbe.shownBlock(panel)?.querySelector("video"),
    };
  }
  return true;`;

export async function installProbe(session) {
  await session.execute(PROBE);
}

// Runs a script with the probe in scope as "probe".
export function probe(session, body, args = []) {
  return session.execute(`const probe = window.__loopProbe; const args = arguments; ${body}`, args);
}

export function probeAsync(session, body, args = []) {
  return session.executeAsync(`const probe = window.__loopProbe; ${body}`, args);
}

// The WebDriver element that a script returns.
async function elementFrom(session, body, args = []) {
  const value = await probe(session, body, args);
  if (!value || !value[ELEMENT]) throw new Error(`no element for: ${body}`);
  return value[ELEMENT];
}

export async function clickFound(session, body, args = []) {
  await session.click(await elementFrom(session, body, args));
}

export const clickPanelButton = (session, panel, label) =>
  clickFound(session, `return probe.shownBlock(args[0]).querySelector('button[aria-label="' + args[1] + '"]');`, [panel, label]);

export const clickRandomSwitch = (session, panel) =>
  clickFound(session, `return probe.shownBlock(args[0]).querySelector(".mantine-Switch-track");`, [panel]);

// Clicks the button whose whole text is `text`, once the page shows it.
export async function clickSideButton(session, text) {
  await session.waitFor(
    `return !!document.evaluate("//button[normalize-space(.)=" + JSON.stringify(arguments[0]) + "]", document, null,
       XPathResult.FIRST_ORDERED_NODE_TYPE).singleNodeValue;`,
    { args: [text] },
  );
  await session.click(await session.findByText("button", text));
}

export async function clickSelector(session, selector) {
  await session.waitFor("return !!document.querySelector(arguments[0]);", { args: [selector] });
  await session.click(await session.find(selector));
}

export const clickAria = (session, label) => clickSelector(session, `button[aria-label="${label}"]`);

// From the start page through the selection page into the loop player of one set.
export async function openLoopSet(session, setId) {
  await installProbe(session);
  if ((await session.url()).endsWith("/")) {
    await clickSideButton(session, "開始");
  }
  await session.waitFor("return location.pathname === '/selectvideo';");
  await probe(session, "probe.resetOverlay(); return true;");
  await clickSelector(session, `img[src="./img/${setId}.jpg"]`);
  await session.waitFor("return location.pathname === '/decrypt';");
}

// Waits until the loading overlay has come and gone; gives the time from the click, in ms.
export async function overlayCycle(session, timeoutMs = 120000) {
  const overlay = await session.waitFor(
    "const o = window.__loopProbe.overlay; return o.hiddenAt !== null && o;",
    { timeoutMs, intervalMs: 50 },
  );
  return { ...overlay, clickToHidden: overlay.hiddenAt - overlay.clickAt };
}

// Waits until the tracks and panel 1's clip play and the master's time has moved on; on a time-out
// the error tells what each of them reported last.
export async function waitUntilPlaying(session, timeoutMs = 30000) {
  const read = () =>
    probe(
      session,
      `const state = (element) => element && { paused: element.paused, time: element.currentTime, readyState: element.readyState,
                                              networkState: element.networkState, error: element.error?.code ?? null };
       return { tracks: probe.tracks().map(state), clip: state(probe.shownVideo(1)) };`,
    );
  const playing = ({ tracks, clip }) =>
    tracks.length === 3 && [...tracks, clip].every((element) => element && !element.paused && element.time > 0);
  const giveUpAt = Date.now() + timeoutMs;
  for (let last = await read(); ; last = await read()) {
    if (playing(last)) return;
    if (Date.now() > giveUpAt) throw new Error(`the set did not start playing within ${timeoutMs} ms: ${JSON.stringify(last)}`);
    await sleep(100);
  }
}

export const masterTime = (session) => probe(session, "return probe.master().currentTime;");

// The media clocks of the visit, read at one instant: the master's position, and for each
// of panels 1 to `count` its shown clip's position, whether it is paused or still moving, its
// length, and how many moves it has begun.
export const readClocks = (session, count) =>
  probe(
    session,
    `return { master: probe.master().currentTime, masterLength: probe.master().duration,
              clips: Array.from({ length: args[0] }, (_, p) => {
                const video = probe.shownVideo(p + 1);
                return { time: video.currentTime, paused: video.paused, seeking: video.seeking, length: video.duration, moves: probe.moves(video) };
              }) };`,
    [count],
  );

// How far a clip runs behind the master, in seconds (negative: ahead), taken on the loop.
export function behindMaster(clocks, panel) {
  const difference = clocks.master - clocks.clips[panel - 1].time;
  return difference - clocks.masterLength * Math.round(difference / clocks.masterLength);
}

// Whether the clip of each of `panels` plays within `tolerance` seconds of the master. A clip
// that is still moving reports where it is going, not where it plays.
export const inStep = (clocks, panels, tolerance) =>
  panels.every((panel) => {
    const clip = clocks.clips[panel - 1];
    return !clip.paused && !clip.seeking && Math.abs(behindMaster(clocks, panel)) < tolerance;
  });

// Reads the clocks of panels 1 to `count` until the given panels play in step, or the master
// has reached `until`; gives the last reading. Clips asked to come into step are given the time
// their moves take, which grows with the machine's load.
export async function clocksOnceInStep(session, { count, panels, tolerance, until }) {
  const giveUpAt = Date.now() + 60000; // in case the master stands still
  for (;;) {
    const clocks = await readClocks(session, count);
    if (inStep(clocks, panels, tolerance) || clocks.master >= until || Date.now() > giveUpAt) return clocks;
    await sleep(20);
  }
}

// Waits until the master stands in the middle of its loop, so that neither it nor a clip in
// step with it wraps round during the next ten seconds.
export const awayFromLoopEnd = (session) =>
  session.waitFor("const t = window.__loopProbe.master().currentTime; return t > 1 && t < 48;", { timeoutMs: 30000, intervalMs: 50 });

// Waits until the master has played `seconds` past position `t`.
export const masterPast = (session, t, seconds) =>
  session.waitFor("return window.__loopProbe.master().currentTime >= arguments[0] + arguments[1];", {
    args: [t, seconds],
    timeoutMs: 30000,
    intervalMs: 20,
  });

// Runs `click` and gives the master's position as the page handled that click.
export async function clickAtMaster(session, click) {
  await probe(
    session,
    `window.__loopClickAt = null;
     document.addEventListener("click", () => { window.__loopClickAt = probe.master().currentTime; }, { capture: true, once: true });
     return true;`,
  );
  await click();
  return session.waitFor("return window.__loopClickAt;");
}

// Steps a panel's clip away from the loop's end; gives the clip shown before, the master's
// position as the page handled the click, and a getter for the numbers of the panel's clips that
// began a move after the click. A clip that was being moved before the click may still land after
// it, and a clip that is held in step may be moved again at any time, so the new clip is one of them.
export async function stepPanel(session, panel, label) {
  await awayFromLoopEnd(session);
  const before = await probe(
    session,
    `window.__loopStepWatch?.abort();
     const watch = new AbortController();
     const moved = [];
     window.__loopStepWatch = watch;
     window.__loopMoved = moved;
     const videos = [...document.querySelectorAll('[data-panel="' + args[0] + '"] video')];
     document.addEventListener("click", () => {
       for (const video of videos) video.addEventListener("seeking", () => moved.push(videos.indexOf(video) + 1), { signal: watch.signal });
     }, { capture: true, once: true, signal: watch.signal });
     return probe.shownClip(args[0]);`,
    [panel],
  );
  const clickedAt = await clickAtMaster(session, () => clickPanelButton(session, panel, label));
  return { before, clickedAt, moved: () => probe(session, "return window.__loopMoved;") };
}

// Reads the media clocks of panels 1 to `count` twice, one second of master time apart and away
// from the loop's end: how far each clip and the master ran in between, whether each clip
// played at both readings, and whether it began no move in between.
export async function shownPanelsRun(session, count) {
  await awayFromLoopEnd(session);
  const first = await readClocks(session, count);
  await masterPast(session, first.master, 1);
  const second = await readClocks(session, count);
  return {
    masterRan: second.master - first.master,
    clips: second.clips.map((clip, panel) => ({
      ran: clip.time - first.clips[panel].time,
      played: !clip.paused && !first.clips[panel].paused,
      unmoved: clip.moves === first.clips[panel].moves,
    })),
    readings: JSON.stringify({ first, second }),
  };
}

export async function screenshotSettled(session, saveScreenshot, name) {
  await sleep(700);
  return saveScreenshot(session, name);
}
