// Quick revisits of the loop player (not a test): VISITS visits (default 10) alternating the sets
// in SETS (default "01,04"), each one opened from its tile, left with Back as soon as the set
// plays, and the next set opened at once (PAUSE_MS waits that long after Back instead). Per
// visit it prints, on the page's clock, the time from the Back of the visit before to the tile
// click and from the click to the overlay gone and to playing, and how long the page's thread
// was busy meanwhile; what is alive at the click and once the set plays: media elements of
// earlier visits that still hold a source (counted in the page), the web process's media
// pipelines (one "webkitwebsrc" streaming thread each), its threads and resident memory; and
// how far the release of the visit before has got. At the end, per visit, how its release went:
// when its elements were reloaded without their sources, what those reloads cost the page's
// thread, and how many elements were still reading their header at Back.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/loop_revisits.mjs 2>/dev/null
// from the repository root after a build (APP_LAUNCHER overrides the launcher). Run it beside
// `stress-ng --cpu 8` to see it on a loaded machine. A visit whose set does not play within
// 120 s ends the run, and so does a lost session.
import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";

process.env.APP_LAUNCHER ??= resolve("build/default/bin/quillorent-launcher");
const { openApp, sleep } = await import("../tests/e2e/lib/app.mjs");
const loop = await import("../tests/e2e/lib/loopPlayer.mjs");
const { closeAppAndWebProcess, usage, webProcess } = await import("../tests/e2e/lib/webProcess.mjs");

const VISITS = Number(process.env.VISITS ?? 10);
const SETS = (process.env.SETS ?? "01,04").split(",");
const PAUSE_MS = Number(process.env.PAUSE_MS ?? 0);
const PLAYING_TIMEOUT_MS = 120000;
const BACK = "動画選択に戻る";

// Page-side record of every media element the page creates, tagged with the visit that made it
// (held weakly, so that counting does not keep anything alive), of when each learnt its
// streams, and of every reload without a source (the release of one element), with its time
// and how long the call held the page's thread.
const RECORDER = `
  if (!window.__revisits) {
    const made = [];
    const visitOf = new WeakMap();
    const state = { visit: 0, made, releases: [], metadata: [], leftAt: {}, readingAtBack: {}, collected: {} };
    const collected = new FinalizationRegistry((visit) => { state.collected[visit] = (state.collected[visit] ?? 0) + 1; });
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function (tag, ...rest) {
      const element = create.call(this, tag, ...rest);
      if (element instanceof HTMLMediaElement) {
        made.push({ ref: new WeakRef(element), visit: state.visit });
        visitOf.set(element, state.visit);
        collected.register(element, state.visit);
        const visit = state.visit;
        element.addEventListener("loadedmetadata", () => state.metadata.push({ visit, at: performance.now() }));
      }
      return element;
    };
    const load = HTMLMediaElement.prototype.load;
    HTMLMediaElement.prototype.load = function () {
      const releasing = !this.hasAttribute("src");
      const at = performance.now();
      const result = load.call(this);
      if (releasing) state.releases.push({ visit: visitOf.get(this), at, ms: performance.now() - at });
      return result;
    };
    // Time the page's thread was kept from running a 20 ms timer, summed: how long it was busy.
    state.blockedMs = 0;
    let tick = performance.now();
    setInterval(() => {
      const now = performance.now();
      state.blockedMs += Math.max(0, now - tick - 20);
      tick = now;
    }, 20);
    // Elements of visits before \`visit\` that still hold a source.
    state.holding = (visit) => made.filter((m) => m.visit < visit && m.ref.deref()?.hasAttribute("src")).length;
    // Marks Back for a visit and counts its elements that hold a source and do not know their
    // streams yet (still reading the header).
    state.leave = (visit) => {
      state.leftAt[visit] = performance.now();
      state.readingAtBack[visit] = made.filter((m) => {
        const element = m.ref.deref();
        return m.visit === visit && element?.hasAttribute("src") && !element.error && element.readyState < HTMLMediaElement.HAVE_METADATA;
      }).length;
    };
    // How the release of one visit stands: elements made, released so far, ms from Back to the
    // first and the last release so far, elements collected.
    state.release = (visit) => {
      const mine = state.releases.filter((r) => r.visit === visit);
      const left = state.leftAt[visit];
      return {
        elements: made.filter((m) => m.visit === visit).length,
        released: mine.length,
        firstMs: mine.length && left !== undefined ? mine[0].at - left : null,
        lastMs: mine.length && left !== undefined ? mine.at(-1).at - left : null,
        readingAtBack: state.readingAtBack[visit] ?? null,
        lastMetadataMs: left === undefined ? null : Math.max(-1, ...state.metadata.filter((m) => m.visit === visit).map((m) => m.at - left)),
        reloadMs: mine.reduce((sum, r) => sum + r.ms, 0),
        longestReloadMs: Math.max(0, ...mine.map((r) => r.ms)),
        stillHolding: made.filter((m) => m.visit === visit && m.ref.deref()?.hasAttribute("src")).length,
        collected: state.collected[visit] ?? 0,
      };
    };
    window.__revisits = state;
  }
  return true;`;

const page = (session, body, args = []) => session.execute(`const r = window.__revisits; const args = arguments; ${body}`, args);

// Waits on the page, at most args[0] ms (within WebDriver's script time-out), until the tracks
// and panel 1's clip play; gives ms from the tile click to the overlay gone and to playing
// (null if not yet), and from the Back of visit args[1] - 1 to the tile click.
const PLAYING = `
  const playing = () => probe.tracks().length === 3 && probe.tracks().every((a) => !a.paused && a.currentTime > 0)
    && probe.shownVideo(1) && !probe.shownVideo(1).paused && probe.shownVideo(1).currentTime > 0;
  const deadline = performance.now() + args[0];
  while (!playing() && performance.now() < deadline) await new Promise((r) => setTimeout(r, 10));
  const left = window.__revisits.leftAt[args[1] - 1];
  return { playingMs: playing() ? performance.now() - probe.overlay.clickAt : null, overlayMs: probe.overlay.hiddenAt - probe.overlay.clickAt,
           sinceBackMs: left === undefined ? null : probe.overlay.clickAt - left };`;

// The web process's media pipelines: GStreamer's web source runs one streaming thread per
// pipeline, named "webkitwebsrc<n>:<pad>".
function pipelines(pid) {
  let count = 0;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      if (readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").startsWith("webkitwebsrc")) count++;
    } catch {
      // ended meanwhile
    }
  }
  return count;
}

// Times from the tile click until the overlay has gone and until the set plays (null if not
// within PLAYING_TIMEOUT_MS), and from the Back of the visit before to the tile click. A poll
// that WebDriver cannot complete is noted and repeated once a second, while the web process lives.
async function untilPlaying(session, visit, pid) {
  const giveUpAt = Date.now() + PLAYING_TIMEOUT_MS;
  for (;;) {
    const times = await loop.probeAsync(session, PLAYING, [10000, visit]).catch(async (error) => {
      const reason = String(error.message).split(": ").slice(2).join(": ");
      console.log(`  (poll failed: ${reason})`);
      if (!usage(pid) || /session/.test(reason)) throw new Error(`the session is lost: ${reason}`);
      await sleep(1000);
      return { playingMs: null, overlayMs: null, sinceBackMs: null };
    });
    if (times.playingMs !== null || Date.now() > giveUpAt) return times;
  }
}

function snapshot(pid, holding) {
  const now = usage(pid);
  return { holding, pipelines: pipelines(pid), threads: now.threads, rssMiB: now.rssMiB };
}

const cell = (value, width) => String(value ?? "-").padStart(width);
const ms = (value) => (value === null || value === undefined || Number.isNaN(value) ? "-" : value.toFixed(0));
const side = (s) => `${cell(s.holding, 4)} ${cell(s.pipelines, 4)} ${cell(s.threads, 5)} ${cell(s.rssMiB.toFixed(0), 6)}`;
const progress = (r) => (r ? `${r.released}/${r.elements} ${cell(ms(r.lastMs), 6)}` : "-").padStart(13);
const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]).toFixed(0);
const blocked = (session) => page(session, "return r.blockedMs;");

const app = await openApp();
const web = webProcess();
const session = app.session;
try {
  if (!web) throw new Error("no web process found");
  await session.execute(RECORDER);
  console.log(`web process ${web.pid}; ${VISITS} visits of sets ${SETS.join(", ")} in turn, ` +
    `${PAUSE_MS ? `${PAUSE_MS} ms after Back` : "the next opened at once after Back"}`);
  console.log("  sinceBack: ms from the Back of the visit before to the tile click; overlay / playing: ms from the tile click to the");
  console.log("  overlay gone / the set playing; busy: ms the page's thread was kept from running a 20 ms timer, from the tile lookup to playing");
  console.log("  hold: elements of earlier visits still holding a source; pipe: the web process's media pipelines");
  console.log("  load: the machine's load average (1 min) at the tile click");
  console.log("  prev. release: elements of the visit before released / made, ms from its Back to its last release so far");
  console.log(`${"visit".padStart(5)} load set sinceBack overlay playing  busy | at click: hold pipe threads RSSMiB | prev. release | ` +
    `at playing: hold pipe threads RSSMiB | prev. release`);
  for (let visit = 1; visit <= VISITS; visit++) {
    const setId = SETS[(visit - 1) % SETS.length];
    await page(session, "r.visit = args[0]; return true;", [visit]);
    const load = loadAverage();
    const atClick = snapshot(web.pid, await page(session, "return r.holding(args[0]);", [visit]));
    const previousAtClick = visit > 1 ? await page(session, "return r.release(args[0]);", [visit - 1]) : null;
    const blockedBefore = await blocked(session);
    await loop.openLoopSet(session, setId);
    const { overlayMs, playingMs, sinceBackMs } = await untilPlaying(session, visit, web.pid);
    const busyMs = (await blocked(session)) - blockedBefore;
    const atPlaying = snapshot(web.pid, await page(session, "return r.holding(args[0]);", [visit]));
    const previousAtPlaying = visit > 1 ? await page(session, "return r.release(args[0]);", [visit - 1]) : null;
    console.log(`${cell(visit, 5)} ${cell(load, 4)} ${setId.padStart(3)} ${cell(ms(sinceBackMs), 8)} ${cell(ms(overlayMs), 7)} ${cell(ms(playingMs), 7)} ${cell(ms(busyMs), 5)} | ` +
      `${side(atClick)} | ${progress(previousAtClick)} | ${side(atPlaying)} | ${progress(previousAtPlaying)}`);
    if (playingMs === null) {
      console.log(`visit ${visit}: set ${setId} did not play within ${PLAYING_TIMEOUT_MS / 1000} s; ending the run`);
      break;
    }
    await page(session, "r.leave(args[0]); return true;", [visit]);
    await loop.clickSideButton(session, BACK);
    await session.waitFor("return location.pathname === '/selectvideo';");
    if (PAUSE_MS) await sleep(PAUSE_MS);
  }
  // Let the last releases run their course before the summary.
  await sleep(10000);
  console.log("release per visit: elements, released, ms from Back to its first / last release, ms the reloads took " +
    "(sum / longest), still holding a source, collected; elements still reading their header at Back, ms from Back to the last one's metadata");
  const visits = await page(session, "return r.visit;");
  for (let visit = 1; visit <= visits; visit++) {
    const r = await page(session, "return r.release(args[0]);", [visit]);
    console.log(`${cell(visit, 5)} ${cell(r.elements, 4)} ${cell(r.released, 4)} ${cell(ms(r.firstMs), 7)} ${cell(ms(r.lastMs), 7)} ` +
      `${cell(ms(r.reloadMs), 7)} ${cell(ms(r.longestReloadMs), 6)} ${cell(r.stillHolding, 4)} ${cell(r.collected, 4)} | ` +
      `${cell(r.readingAtBack, 4)} ${cell(ms(r.lastMetadataMs), 7)}`);
  }
  const now = snapshot(web.pid, await page(session, "return r.holding(args[0]);", [visits + 1]));
  console.log(`10 s after the last Back: holding ${now.holding}, pipelines ${now.pipelines}, threads ${now.threads}, RSS ${now.rssMiB.toFixed(0)} MiB; ` +
    `load average ${loadAverage()}`);
} finally {
  await closeAppAndWebProcess(app, web);
}
process.exit(0);
