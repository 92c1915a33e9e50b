// The local-file protocol in the real program: a large video under the resource directory
// plays from its local-file URL and goes on playing after a seek to its middle; files outside
// the scope are refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { launcher, openApp } from "./lib/app.mjs";

// The resource directory is the folder of the running executable.
const folder = join(dirname(launcher), "e2e-local-file");
const video = join(folder, "large.dat");

let app;
before(async () => {
  mkdirSync(folder, { recursive: true });
  // 120 s of 720p at 7 Mbit/s: about 105 MB.
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "120", "-c:v", "libx264",
    "-preset", "ultrafast", "-b:v", "7M", "-maxrate", "7M", "-bufsize", "14M", "-g", "30", "-c:a", "aac",
    "-movflags", "+faststart", "-f", "mp4", video]);
  app = await openApp();
});
after(async () => {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
});

const fetchLocal = (path, headers = {}, session = app.session) =>
  session.executeAsync(
    `const url = window.__WEBSHELL_INTERNALS__.convertFileSrc(args[0], "asset");
     try {
       const response = await fetch(url, { headers: args[1] });
       const body = await response.arrayBuffer();
       return { url, status: response.status, type: response.headers.get("content-type"),
                range: response.headers.get("content-range"), size: body.byteLength };
     } catch (error) {
       return { url, error: String(error) };
     }`,
    [path, headers],
  );

test("answers ranges and refuses paths outside the scope", async () => {
  const size = statSync(video).size;
  assert.ok(size > 100_000_000, `the video has ${size} bytes`);
  const head = await fetchLocal(video, { Range: "bytes=0-1445" });
  assert.match(head.url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/asset\/%2F/);
  assert.deepEqual(
    { status: head.status, type: head.type, range: head.range, size: head.size },
    { status: 206, type: "video/mp4", range: `bytes 0-1445/${size}`, size: 1446 },
  );
  const tail = await fetchLocal(video, { Range: `bytes=${size - 1000}-` });
  assert.equal(tail.size, 1000);
  // The 416 answer carries no Access-Control-Allow-Origin, so a page's fetch of it fails.
  assert.match((await fetchLocal(video, { Range: `bytes=${size}-` })).error, /TypeError/);
  assert.equal((await fetchLocal("/etc/hostname")).status, 403);
  // Refusals carry Access-Control-Allow-Origin, so the page sees their status.
  assert.equal((await fetchLocal(`${folder}/../e2e-local-file/large.dat`)).status, 403);
  assert.equal((await fetchLocal("e2e-local-file/large.dat")).status, 403);
  assert.equal((await fetchLocal(join(folder, "missing.dat"))).status, 500);
});

test("a large video plays and still plays 10 s after a seek to its middle", async () => {
  const result = await app.session.executeAsync(
    `const element = document.createElement("video");
     element.muted = true;
     document.body.appendChild(element);
     const once = (name) => new Promise((resolve, reject) => {
       element.addEventListener(name, resolve, { once: true });
       element.addEventListener("error", () => reject(new Error("media error " + element.error?.code)), { once: true });
     });
     const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
     element.src = window.__WEBSHELL_INTERNALS__.convertFileSrc(args[0], "asset");
     await once("loadedmetadata");
     const duration = element.duration;
     await element.play();
     await sleep(2000);
     const beforeSeek = element.currentTime;
     const middle = duration / 2;
     element.currentTime = middle;
     await once("seeked");
     await sleep(10000);
     const afterSeek = element.currentTime;
     const state = { duration, beforeSeek, middle, afterSeek, paused: element.paused, error: element.error?.code ?? null };
     element.remove();
     return state;`,
    [video],
  );
  assert.ok(Math.abs(result.duration - 120) < 1, `duration ${result.duration}`);
  assert.ok(result.beforeSeek > 1, `played ${result.beforeSeek} s before the seek`);
  assert.equal(result.error, null);
  assert.equal(result.paused, false);
  assert.ok(result.afterSeek > result.middle + 8, `at ${result.afterSeek} s, 10 s after seeking to ${result.middle} s`);
});

// The main videos need only the resource directory: a missing HOME must not stop the program.
test("with HOME unset the program starts and serves the files of its resource directory", async () => {
  const { HOME, ...env } = process.env;
  assert.ok(HOME, "the test itself runs with a HOME");
  const homeless = await openApp({ env });
  try {
    const head = await fetchLocal(video, { Range: "bytes=0-1445" }, homeless.session);
    assert.deepEqual({ status: head.status, size: head.size }, { status: 206, size: 1446 });
  } finally {
    await homeless.close();
  }
});
