// Loop player figures in the real program (not a test): time from a tile click to the end of
// the loading overlay for sets "01" and "04", resident memory of the web process with set
// "04" in one and four panels, and how far a stepped clip stands from the master at `seeked`.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/loop_player.mjs 2>/dev/null
// from the repository root after a build (APP_LAUNCHER overrides the launcher). The figures go
// to standard output; the web process's own warnings go to standard error.
import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";

// The harness reads the launcher's path when it is loaded, so it is loaded after this.
process.env.APP_LAUNCHER ??= resolve("build/default/bin/quillorent-launcher");
const { openApp, sleep } = await import("../tests/e2e/lib/app.mjs");
const { clickAria, clickSideButton, openLoopSet, overlayCycle, probe, stepAndMeasure, waitUntilPlaying } = await import(
  "../tests/e2e/lib/loopPlayer.mjs"
);
const LOAD_RUNS = Number(process.env.LOAD_RUNS ?? 3);
const STEP_RUNS = Number(process.env.STEP_RUNS ?? 10);
const BACK = "動画選択に戻る";

function processes() {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map((pid) => {
      try {
        const status = readFileSync(`/proc/${pid}/status`, "utf8");
        const field = (key) => status.match(new RegExp(`^${key}:\\s+(.*)$`, "m"))?.[1] ?? "";
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ");
        return { pid: Number(pid), ppid: Number(field("PPid")), rssKiB: parseInt(field("VmRSS"), 10) || 0, threads: Number(field("Threads")), cmdline };
      } catch {
        return null;
      }
    })
    .filter(Boolean);
}

// The web process that belongs to our launcher: a WebKitWebProcess whose parent is it.
function webProcess() {
  const all = processes();
  const launchers = all.filter((p) => p.cmdline.startsWith(process.env.APP_LAUNCHER)).map((p) => p.pid);
  return all.find((p) => launchers.includes(p.ppid) && p.cmdline.includes("WebKitWebProcess"));
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = values.reduce((sum, v) => sum + v, 0) / values.length;
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1), mean };
};
const fmt = (value, digits = 0) => value.toFixed(digits);

// Time the page spends handing sources to its media elements (src + load), in one task.
const SOURCE_COST = `
  if (!window.__sourceCost) {
    window.__sourceCost = { ms: 0, elements: 0 };
    const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "src");
    const load = HTMLMediaElement.prototype.load;
    const timed = (work) => { const t = performance.now(); work(); window.__sourceCost.ms += performance.now() - t; };
    Object.defineProperty(HTMLMediaElement.prototype, "src", { ...src, set(value) { window.__sourceCost.elements++; timed(() => src.set.call(this, value)); } });
    HTMLMediaElement.prototype.load = function () { timed(() => load.call(this)); };
  }
  Object.assign(window.__sourceCost, { ms: 0, elements: 0 });
  return true;`;

async function visit(session, setId) {
  await session.execute(SOURCE_COST);
  await openLoopSet(session, setId);
  const overlay = await overlayCycle(session);
  await waitUntilPlaying(session);
  const sources = await session.execute("return window.__sourceCost;");
  return { clickToHidden: overlay.clickToHidden, sourcesMs: sources.ms, elements: sources.elements };
}

async function leave(session) {
  await clickSideButton(session, BACK);
  await session.waitFor("return location.pathname === '/selectvideo';");
}

async function setPanels(session, count) {
  const now = () => probe(session, "return Number(document.querySelector('[data-testid=panel-count]').textContent);");
  while ((await now()) !== count) await clickAria(session, (await now()) < count ? "more panels" : "fewer panels");
}

const app = await openApp();
const web = webProcess();
try {
  const session = app.session;
  console.log(`web process: pid ${web?.pid ?? "not found"}`);

  for (const setId of ["01", "04"]) {
    const visits = [];
    for (let run = 0; run < LOAD_RUNS; run++) {
      visits.push(await visit(session, setId));
      await leave(session);
    }
    const s = stats(visits.map((v) => v.clickToHidden));
    const src = stats(visits.map((v) => v.sourcesMs));
    console.log(`set ${setId}: tile click -> overlay gone, ${LOAD_RUNS} visits: min ${fmt(s.min)} ms, median ${fmt(s.median)} ms, max ${fmt(s.max)} ms`);
    console.log(`  of which giving ${visits[0].elements} elements their sources (src + load): median ${fmt(src.median)} ms`);
  }

  await visit(session, "01");
  const offsets = [];
  for (let run = 0; run < STEP_RUNS; run++) {
    await sleep(700);
    offsets.push((await stepAndMeasure(session, 1, "next clip")).offset);
  }
  const o = stats(offsets.map((offset) => offset * 1000));
  console.log(`step offset (master - clip) at seeked, ${STEP_RUNS} steps: min ${fmt(o.min)} ms, median ${fmt(o.median)} ms, mean ${fmt(o.mean)} ms, max ${fmt(o.max)} ms`);
  await sleep(1000);
  const later = await probe(session, "return probe.master().currentTime - probe.shownVideo(1).currentTime;");
  console.log(`the last stepped clip 1 s later: master - clip ${fmt(later * 1000)} ms`);
  await leave(session);

  await visit(session, "04");
  await sleep(3000);
  const one = webProcess();
  await setPanels(session, 4);
  await sleep(5000);
  const four = webProcess();
  for (const [label, p] of [["set 04, 1 panel", one], ["set 04, 4 panels", four]]) {
    console.log(`web process RSS, ${label}: ${fmt((p?.rssKiB ?? 0) / 1024)} MiB, ${p?.threads ?? 0} threads`);
  }
  await leave(session);
  await sleep(3000);
  const after = webProcess();
  console.log(`web process RSS 3 s after Back: ${fmt((after?.rssKiB ?? 0) / 1024)} MiB, ${after?.threads ?? 0} threads`);
} finally {
  await app.close();
  // A web process busy with many pipelines can outlive its program; end ours by its id.
  await sleep(2000);
  if (web && processes().some((p) => p.pid === web.pid && p.cmdline.includes("WebKitWebProcess"))) {
    process.kill(web.pid);
    console.log(`web process ${web.pid} outlived the program; ended it`);
  }
}
