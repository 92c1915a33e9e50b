// What the web process keeps after each visit of a loop set (not a test): VISITS visits of set
// SET (default 30 of "01"), each one opened from its tile, left with Back once the set plays
// (LEAVE=overlay leaves as soon as the loading overlay has gone), then the web process's
// threads, open files and resident memory once its threads are back within 10 % of the first
// visit's (the first visit: once their count has held still for 3 s), at most 30 s after Back;
// "release ms" is the time from Back to the last change in thread count.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/loop_visits.mjs 2>/dev/null
// from the repository root after a build (APP_LAUNCHER overrides the launcher). A visit whose
// set does not start within 30 s is reported with the web process's thread stacks (gdb) in
// STACKS_DIR, and the run ends there; so is a visit whose threads are not back within 30 s,
// and the run ends there if the page no longer answers.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

process.env.APP_LAUNCHER ??= resolve("build/default/bin/quillorent-launcher");
const { openApp, sleep } = await import("../tests/e2e/lib/app.mjs");
const { clickSideButton, openLoopSet, overlayCycle, waitUntilPlaying } = await import("../tests/e2e/lib/loopPlayer.mjs");
const { closeAppAndWebProcess, openFileKinds, usage, webProcess } = await import("../tests/e2e/lib/webProcess.mjs");

const VISITS = Number(process.env.VISITS ?? 30);
const SET = process.env.SET ?? "01";
const LEAVE = process.env.LEAVE ?? "playing";
const STACKS_DIR = process.env.STACKS_DIR ?? "/tmp";
const BACK = "動画選択に戻る";

function saveStacks(pid, visit) {
  mkdirSync(STACKS_DIR, { recursive: true });
  const path = join(STACKS_DIR, `web-process-${pid}-visit-${visit}.txt`);
  try {
    writeFileSync(path, execFileSync("gdb", ["-p", String(pid), "-batch", "-ex", "thread apply all bt"], { encoding: "utf8", maxBuffer: 1 << 28 }));
  } catch (error) {
    writeFileSync(path, String(error));
  }
  return path;
}

const withTimeout = (promise, ms, what) =>
  Promise.race([promise, sleep(ms).then(() => { throw new Error(`${what}: not within ${ms / 1000} s`); })]);

// The process's usage once its threads are down to `target` (or, without one, once their count
// has held still for 3 s), at most 30 s after Back; and the time of the last change in count.
async function settled(pid, target) {
  const start = performance.now();
  let last = usage(pid);
  let changedAt = start;
  const done = () => (target === undefined ? performance.now() - changedAt >= 3000 : last.threads <= target);
  while (!done() && performance.now() - start < 30000) {
    await sleep(250);
    const now = usage(pid);
    if (now.threads !== last.threads) changedAt = performance.now();
    last = now;
  }
  return { after: last, releaseMs: changedAt - start };
}

// Whether the page still answers a script within 10 s.
async function pageAnswers(session) {
  try {
    return (await session.call("POST", "/execute/sync", { script: "return 1;", args: [] }, 10000)) === 1;
  } catch {
    return false;
  }
}

const format = (u) => `${String(u.threads).padStart(5)} ${String(u.fds).padStart(5)} ${u.rssMiB.toFixed(0).padStart(7)}`;

const app = await openApp();
const web = webProcess();
const session = app.session;
const rows = [];
try {
  if (!web) throw new Error("no web process found");
  console.log(`web process ${web.pid}; set ${SET}, ${VISITS} visits, leaving once ${LEAVE === "overlay" ? "the overlay has gone" : "the set plays"}`);
  console.log(`${"visit".padStart(5)} ${"load ms".padStart(8)} | playing: threads fds RSS MiB | after Back: threads fds RSS MiB release ms`);
  for (let visit = 1; visit <= VISITS; visit++) {
    const started = performance.now();
    try {
      await withTimeout(
        (async () => {
          await openLoopSet(session, SET);
          await overlayCycle(session, 30000);
          if (LEAVE !== "overlay") await waitUntilPlaying(session);
        })(),
        30000,
        `visit ${visit}`,
      );
    } catch (error) {
      console.log(`${error.message}; thread stacks: ${saveStacks(web.pid, visit)}`);
      break;
    }
    const loadMs = performance.now() - started;
    const playing = usage(web.pid);
    try {
      await withTimeout(
        (async () => {
          await clickSideButton(session, BACK);
          await session.waitFor("return location.pathname === '/selectvideo';");
        })(),
        30000,
        `Back after visit ${visit}`,
      );
    } catch (error) {
      console.log(`${error.message}; thread stacks: ${saveStacks(web.pid, visit)}`);
      break;
    }
    const target = rows.length ? Math.floor(rows[0].after.threads * 1.1) : undefined;
    const { after, releaseMs } = await settled(web.pid, target);
    rows.push({ visit, loadMs, playing, after, files: openFileKinds(web.pid) });
    console.log(`${String(visit).padStart(5)} ${loadMs.toFixed(0).padStart(8)} | ${format(playing)} | ${format(after)} ${releaseMs.toFixed(0).padStart(7)}`);
    if (target !== undefined && after.threads > target) {
      const answers = await pageAnswers(session);
      console.log(`visit ${visit}: threads not back within 30 s; the page ${answers ? "answers" : "does not answer"}; thread stacks: ${saveStacks(web.pid, visit)}`);
      if (!answers) break;
    }
  }
  if (rows.length > 1) {
    const first = rows[0].after;
    const last = rows.at(-1).after;
    const growth = (key) => ((last[key] - first[key]) / (rows.length - 1)).toFixed(1);
    const worst = (key) => Math.max(...rows.map((r) => r.after[key] / first[key] - 1)) * 100;
    console.log(`after Back, visit 1 -> ${rows.length}: threads ${first.threads} -> ${last.threads} (${growth("threads")}/visit), ` +
      `fds ${first.fds} -> ${last.fds} (${growth("fds")}/visit), RSS ${first.rssMiB.toFixed(0)} -> ${last.rssMiB.toFixed(0)} MiB (${growth("rssMiB")} MiB/visit)`);
    const kinds = (files) => files.slice(0, 6).map(([kind, count]) => `${kind} ${count}`).join(", ");
    console.log(`open files after Back, by kind: visit 1: ${kinds(rows[0].files)}; visit ${rows.length}: ${kinds(rows.at(-1).files)}`);
    console.log(`largest excess over visit 1 after Back: threads ${worst("threads").toFixed(1)} %, fds ${worst("fds").toFixed(1)} %, RSS ${worst("rssMiB").toFixed(1)} %`);
  }
} finally {
  await closeAppAndWebProcess(app, web);
}
