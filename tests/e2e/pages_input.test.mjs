// Keys and the mouse in the real program: the reload keys are taken by the shell before the
// web view sees them, and a right-click opens no menu on any page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp, sleep } from "./lib/app.mjs";
import {
  clickButton,
  openSelection,
  screenPoint,
  showTop,
  strings,
  visibleWindows,
  waitForShownPage,
  xdotool,
} from "./lib/pages.mjs";

let app;
let session;
before(async () => {
  app = await openApp();
  session = app.session;
  // Keys sent before the page has the focus can be lost.
  await session.waitFor("return document.hasFocus();");
  await waitForShownPage(session, "/");
});
after(async () => {
  await app?.close();
});

const invoke = (cmd, args) =>
  session.executeAsync(
    `try { return { ok: true, value: await window.__WEBSHELL_INTERNALS__.invoke(args[0], args[1]) }; }
     catch (error) { return { ok: false, value: error }; }`,
    [cmd, args],
  );

// The keys that reached the page, and whether the document is still the first one loaded.
async function watchPage() {
  await session.execute(`
    window.__loadMarker = "first load";
    window.__keys = [];
    if (!window.__keyListener) {
      window.__keyListener = (e) => window.__keys.push((e.ctrlKey ? "ctrl+" : "") + e.key.toLowerCase());
      addEventListener("keydown", window.__keyListener, true);
    }`);
}
const pageSeen = () =>
  session.execute(`return {
    marker: window.__loadMarker ?? null,
    navigations: performance.getEntriesByType("navigation").map((entry) => entry.type),
    keys: window.__keys ?? [],
  };`);

const THIRD_REGISTRATION_REFUSED = "CONSOLE JS ERROR Unhandled Promise Rejection: HotKey already registerd: Control+R";

test("start-up registers F5 and Ctrl+R; the third registration's refusal shows only in the console", async () => {
  for (let tries = 0; tries < 100 && !app.consoleMessages().length; tries++) await sleep(100);
  assert.deepEqual(app.consoleMessages(), [THIRD_REGISTRATION_REFUSED]);
  for (const shortcut of ["F5", "Ctrl+R", "CmdOrCtrl+R"]) {
    assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut }), { ok: true, value: true }, shortcut);
  }
  assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut: "F6" }), { ok: true, value: false });
  // What the page's third registration met at start-up.
  const again = await session.executeAsync(
    `const internals = window.__WEBSHELL_INTERNALS__;
     const handler = "__CHANNEL__:" + internals.transformCallback(() => {});
     try { await internals.invoke("plugin:global-shortcut|register", { shortcuts: ["CmdOrCtrl+R"], handler }); return "resolved"; }
     catch (error) { return error; }`,
  );
  assert.equal(again, "HotKey already registerd: Control+R");
});

// Each lock key is toggled on before its round and off after it, so the grabs must cover
// the Lock and NumLock variants too.
for (const lock of [null, "Caps_Lock", "Num_Lock"]) {
  test(`F5 and Ctrl+R${lock ? ` with ${lock} on` : ""} neither reload the page nor reach it; other keys do`, async () => {
    await showTop(session);
    await clickButton(session, "English");
    await session.waitFor("return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Start');");
    await watchPage();
    if (lock) xdotool("key", lock);
    try {
      // F6 and a plain r are not taken: they reach the page and show that it listens.
      for (const key of ["F5", "ctrl+r", "F6", "r"]) xdotool("key", key);
      await session.waitFor("return window.__keys.includes('r');");
    } finally {
      if (lock) xdotool("key", lock);
    }
    await sleep(500);
    const seen = await pageSeen();
    assert.equal(seen.marker, "first load", "the document was not loaded again");
    assert.deepEqual(seen.navigations, ["navigate"]);
    // The modifier and lock keys themselves are not taken and reach the page.
    const untaken = new Set(["ctrl+control", "capslock", "numlock"]);
    assert.deepEqual(
      seen.keys.filter((key) => !untaken.has(key)),
      ["f6", "r"],
      "only the keys that are not taken reach the page",
    );
    // Still the English start page, which a reload would have reset to Japanese.
    assert.equal(await session.execute("return document.querySelector('h2').textContent;"), strings("top", "en")[5]);
  });
}

// A right-click through the X server at the centre of an element: whether the page saw the
// context-menu event cancelled, and whether a menu window appeared.
async function rightClick(selector) {
  await session.execute(`window.__contextMenus = [];
    if (!window.__menuListener) {
      window.__menuListener = (e) => window.__contextMenus.push(e.defaultPrevented);
      addEventListener("contextmenu", window.__menuListener);
    }`);
  const windows = visibleWindows().length;
  const [x, y] = await screenPoint(session, selector);
  xdotool("mousemove", String(x), String(y), "click", "3");
  await session.waitFor("return window.__contextMenus.length > 0;");
  await sleep(500);
  return { cancelled: await session.execute("return window.__contextMenus;"), newWindows: visibleWindows().length - windows };
}

test("a right-click opens no menu on the start, selection and main video pages", async () => {
  await showTop(session);
  const seen = { "/ title": await rightClick("h1"), "/ start button": await rightClick("button") };
  await openSelection(session, "en");
  seen["/selectvideo tile"] = await rightClick("#root img");
  await session.execute("document.querySelectorAll('#root img')[1].click();");
  await waitForShownPage(session, "/mainvideoplayer");
  await session.waitFor("return document.querySelector('video')?.readyState >= 1;");
  seen["/mainvideoplayer video"] = await rightClick("video");
  for (const [place, { cancelled, newWindows }] of Object.entries(seen)) {
    assert.deepEqual({ cancelled, newWindows }, { cancelled: [true], newWindows: 0 }, place);
  }
});

test("a right-click that the page does not cancel would open a menu window", async () => {
  // Stops the event before the page's handler sees it: the detection above must notice this.
  await session.execute(`addEventListener("contextmenu", (e) => e.stopPropagation(), { capture: true, once: true });`);
  const windows = visibleWindows().length;
  const [x, y] = await screenPoint(session, "video");
  xdotool("mousemove", String(x), String(y), "click", "3");
  try {
    for (let tries = 0; tries < 50 && visibleWindows().length === windows; tries++) await sleep(100);
    assert.ok(visibleWindows().length > windows, "a menu window appeared");
  } finally {
    xdotool("key", "Escape");
  }
});

test("the page logged nothing else while keys and clicks were sent", () => {
  assert.deepEqual(app.consoleMessages(), [THIRD_REGISTRATION_REFUSED]);
});
