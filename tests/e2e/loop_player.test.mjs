// The loop player in the real program: loading, playback, steps, panels, random switching,
// Stop/Play, mute and Back, with sets "01" (6 clips) and "04" (16 clips).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp, saveScreenshot, sleep } from "./lib/app.mjs";
import {
  awayFromLoopEnd,
  behindMaster,
  clickAria,
  clickAtMaster,
  clickRandomSwitch,
  clickSideButton,
  clocksOnceInStep,
  inStep,
  masterTime,
  openLoopSet,
  overlayCycle,
  probe,
  screenshotSettled,
  shownPanelsRun,
  stepPanel,
  waitUntilPlaying,
} from "./lib/loopPlayer.mjs";
import { pipelineThreadIds, threadNames, webProcess } from "./lib/webProcess.mjs";

// Japanese is the start page's language, so these are the player's Japanese labels.
const LABELS = { stop: "一時停止", play: "再生", back: "動画選択に戻る", firstTrack: "ヴェルマラ" };

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

const session = () => app.session;

// A clip put in step plays within this of the master.
const IN_STEP_S = 0.1;
// Master seconds after a change by which its clips play in step. A move takes about 0.1 s on an
// idle machine and a second or more on a busy one, and a clip may be moved a few times.
const COMES_INTO_STEP_S = 5;

// Seconds of master time over which a shown clip is read before it counts as not playing on.
const PACE_SECONDS = 3;

// Every shown panel's clip plays on with the master. How closely it keeps pace depends on
// whether the machine decodes every panel in time, so this only tells a playing clip from one
// that stands still or jumps. A clip that the page moved between two readings, to put it in
// step again, jumps by design: it is read over the next second once more.
const assertShownPanelsPlay = async (count) => {
  for (let second = 1; ; second++) {
    const { masterRan, clips, readings } = await shownPanelsRun(session(), count);
    const playsOn = clips.map(({ ran, played }) => played && ran > masterRan / 2 && ran < masterRan * 1.5);
    const unmovedStalled = clips.some(({ unmoved }, panel) => unmoved && !playsOn[panel]);
    if (playsOn.every(Boolean) || unmovedStalled || second === PACE_SECONDS) {
      assert.deepEqual(playsOn, Array(count).fill(true), readings);
      return;
    }
  }
};

// After a change at master position `changedAt`, the clip of each of `panels` comes to play in
// step with the master.
const assertComesIntoStep = async (changedAt, count, panels) => {
  const clocks = await clocksOnceInStep(session(), { count, panels, tolerance: IN_STEP_S, until: changedAt + COMES_INTO_STEP_S });
  const found = panels.map((panel) => ({ panel, behind: behindMaster(clocks, panel), ...clocks.clips[panel - 1] }));
  assert.ok(inStep(clocks, panels, IN_STEP_S), `offsets ${COMES_INTO_STEP_S} s after the change: ${JSON.stringify(found)}`);
};

// Changes the panel count and checks that the panels that came into view come to play in step.
const showPanels = async (count) => {
  const before = await probe(session(), "return Number(document.querySelector('[data-testid=panel-count]').textContent);");
  let clickedAt = null;
  await awayFromLoopEnd(session());
  for (let shown = before; shown < count; shown++) {
    clickedAt = await clickAtMaster(session(), () => clickAria(session(), "more panels"));
  }
  if (clickedAt !== null) {
    await assertComesIntoStep(clickedAt, count, Array.from({ length: count - before }, (_, i) => before + i + 1));
  }
};

// Steps a panel's clip and checks that the next or previous clip is shown, was moved, and comes
// to play in step.
const assertStep = async (panel, label, expectedClip) => {
  const step = await stepPanel(session(), panel, label);
  await assertComesIntoStep(step.clickedAt, panel, [panel]);
  const shown = await probe(session(), "return probe.shownClip(args[0]);", [panel]);
  const expected = expectedClip(step.before);
  const moved = await step.moved();
  assert.deepEqual({ shown, moved: moved.includes(expected) }, { shown: expected, moved: true }, `the new clip is shown and was moved; moved: ${moved}`);
};

// The tests below are the steps of one visit; each needs the steps before it.
test("set 01 loads under the overlay and plays its tracks and panel 1, in step, with no click", async () => {
  await openLoopSet(session(), "01");
  const overlay = await overlayCycle(session());
  assert.ok(overlay.shownAt >= overlay.clickAt, "the overlay came up after the click");
  await waitUntilPlaying(session());
  await assertComesIntoStep(await masterTime(session()), 1, [1]);

  const state = await probe(
    session(),
    `return {
       shown: probe.shownClip(1),
       playing: [...document.querySelectorAll("video")].filter((v) => !v.paused).length,
       attached: probe.tracks().some((a) => a.isConnected),
       sources: new Set([...document.querySelectorAll('[data-panel] video')].map((v) => v.src)).size,
       looping: probe.tracks().every((a) => a.loop),
     };`,
  );
  assert.deepEqual(state, { shown: 1, playing: 1, attached: false, sources: 6, looping: true });

  const first = await masterTime(session());
  await sleep(1500);
  const second = await masterTime(session());
  assert.ok(second - first > 1, `the master advanced from ${first} to ${second}`);
  await screenshotSettled(session(), saveScreenshot, "loop-01-one-panel");
});

test("a step shows the next clip in step with the master and turns the switch OFF", async () => {
  await clickRandomSwitch(session(), 1);
  await assertStep(1, "next clip", (before) => before + 1);
  const after = await probe(
    session(),
    `return { switchOn: probe.shownBlock(1).querySelector("input[role=switch]").checked,
              playing: [...document.querySelectorAll('[data-panel="1"] video')].filter((v) => !v.paused).length };`,
  );
  assert.deepEqual(after, { switchOn: false, playing: 1 });

  await assertStep(1, "previous clip", () => 1);
});

test("three and then four panels show, in step, and play", async () => {
  await showPanels(3);
  await assertShownPanelsPlay(3);
  await screenshotSettled(session(), saveScreenshot, "loop-01-three-panels");
  await showPanels(4);
  await assertShownPanelsPlay(4);
  const playing = await probe(session(), `return [...document.querySelectorAll("video")].filter((v) => !v.paused).length;`);
  assert.equal(playing, 4, "only the shown clip of each panel plays");
  await screenshotSettled(session(), saveScreenshot, "loop-01-four-panels");
});

test("panel 1 with its switch ON moves to a free clip at the next quarter minute of the master", async () => {
  // The next mark is then 15, 30 or 45, and the master plays on for a second after it without wrapping round.
  await session().waitFor("const t = window.__loopProbe.master().currentTime; return t > 1 && t < 44;", { timeoutMs: 30000, intervalMs: 50 });
  await clickRandomSwitch(session(), 1);
  const start = await probe(
    session(),
    `window.__loopMove = null;
     const before = probe.shownClip(1);
     const inUse = [1, 2, 3, 4].map(probe.shownClip);
     new MutationObserver((_, observer) => {
       if (probe.shownClip(1) !== before) {
         window.__loopMove = { t: probe.master().currentTime, clip: probe.shownClip(1) };
         observer.disconnect();
       }
     }).observe(document.querySelector('[data-panel="1"]'), { attributes: true, subtree: true, attributeFilter: ["style"] });
     return { t: probe.master().currentTime, inUse };`,
  );
  const move = await session().waitFor("return window.__loopMove;", { timeoutMs: 20000, intervalMs: 100 });
  const second = Math.floor(move.t);
  assert.equal(second % 15, 0, `moved at master time ${move.t} (asked at ${start.t})`);
  assert.ok(!start.inUse.includes(move.clip), `moved to clip ${move.clip}, free of ${start.inUse}`);
  await assertComesIntoStep(move.t, 1, [1]);
});

test("Stop pauses everything, Play resumes the shown panels and the tracks", async () => {
  await clickSideButton(session(), LABELS.stop);
  await sleep(300);
  const stopped = await probe(
    session(),
    `return { videos: [...document.querySelectorAll("video")].filter((v) => !v.paused).length,
              tracks: probe.tracks().filter((a) => !a.paused).length, t: probe.master().currentTime };`,
  );
  assert.deepEqual({ videos: stopped.videos, tracks: stopped.tracks }, { videos: 0, tracks: 0 });
  await sleep(800);
  assert.equal(await masterTime(session()), stopped.t, "the master stands still while stopped");

  await clickSideButton(session(), LABELS.play);
  await session().waitFor("return window.__loopProbe.master().currentTime > arguments[0];", { args: [stopped.t] });
  await assertShownPanelsPlay(4);
});

test("a track button mutes and unmutes its track", async () => {
  await clickSideButton(session(), LABELS.firstTrack);
  const muted = await probe(session(), "return [probe.master().muted, !!document.querySelector('.tabler-icon-volume-off')];");
  assert.deepEqual(muted, [true, true]);
  await clickSideButton(session(), LABELS.firstTrack);
  const unmuted = await probe(session(), "return [probe.master().muted, !!document.querySelector('.tabler-icon-volume-off')];");
  assert.deepEqual(unmuted, [false, false]);
});

test("Back while playing stops the set and returns to the selection page", async () => {
  await clickSideButton(session(), LABELS.back);
  await session().waitFor("return location.pathname === '/selectvideo';");
  const silent = await probe(session(), "return probe.tracks().every((a) => a.paused);");
  assert.equal(silent, true);
});

test("set 04 loads, plays, and shows four panels of its sixteen clips", async () => {
  await openLoopSet(session(), "04");
  await overlayCycle(session());
  await waitUntilPlaying(session());
  const clips = await probe(session(), `return document.querySelectorAll('[data-panel="1"] video').length;`);
  assert.equal(clips, 16);
  await showPanels(4);
  await assertShownPanelsPlay(4);
  await screenshotSettled(session(), saveScreenshot, "loop-04-four-panels");

  await assertStep(4, "next clip", (before) => before + 1);
  await clickSideButton(session(), LABELS.back);
  await session().waitFor("return location.pathname === '/selectvideo';");
});

test("the four loop tiles open one after another, each left soon after its overlay goes, and leaving ends every pipeline they started", async () => {
  if ((await probe(session(), "return location.pathname;")) === "/decrypt") {
    await clickSideButton(session(), LABELS.back);
  }
  const web = webProcess();
  const before = new Set(pipelineThreadIds(web.pid));
  for (const setId of ["01", "02", "03", "04"]) {
    await openLoopSet(session(), setId);
    await overlayCycle(session());
    await clickSideButton(session(), LABELS.back);
    await session().waitFor("return location.pathname === '/selectvideo';");
  }
  // The web view still plays: a set opened afterwards starts by itself.
  await openLoopSet(session(), "01");
  await overlayCycle(session());
  await waitUntilPlaying(session());
  await clickSideButton(session(), LABELS.back);
  await session().waitFor("return location.pathname === '/selectvideo';");

  // Each media element runs a dozen streaming threads or more; the page lets go of them one
  // element at a time, which takes a few seconds.
  const started = () => pipelineThreadIds(web.pid).filter((id) => !before.has(id));
  for (let waited = 0; started().length > 0 && waited < 60000; waited += 250) await sleep(250);
  const left = started();
  assert.deepEqual(left, [], `media pipeline threads that the visits started still run a minute after the last Back: ${threadNames(web.pid, left)}`);
});
