// The main video player in the real program: each main video's file under the program's folder
// plays and seeks through the local-file URL in the element's own controls. APP_LAUNCHER may be
// a link to the launcher (the packaging test starts an installed one through a link).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { realpathSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { launcher, openApp, saveScreenshot, sleep } from "./lib/app.mjs";
import { files, openSelection, text, waitForShownPage } from "./lib/pages.mjs";

let app;
let session;
before(async () => {
  app = await openApp();
  session = app.session;
});
after(async () => {
  await app?.close();
});

const video = (expression) => session.execute(`const video = document.querySelector("video"); return ${expression};`);

// Mean and standard deviation (0..1) of a region of a PNG.
function regionStatistics(png, { x, y, width, height }) {
  const out = execFileSync("convert", [png, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-colorspace", "Gray",
    "-format", "%[fx:mean] %[fx:standard_deviation]", "info:"], { encoding: "utf8" });
  const [mean, deviation] = out.trim().split(" ").map(Number);
  return { mean, deviation };
}

for (const index of ["10", "20"]) {
  test(`main video "${index}" plays its own file through the local-file URL and seeks to its middle`, async () => {
    const position = text.param.select.findIndex((tile) => tile.index === index);
    await openSelection(session, "en");
    await session.execute("document.querySelectorAll('#root img')[arguments[0]].click();", [position]);
    await waitForShownPage(session, "/mainvideoplayer");
    await session.waitFor("return document.querySelector('video')?.readyState >= 2;");

    const source = new URL(await video("video.src"));
    assert.equal(`${source.protocol}//${source.hostname}`, "http://127.0.0.1");
    // The resource directory is the folder of the executable, found through any link to it.
    const file = join(dirname(realpathSync(launcher)), files[index][0][0].path);
    assert.equal(decodeURIComponent(source.pathname.split("/").at(-1)), file);
    const fileDuration = Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], { encoding: "utf8" }));
    assert.ok(Math.abs((await video("video.duration")) - fileDuration) < 0.5, "the element plays that file");

    assert.deepEqual(
      await video(`({
        controls: video.controls,
        controlsList: video.getAttribute("controlslist"),
        pictureInPictureDisabled: video.hasAttribute("disablepictureinpicture"),
        autoplay: video.autoplay, muted: video.muted, loop: video.loop, poster: video.poster,
      })`),
      { controls: true, controlsList: "nodownload", pictureInPictureDisabled: true, autoplay: false, muted: false, loop: false, poster: "" },
    );
    // Loaded and able to play, yet it does not start by itself.
    await sleep(1000);
    assert.deepEqual(await video("[video.paused, video.currentTime]"), [true, 0]);

    await session.executeAsync(`await document.querySelector("video").play();`);
    await session.waitFor("return document.querySelector('video').currentTime > 0.5;");
    const middle = fileDuration / 2;
    await session.executeAsync(
      `const video = document.querySelector("video");
       const seeked = new Promise((resolve) => video.addEventListener("seeked", resolve, { once: true }));
       video.currentTime = args[0];
       await seeked;`,
      [middle],
    );
    await session.waitFor("return document.querySelector('video').currentTime > arguments[0] + 1;", { args: [middle] });
    const afterSeek = await video("({ paused: video.paused, time: video.currentTime, error: video.error })");
    assert.equal(afterSeek.paused, false);
    assert.equal(afterSeek.error, null);
    assert.ok(afterSeek.time < middle + 30, `plays on from the middle, at ${afterSeek.time}`);

    await video("video.pause()");
    const shot = await saveScreenshot(session, `pages-main-video-${index}`);
    // The upper part of the element, above its controls, shows a frame rather than a blank area.
    const box = await video(`(() => { const r = video.getBoundingClientRect();
      return { x: Math.round(r.left + 3), y: Math.round(r.top + 3), width: Math.round(r.width - 6), height: Math.round(r.height * 0.6) }; })()`);
    const { mean, deviation } = regionStatistics(shot, box);
    assert.ok(mean > 0.05 && deviation > 0.05, `a frame is drawn (mean ${mean}, deviation ${deviation})`);
  });
}
