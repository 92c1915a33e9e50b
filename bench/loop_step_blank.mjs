// How long a loop panel shows no picture after a change of what it shows (not a test), as the
// screen shows it.
//
// Method: ffmpeg's x11grab records the X server's picture of panel 1 at up to 60 frames a second, each frame stamped with the wall clock as it was taken: that is
// what the user sees once the web view has composited its page. The page makes the change from
// its own script and reports the wall-clock time at which it made it. Every clip of a set is a
// title card with a saturated colour of its own, so a frame whose pixels are mostly saturated
// shows a clip (the old one or the new one, by the nearer colour), and any other frame is blank
// (the content area's whitesmoke, or black). Per change, until the new clip's colour first came
// up: how long the panel was blank, how long it still showed the old clip, and how long the
// colour of yet another clip (a stale picture); and when the new clip came up.
//
//   node bench/loop_step_blank.mjs
// from the repository root after a build. Per launcher it starts a child run of this file under
// its own Xvfb (1920x1080) and prints a table. LAUNCHERS="before=/path/a,after=/path/b" compares
// builds in one run; STEPS sets the changes per kind (default 10); KINDS picks the kinds of
// change (default "step"; "all" also runs those that tell why a step is blank, see CHANGES);
// FRAMES_DIR (default "screenshots") gets, per launcher and kind, the panel as recorded in the
// last frame before the new clip came up after the last change, as a PNG, and a WebDriver
// screenshot taken right after that change (the web view draws it anew, so it can differ).
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchersToCompare, median } from "./figures.mjs";

const STEPS = Number(process.env.STEPS ?? 10);
const FRAMES_DIR = resolve(process.env.FRAMES_DIR ?? "screenshots");
const RESULT = "RESULT ";
const CAPTURE_FPS = 60;
const SAMPLE_WIDTH = 320; // each recorded frame is scaled to this width
const WATCH_MS = 1500; // how long after a change its frames are looked at
const BETWEEN_MS = 1000; // rest after the watch, before the next change

// ---------------------------------------------------------------------------------------------
// The kinds of change, each a page script that makes the change and returns the wall-clock time
// at which it did; `undo`, when given, puts the page back after the watch. The kinds besides
// "step" act on the page's elements behind its back, to tell apart what a step does: show
// another (paused) clip, or move the shown clip.

const PANEL_BLOCKS = `const blocks = [...document.querySelectorAll('[data-panel="1"] > [data-clip]')];
  const shown = blocks.find((block) => block.style.display === "block");
  const other = blocks[(blocks.indexOf(shown) + 1) % blocks.length];
  const swap = () => { shown.style.display = "none"; other.style.display = "block"; };
  window.__blankUndo = () => { other.style.display = "none"; shown.style.display = "block"; other.querySelector("video").pause(); };`;

const CHANGES = {
  step: {
    about: "step: the panel's next-clip button",
    run: `const at = Date.now(); probe.shownBlock(1).querySelector('button[aria-label="next clip"]').click(); return at;`,
  },
  show: {
    about: "show the next clip's element as it stands (paused), no move",
    run: `${PANEL_BLOCKS} const at = Date.now(); swap(); return at;`,
    undo: true,
  },
  move: {
    about: "move the shown clip by 5 s, no change of element",
    run: `const video = probe.shownVideo(1); const at = Date.now(); video.currentTime = (video.currentTime + 5) % 50; return at;`,
  },
  "show-moving": {
    about: "move the next clip's element to the master and show it at once",
    run: `${PANEL_BLOCKS} const at = Date.now(); other.querySelector("video").currentTime = probe.master().currentTime; swap(); return at;`,
    undo: true,
  },
  "show-moved": {
    about: "move the next clip's element to the master, show it once it has landed",
    run: `${PANEL_BLOCKS} const video = other.querySelector("video");
      const landed = new Promise((resolveLanding) => video.addEventListener("seeked", resolveLanding, { once: true }));
      video.currentTime = probe.master().currentTime; await landed;
      const at = Date.now(); swap(); return at;`,
    undo: true,
  },
};

const chosenKinds = () => {
  const asked = process.env.KINDS ?? "step";
  return asked === "all" ? Object.keys(CHANGES) : asked.split(",");
};

// ---------------------------------------------------------------------------------------------
// Recording the screen.

// Starts recording a rectangle of the X screen, each frame scaled to `size`. Every frame is
// judged as it arrives: { at: wall-clock ms, colour: clipColour of the part `judged` }, and the
// last RING_FRAMES frames are kept whole for a picture. `stop()` ends it and gives the verdicts.
const RING_FRAMES = 240;

function recordScreen(rect, size, judged) {
  const frameBytes = size.width * size.height * 3;
  const ffmpeg = spawn(
    "ffmpeg",
    [
      "-hide_banner", "-nostats", "-f", "x11grab", "-draw_mouse", "0", "-framerate", String(CAPTURE_FPS),
      "-video_size", `${rect.width}x${rect.height}`, "-i", `${process.env.DISPLAY}+${rect.x},${rect.y}`,
      "-vf", `scale=${size.width}:${size.height}:flags=area,showinfo`, "-fps_mode", "passthrough",
      "-pix_fmt", "rgb24", "-f", "rawvideo", "pipe:1",
    ],
    { stdio: ["pipe", "pipe", "pipe"] },
  );
  const verdicts = [];
  const ring = [];
  let pending = Buffer.alloc(0);
  let startSeconds = NaN;
  const times = [];
  let log = "";
  // A frame is judged once both its pixels and its time have come.
  const judgeArrived = () => {
    while (pending.length >= frameBytes && times.length > verdicts.length) {
      const pixels = Buffer.from(pending.subarray(0, frameBytes));
      pending = pending.subarray(frameBytes);
      const frame = { at: times[verdicts.length], pixels };
      verdicts.push({ at: frame.at, colour: clipColour(pixels, size, judged) });
      ring.push(frame);
      if (ring.length > RING_FRAMES) ring.shift();
    }
  };
  ffmpeg.stdout.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    judgeArrived();
  });
  ffmpeg.stderr.setEncoding("utf8");
  let partial = "";
  ffmpeg.stderr.on("data", (chunk) => {
    log = `${log}${chunk}`.slice(-4000);
    const lines = `${partial}${chunk}`.split("\n");
    partial = lines.pop();
    for (const line of lines) {
      // x11grab stamps frames with the wall clock; the output's times count from the first one.
      const start = /start: (\d+\.\d+)/.exec(line);
      if (start) startSeconds = Number(start[1]);
      const time = /pts_time:\s*([\d.]+)/.exec(line);
      if (time) times.push((startSeconds + Number(time[1])) * 1000);
    }
    judgeArrived();
  });
  const ended = new Promise((resolveEnd) => ffmpeg.on("exit", resolveEnd));
  const started = new Promise((resolveStart, reject) => {
    const check = setInterval(() => verdicts.length > 0 && resolveStart(clearInterval(check)), 20);
    ended.then((code) => reject(new Error(`ffmpeg ended with ${code}: ${log}`)));
  });
  return {
    started,
    verdicts: () => verdicts,
    // The last kept frame taken before `at`.
    frameBefore: (at) => ring.filter((frame) => frame.at < at).at(-1),
    async stop() {
      ffmpeg.stdin.end("q");
      await ended;
      return verdicts;
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Judging frames.

// The mean colour of the saturated pixels within `judged` (a rectangle of a frame of `size`), or
// null when fewer than half of them are saturated: then that part shows no clip.
function clipColour(pixels, size, judged) {
  let saturated = 0;
  const sum = [0, 0, 0];
  for (let y = judged.y; y < judged.y + judged.height; y++) {
    for (let p = (y * size.width + judged.x) * 3, end = p + judged.width * 3; p < end; p += 3) {
      const [r, g, b] = [pixels[p], pixels[p + 1], pixels[p + 2]];
      const max = Math.max(r, g, b);
      if (max >= 60 && (max - Math.min(r, g, b)) / max >= 0.35) {
        saturated++;
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
      }
    }
  }
  return saturated * 2 < judged.width * judged.height ? null : sum.map((total) => total / saturated);
}

const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

// A frame of the same clip as another differs from it by the card's text and bar alone.
const SAME_CLIP = 40;

// What the panel showed after a change at `at` until the new clip came up: ms blank, ms of the
// old clip, ms of any other clip's colour; ms until the new clip's colour first came up (null if
// never within the watch), and the longest frame interval.
function judgeChange(verdicts, at) {
  const before = verdicts.filter((frame) => frame.at < at && frame.colour).at(-1)?.colour;
  const watched = verdicts.filter((frame) => frame.at >= at && frame.at < at + WATCH_MS);
  const after = watched.filter((frame) => frame.colour).at(-1)?.colour;
  const result = { blankMs: 0, oldMs: 0, otherMs: 0, newAfterMs: null, longestFrameMs: 0 };
  if (!before || !after || watched.length < 2) return { ...result, unjudged: true };
  watched.slice(0, -1).forEach(({ at: frameAt, colour }, n) => {
    const lasted = watched[n + 1].at - frameAt;
    result.longestFrameMs = Math.max(result.longestFrameMs, lasted);
    if (result.newAfterMs !== null) return;
    if (!colour) {
      result.blankMs += lasted;
    } else if (distance(colour, after) < SAME_CLIP) {
      result.newAfterMs = frameAt - at;
    } else if (distance(colour, before) < SAME_CLIP) {
      result.oldMs += lasted;
    } else {
      result.otherMs += lasted;
    }
  });
  return result;
}

// Writes a frame of `size` as a PNG (through a PPM and ImageMagick).
function saveFrame(frame, size, path) {
  const ppm = Buffer.concat([Buffer.from(`P6\n${size.width} ${size.height}\n255\n`), frame.pixels]);
  execFileSync("convert", ["ppm:-", path], { input: ppm });
}

// ---------------------------------------------------------------------------------------------
// One measuring run, in a child with its own X server.

// Where panel 1 is on the screen: `rect`, the panel with its border and controls, recorded at
// SAMPLE_WIDTH pixels wide (`size`); `judged`, the part of a recorded frame inside the video's
// border (less a margin), which tells whether a clip shows.
async function panelOnScreen(loop, session) {
  const windowId = execFileSync("xdotool", ["search", "--name", "^App-Sample$"], { encoding: "utf8" }).trim().split("\n")[0];
  const info = execFileSync("xwininfo", ["-id", windowId], { encoding: "utf8" });
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const video = await loop.probe(
    session,
    `const r = probe.shownVideo(1).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`,
  );
  const margin = { side: 20, top: 20, bottom: 70 }; // the controls sit below the video
  const rect = {
    x: read("Absolute upper-left X") + Math.round(video.x) - margin.side,
    y: read("Absolute upper-left Y") + Math.round(video.y) - margin.top,
    width: Math.round(video.width) + 2 * margin.side,
    height: Math.round(video.height) + margin.top + margin.bottom,
  };
  const scale = SAMPLE_WIDTH / rect.width;
  const size = { width: SAMPLE_WIDTH, height: 2 * Math.round((rect.height * scale) / 2) };
  const inset = 8; // the 3 px border and a margin
  const judged = {
    x: Math.ceil((margin.side + inset) * scale),
    y: Math.ceil((margin.top + inset) * scale),
    width: Math.floor((video.width - 2 * inset) * scale),
    height: Math.floor((video.height - 2 * inset) * scale),
  };
  return { rect, size, judged };
}

async function measure() {
  const { openApp, saveScreenshot, sleep } = await import("../tests/e2e/lib/app.mjs");
  const loop = await import("../tests/e2e/lib/loopPlayer.mjs");
  const label = process.env.BENCH_LABEL;
  const log = (line) => console.log(`  [${label}] ${line}`);
  const app = await openApp();
  try {
    await loop.openLoopSet(app.session, "01");
    await loop.overlayCycle(app.session);
    await loop.waitUntilPlaying(app.session);
    await sleep(1000);
    const { rect, size, judged } = await panelOnScreen(loop, app.session);
    log(`panel 1 on the screen: ${rect.width}x${rect.height} at ${rect.x},${rect.y}`);
    mkdirSync(FRAMES_DIR, { recursive: true });

    const result = {};
    for (const kind of chosenKinds()) {
      const change = CHANGES[kind];
      const recording = recordScreen(rect, size, judged);
      await recording.started;
      const times = [];
      for (let run = 0; run < STEPS; run++) {
        await loop.awayFromLoopEnd(app.session);
        times.push(await loop.probeAsync(app.session, change.run));
        if (run === STEPS - 1) {
          writeFileSync(join(FRAMES_DIR, `blank-${label}-${kind}-webdriver.png`), await app.session.screenshot());
        }
        await sleep(WATCH_MS);
        if (run === STEPS - 1) {
          const { newAfterMs } = judgeChange(recording.verdicts(), times.at(-1));
          const frame = recording.frameBefore(times.at(-1) + (newAfterMs ?? WATCH_MS));
          if (frame) saveFrame(frame, size, join(FRAMES_DIR, `blank-${label}-${kind}-screen.png`));
        }
        if (change.undo) await loop.probe(app.session, "window.__blankUndo(); return true;");
        await sleep(BETWEEN_MS);
      }
      const verdicts = await recording.stop();
      result[kind] = { changes: times.map((at) => judgeChange(verdicts, at)), frameMs: median(verdicts.slice(1).map((f, n) => f.at - verdicts[n].at)) };
      log(`${kind}: blank ms ${result[kind].changes.map((c) => (c.unjudged ? "?" : Math.round(c.blankMs))).join(" ")}`);
    }
    console.log(RESULT + JSON.stringify(result));
  } finally {
    await app.close();
  }
}

// ---------------------------------------------------------------------------------------------
// The parent: one child per launcher, then the table.

function runChild(label, launcher) {
  const self = fileURLToPath(import.meta.url);
  const env = { ...process.env, APP_LAUNCHER: launcher, BENCH_LABEL: label, NO_AT_BRIDGE: "1" };
  const command = ["-a", "-s", "-screen 0 1920x1080x24 -nolisten tcp", "dbus-run-session", "--", process.execPath, self, "--measure"];
  return new Promise((resolveRun, reject) => {
    const child = spawn("xvfb-run", command, { env, stdio: ["ignore", "pipe", "pipe"] });
    let result = null;
    let errors = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) =>
      chunk.split("\n").forEach((line) => {
        if (line.startsWith(RESULT)) result = JSON.parse(line.slice(RESULT.length));
        else if (line.startsWith("  [")) console.log(line);
      }),
    );
    child.stderr.on("data", (chunk) => (errors = `${errors}${chunk}`.slice(-4000)));
    child.on("exit", (code) => (result ? resolveRun(result) : reject(new Error(`${label}: run ended with ${code}:\n${errors}`))));
  });
}

const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)}` : "-");

function rows(label, result) {
  return Object.entries(result).map(([kind, { changes, frameMs }]) => {
    const judged = changes.filter((c) => !c.unjudged);
    return [
      label,
      CHANGES[kind].about,
      `${judged.length} / ${changes.length}`,
      judged.map((c) => ms(c.blankMs)).join(" "),
      `${ms(median(judged.map((c) => c.blankMs)))} / ${ms(Math.max(...judged.map((c) => c.blankMs)))}`,
      `${ms(median(judged.map((c) => c.oldMs)))}`,
      `${judged.map((c) => ms(c.otherMs)).join(" ")}`,
      `${ms(median(judged.map((c) => c.newAfterMs ?? NaN)))} / ${ms(Math.max(...judged.map((c) => c.newAfterMs ?? Infinity)))}`,
      `${ms(frameMs)} / ${ms(Math.max(...judged.map((c) => c.longestFrameMs)))}`,
    ];
  });
}

const HEADER = [
  "build",
  "change",
  "judged",
  "blank after each change (ms)",
  "blank ms, median / worst",
  "old clip shown after the change, ms (median)",
  "another clip's colour shown after each change (ms)",
  "new clip up after, ms: median / worst",
  "capture interval ms: median / longest",
];

async function main() {
  const launchers = launchersToCompare();
  console.log(`${STEPS} changes per kind; frames captured at up to ${CAPTURE_FPS} per second`);
  const table = [];
  for (const { label, path } of launchers) table.push(...rows(label, await runChild(label, path)));
  const line = (cells) => `| ${cells.join(" | ")} |`;
  console.log(`\n${line(HEADER)}\n${line(HEADER.map(() => "---"))}\n${table.map(line).join("\n")}`);
}

if (process.argv.includes("--measure")) await measure();
else await main();
// A program that outlived its session would keep its standard error, and this process, open.
process.exit(0);
