// Loop player figures in the real program (not a test), each with and without a session bus:
// time from a tile click until sets "01" and "04" are ready (loading overlay gone) and playing,
// the web process's resident memory and threads with set "04" in one and four panels and its
// processor use with four playing, how far a stepped clip stands from the master at `seeked` and
// one second later, and what 30 visits of set "01" leave behind in the web process after each Back.
//
//   node bench/loop_player.mjs
// from the repository root after a build. It starts, per launcher and environment, a child run
// of this file under its own Xvfb (the session-bus runs inside `dbus-run-session`), and prints
// one table row per run. LAUNCHERS="before=/path/a,after=/path/b" compares builds in one run;
// LOAD_RUNS, STEP_RUNS and VISITS set the repetitions; `--soak N` instead visits the four sets
// N times in turn and counts web-process crashes.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { cpus } from "node:os";
import { fileURLToPath } from "node:url";
import { cpuSeconds, usage, webProcess as findWebProcess } from "../tests/e2e/lib/webProcess.mjs";
import { launchersToCompare, median } from "./figures.mjs";

const LOAD_RUNS = Number(process.env.LOAD_RUNS ?? 5);
const STEP_RUNS = Number(process.env.STEP_RUNS ?? 10);
const VISITS = Number(process.env.VISITS ?? 30);
const BACK = "動画選択に戻る";
const RESULT = "RESULT ";
// What the web process prints when a media element looks for the session bus in vain: spawning
// dbus-launch failed, or the given address refused the connection.
const DBUS_LAUNCH_FAILED = "Unable to get session D-Bus address";
const DBUS_UNREACHABLE = "Unable to connect to D-Bus session bus";

const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

// ---------------------------------------------------------------------------------------------
// The web process and what it holds.

// The web process of the program that this run started, with its threads, open files and
// resident memory now; null when there is none.
function webProcess() {
  const web = findWebProcess();
  const now = web && usage(web.pid);
  return now ? { pid: web.pid, ...now } : null;
}

// The share of one processor core that a process uses over the next `ms` milliseconds, in percent.
async function cpuShare(pid, ms) {
  const before = cpuSeconds(pid);
  await new Promise((resolveWait) => setTimeout(resolveWait, ms));
  return ((cpuSeconds(pid) - before) / (ms / 1000)) * 100;
}

// ---------------------------------------------------------------------------------------------
// One measuring run, in a child with its own X server.

async function measure() {
  const { openApp, sleep } = await import("../tests/e2e/lib/app.mjs");
  const loop = await import("../tests/e2e/lib/loopPlayer.mjs");
  const log = (line) => console.log(`  [${process.env.BENCH_LABEL}] ${line}`);

  let app;
  let crashes = 0;
  let webPid;
  const failures = [];
  const open = async () => {
    app = await openApp();
    webPid = webProcess()?.pid;
  };
  // A web process that ended under us is counted, and the program started afresh.
  const checkWebProcess = async () => {
    if (webProcess()?.pid === webPid) return false;
    crashes++;
    log(`web process ${webPid} is gone (${crashes} so far); starting again`);
    await app.close().catch(() => {});
    await open();
    return true;
  };

  // Click time, overlay gone and playing, all on the page's clock.
  const READY = `

    const playing = () => probe.tracks().length === 3 && probe.tracks().every((a) => !a.paused && a.currentTime > 0)
      && probe.shownVideo(1) && !probe.shownVideo(1).paused && probe.shownVideo(1).currentTime > 0;
    const deadline = performance.now() + args[0];
    while (!playing() && performance.now() < deadline) await new Promise((r) => setTimeout(r, 10));
    const o = probe.overlay;
    return { hidden: o.hiddenAt - o.clickAt, playing: playing() ? performance.now() - o.clickAt : null };`;

  const visit = async (setId, timeoutMs = 60000) => {
    await loop.openLoopSet(app.session, setId);
    await loop.overlayCycle(app.session, timeoutMs);
    return loop.probeAsync(app.session, READY, [timeoutMs]);
  };
  const leave = async () => {
    await loop.clickSideButton(app.session, BACK);
    await app.session.waitFor("return location.pathname === '/selectvideo';");
  };
  const setPanels = async (count) => {
    const now = () => loop.probe(app.session, "return Number(document.querySelector('[data-testid=panel-count]').textContent);");
    while ((await now()) !== count) await loop.clickAria(app.session, (await now()) < count ? "more panels" : "fewer panels");
  };
  // Waits until the web process's thread count has held still for 1.5 s (at most 20 s).
  const settled = async () => {
    const start = Date.now();
    let last = webProcess();
    let stableSince = Date.now();
    while (Date.now() - stableSince < 1500 && Date.now() - start < 20000) {
      await sleep(250);
      const now = webProcess();
      if (!now || !last || now.threads !== last.threads) stableSince = Date.now();
      last = now;
    }
    return { ...last, settleMs: Date.now() - start };
  };

  // Steps a panel's clip from the page itself and reads master - clip at `seeked` and 1 s later.
  const STEP = `

    const panel = args[0];
    const videos = [...document.querySelectorAll('[data-panel="' + panel + '"] video')];
    const wrapped = (d) => ((d + 30) % 60 + 60) % 60 - 30;
    const offset = (video) => wrapped(probe.master().currentTime - video.currentTime);
    const clicked = performance.now();
    const seeked = new Promise((resolve) => videos.forEach((video) =>
      video.addEventListener("seeked", () => resolve({ video, atSeeked: offset(video), seekMs: performance.now() - clicked }), { once: true })));
    probe.shownBlock(panel).querySelector('button[aria-label="next clip"]').click();
    const step = await Promise.race([seeked, new Promise((r) => setTimeout(() => r(null), 10000))]);
    if (!step) return null;
    await new Promise((r) => setTimeout(r, 1000));
    return { atSeeked: step.atSeeked, later: offset(step.video), seekMs: step.seekMs };`;
  const steps = async (panels) => {
    const found = [];
    for (let run = 0; run < STEP_RUNS; run++) {
      await sleep(500);
      const master = await loop.masterTime(app.session);
      if (master > 57 || master < 2) {
        run--; // near the loop point the clip and the master wrap at different lengths
        await sleep(1000);
        continue;
      }
      const step = await loop.probeAsync(app.session, STEP, [(run % panels) + 1]);
      if (step) found.push(step);
    }
    return {
      atSeekedMs: median(found.map((s) => Math.abs(s.atSeeked) * 1000)),
      laterMs: median(found.map((s) => Math.abs(s.later) * 1000)),
      worstLaterMs: Math.max(...found.map((s) => Math.abs(s.later) * 1000)),
      seekMs: median(found.map((s) => s.seekMs)),
      steps: found.length,
    };
  };

  // A part that fails (a load that never finishes, a lost session) is noted, and the program
  // started afresh for the next part.
  const attempt = async (what, part) => {
    try {
      return await part();
    } catch (error) {
      failures.push(what);
      log(`${what} failed (${String(error?.message ?? error).split("\n")[0].slice(0, 160)}); starting the program again`);
      await app.close().catch(() => {});
      await open();
      return null;
    }
  };

  const result = { bus: !!process.env.DBUS_SESSION_BUS_ADDRESS, load: [loadAverage()], failures };
  await open();
  try {
    // Memory first, in a fresh web process.
    log("set 04: memory with one and four panels, steps");
    await attempt("set 04 with four panels", async () => {
      await visit("04");
      await sleep(3000);
      result.one = webProcess();
      await setPanels(4);
      await sleep(5000);
      result.four = webProcess();
      result.fourCpu = await cpuShare(result.four?.pid, 5000);
      result.steps04 = await steps(4);
      await leave();
    });

    log("set 01: steps with one panel");
    await attempt("set 01 steps", async () => {
      await visit("01");
      result.steps01 = await steps(1);
      await leave();
    });

    log("ready times");
    const ready = { "01": [], "04": [] };
    for (let run = 0; run < LOAD_RUNS; run++) {
      for (const setId of ["01", "04"]) {
        const loaded = await attempt(`set ${setId} load ${run + 1}`, async () => {
          const times = await visit(setId);
          await leave();
          return times;
        });
        ready[setId].push(loaded ?? { hidden: NaN, playing: NaN });
      }
    }
    for (const setId of ["01", "04"]) {
      result[`ready${setId}`] = median(ready[setId].map((r) => r.hidden));
      result[`playing${setId}`] = median(ready[setId].map((r) => r.playing ?? NaN));
    }
    result.load.push(loadAverage());

    // The visits, in a fresh web process again.
    log(`${VISITS} visits of set 01`);
    await app.close();
    await open();
    result.visits = [];
    for (let run = 0; run < VISITS; run++) {
      const started = await visit("01", 30000).catch(() => ({ playing: null }));
      const left = await leave().then(() => true, () => false);
      if (!left || (await checkWebProcess())) {
        result.visits.push({ started: false, threads: NaN, rssMiB: NaN, fds: NaN, settleMs: NaN });
        break;
      }
      const after = await settled();
      result.visits.push({ started: started.playing !== null, threads: after.threads, rssMiB: after.rssMiB, fds: after.fds, settleMs: after.settleMs });
    }
    result.load.push(loadAverage());
    result.crashes = crashes;
    console.log(RESULT + JSON.stringify(result));
  } finally {
    await app.close();
  }
}

// Visits the four sets in turn, each with four panels and a step, and counts web-process crashes.
async function soak(count) {
  const { openApp, sleep } = await import("../tests/e2e/lib/app.mjs");
  const loop = await import("../tests/e2e/lib/loopPlayer.mjs");
  let app = await openApp();
  let webPid = webProcess()?.pid;
  let crashes = 0;
  let failures = 0;
  const started = Date.now();
  for (let run = 0; run < count; run++) {
    const setId = ["01", "02", "03", "04"][run % 4];
    try {
      await loop.openLoopSet(app.session, setId);
      await loop.overlayCycle(app.session, 60000);
      await loop.waitUntilPlaying(app.session);
      for (let panel = 0; panel < 3; panel++) await loop.clickAria(app.session, "more panels");
      await sleep(300);
      await loop.clickPanelButton(app.session, 1 + (run % 4), "next clip");
      await sleep(300);
      await loop.clickSideButton(app.session, BACK);
      await app.session.waitFor("return location.pathname === '/selectvideo';");
    } catch (error) {
      failures++;
      console.log(`visit ${run + 1} (set ${setId}) failed: ${String(error).slice(0, 200)}`);
    }
    if (webProcess()?.pid !== webPid) {
      crashes++;
      console.log(`visit ${run + 1}: web process ${webPid} is gone (${crashes} so far)`);
      await app.close().catch(() => {});
      app = await openApp();
      webPid = webProcess()?.pid;
    } else if (failures > 0 && run % 50 === 49) {
      console.log(`${run + 1} visits, ${crashes} crashes, ${failures} failed visits`);
    }
  }
  await app.close();
  const minutes = (Date.now() - started) / 60000;
  console.log(`soak: ${count} visits in ${minutes.toFixed(0)} min, web-process crashes: ${crashes}, failed visits: ${failures}`);
}

// ---------------------------------------------------------------------------------------------
// The parent: one child per launcher and environment, then the table.

// Calls `handle` with each whole line that the stream gives.
function eachLine(stream, handle) {
  let pending = "";
  stream.on("data", (chunk) => {
    pending += chunk;
    const lines = pending.split("\n");
    pending = lines.pop();
    lines.forEach(handle);
  });
}

function runChild(label, launcher, bus) {
  const self = fileURLToPath(import.meta.url);
  const env = { ...process.env, APP_LAUNCHER: launcher, BENCH_LABEL: `${label}, ${bus ? "bus" : "no bus"}`, NO_AT_BRIDGE: "1" };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const node = [process.execPath, self, "--measure"];
  const command = ["-a", "-s", "-screen 0 1920x1080x24 -nolisten tcp", ...(bus ? ["dbus-run-session", "--"] : []), ...node];
  return new Promise((resolveRun, reject) => {
    const child = spawn("xvfb-run", command, { env, stdio: ["ignore", "pipe", "pipe"] });
    let result = null;
    const warnings = { launch: 0, unreachable: 0 };
    let errors = "";
    eachLine(child.stdout, (line) => {
      if (line.startsWith(RESULT)) result = JSON.parse(line.slice(RESULT.length));
      else if (line.startsWith("  [")) console.log(line);
    });
    eachLine(child.stderr, (line) => {
      if (line.includes(DBUS_LAUNCH_FAILED)) warnings.launch++;
      if (line.includes(DBUS_UNREACHABLE)) warnings.unreachable++;
      errors = `${errors}${line}\n`.slice(-4000);
    });
    child.on("exit", (code) =>
      result ? resolveRun({ ...result, dbusWarnings: warnings }) : reject(new Error(`${label}: run ended with ${code}:\n${errors}`)),
    );
  });
}

const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)}` : "-");
const mib = (value) => (Number.isFinite(value) ? `${(value / 1024).toFixed(2)} GB` : "-");

const stepCell = (s) => (s ? `${ms(s.atSeekedMs)} / ${ms(s.laterMs)} (${ms(s.worstLaterMs)})` : "-");

function row(label, r) {
  const visits = r.visits;
  const first = visits[0];
  const last = visits.at(-1);
  const growth = (key) => `${Math.round(first[key])} → ${Math.round(last[key])} (max ${Math.round(Math.max(...visits.map((v) => v[key])))})`;
  return [
    label,
    r.bus ? "yes" : "no",
    `${ms(r.ready01)} / ${ms(r.playing01)}`,
    `${ms(r.ready04)} / ${ms(r.playing04)}`,
    `${mib(r.one?.rssMiB)}, ${r.one?.threads ?? "-"}`,
    `${mib(r.four?.rssMiB)}, ${r.four?.threads ?? "-"}`,
    ms(r.fourCpu),
    stepCell(r.steps01),
    stepCell(r.steps04),
    growth("threads"),
    growth("rssMiB"),
    growth("fds"),
    `${visits.filter((v) => !v.started).length} / ${visits.length}`,
    ms(median(visits.map((v) => v.settleMs))),
    `${r.crashes}`,
    r.failures.length === 0 ? "none" : r.failures.join("; "),
    `${r.dbusWarnings.launch} / ${r.dbusWarnings.unreachable}`,
    r.load.map((l) => l.toFixed(1)).join(" → "),
  ];
}

const HEADER = [
  "build",
  "session bus",
  "set 01 ready / playing (ms)",
  "set 04 ready / playing (ms)",
  "set 04, 1 panel: RSS, threads",
  "set 04, 4 panels: RSS, threads",
  "set 04, 4 panels playing: web-process CPU, % of a core",
  "set 01 step: offset at seeked / 1 s later (worst), ms",
  "set 04, 4 panels, step: offset at seeked / 1 s later (worst), ms",
  `${VISITS} visits: threads after Back, first → last`,
  "RSS MiB after Back, first → last",
  "fds after Back, first → last",
  "visits not playing within 30 s",
  "release settled (ms, median)",
  "web-process crashes",
  "parts that failed",
  "session bus not found: dbus-launch failed / connection refused (lines)",
  "load average",
];

async function main() {
  const launchers = launchersToCompare();
  console.log(`${cpus().length} cores; load average at start ${loadAverage().toFixed(1)}; medians of ${LOAD_RUNS} loads and ${STEP_RUNS} steps, ${VISITS} visits`);
  const rows = [];
  for (const bus of [false, true]) {
    for (const { label, path } of launchers) {
      rows.push(row(label, await runChild(label, path, bus)));
    }
  }
  const line = (cells) => `| ${cells.join(" | ")} |`;
  console.log(`\n${line(HEADER)}\n${line(HEADER.map(() => "---"))}\n${rows.map(line).join("\n")}`);
}

const soakAt = process.argv.indexOf("--soak");
if (process.argv.includes("--measure")) await measure();
else if (soakAt > 0) await soak(Number(process.argv[soakAt + 1] ?? 1000));
else await main();
// A program that outlived its session would keep its standard error, and this process, open.
process.exit(0);
