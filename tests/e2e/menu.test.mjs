// Native menus in the real program: a menu bar above the web view, a pop-up, activations
// reaching the page's channel, and the commands' errors through the real bridge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { openApp, screenshotDir, sleep } from "./lib/app.mjs";
import { waitForShownPage, xdotool } from "./lib/pages.mjs";

let app;
let session;
let windowId;
before(async () => {
  app = await openApp();
  session = app.session;
  await session.waitFor("return document.hasFocus();");
  await waitForShownPage(session, "/");
  windowId = xdotool("search", "--onlyvisible", "--name", "^App-Sample$").split("\n")[0];
  // The page's channel for menu activations: the ids it hears of, in order.
  await session.execute(`
    window.__activations = [];
    window.__menuChannel = "__CHANNEL__:" + window.__WEBSHELL_INTERNALS__.transformCallback(
      (payload) => window.__activations.push(payload.message));`);
});
after(async () => {
  await app?.close();
});

const invoke = (cmd, args) =>
  session.executeAsync(
    `const [command, named] = args;
     for (const key of Object.keys(named)) if (named[key] === "$channel") named[key] = window.__menuChannel;
     try { return { ok: true, value: await window.__WEBSHELL_INTERNALS__.invoke(command, named) }; }
     catch (error) { return { ok: false, value: error }; }`,
    [cmd, args],
  );
const menu = (command, args) => invoke(`plugin:menu|${command}`, args);
async function ok(command, args) {
  const answer = await menu(command, args);
  assert.equal(answer.ok, true, `${command} ${JSON.stringify(args)}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

const activations = () => session.execute("return window.__activations;");
async function waitForActivations(count) {
  await session.waitFor(`return window.__activations.length >= ${count};`, { timeoutMs: 10000 });
  return activations();
}

// The client area of the program's window on the screen.
function clientGeometry() {
  const info = execFileSync("xwininfo", ["-id", windowId], { encoding: "utf8" });
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read("Absolute upper-left X"), y: read("Absolute upper-left Y"), width: read("Width"), height: read("Height") };
}

function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  execFileSync("import", ["-window", "root", path]);
  return path;
}

const innerHeight = () => session.execute("return window.innerHeight;");

let bar;
let file;
test("a menu bar goes above the web view, which shrinks by the bar's height", async () => {
  const before = { page: await innerHeight(), client: clientGeometry() };
  screenshot("menu-before");
  assert.equal(before.page, before.client.height, "without a bar the web view fills the window");

  bar = await ok("new", {
    kind: "Menu",
    handler: "$channel",
    options: {
      items: [
        {
          kind: "Submenu",
          text: "File",
          items: [
            { id: "open", text: "Open", accelerator: "CmdOrCtrl+O" },
            { kind: "Check", id: "autoplay", text: "Autoplay" },
            { kind: "Predefined", item: "Separator" },
            { id: "disabled", text: "Disabled", enabled: false },
          ],
        },
        { kind: "Submenu", text: "Help", items: [{ id: "about", text: "About" }] },
      ],
    },
  });
  assert.equal(bar.kind, "Menu");
  assert.equal(await ok("set_as_window_menu", { rid: bar.rid }), null, "the window had no menu bar before");

  await session.waitFor(`return window.innerHeight < ${before.page};`);
  const after = { page: await innerHeight(), client: clientGeometry() };
  const barHeight = after.client.height - after.page;
  console.log("BAR", barHeight, JSON.stringify(before), JSON.stringify(after));
  assert.deepEqual(after.client, before.client, "the window keeps its size");
  assert.ok(barHeight >= 15 && barHeight <= 60, `a menu bar's height, got ${barHeight}`);
  const layout = await session.execute(
    "return { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight, scroll: document.documentElement.scrollHeight };",
  );
  assert.equal(layout.height, after.page, "the page lays itself out in the smaller web view");
  assert.ok(layout.scroll <= layout.height, `nothing overflows: ${JSON.stringify(layout)}`);
  screenshot("menu-bar");

  const items = await ok("items", { rid: bar.rid });
  assert.deepEqual(items.map((item) => [item.kind, item.id]), [["Submenu", String(items[0].rid)], ["Submenu", String(items[1].rid)]]);
  file = items[0];
  assert.equal(await ok("text", { rid: file.rid }), "File");
});

test("choosing an item on the bar, and its accelerator, send its id to the page's channel", async () => {
  const client = clientGeometry();
  xdotool("mousemove", String(client.x + 20), String(client.y + 10), "click", "1");
  await sleep(500);
  screenshot("menu-bar-open");
  xdotool("key", "Down", "Return");
  assert.deepEqual(await waitForActivations(1), ["open"]);

  xdotool("key", "ctrl+o");
  assert.deepEqual(await waitForActivations(2), ["open", "open"]);
});

test("a pop-up at a position in the page toggles a check item and reports it", async () => {
  const autoplay = await ok("get", { rid: bar.rid, id: "autoplay" });
  assert.equal(autoplay.kind, "Check");
  assert.equal(await ok("is_checked", { rid: autoplay.rid }), false);
  assert.equal(await ok("popup", { rid: file.rid, at: { x: 200, y: 150 } }), null);
  await sleep(500);
  screenshot("menu-popup");
  xdotool("key", "Down", "Down", "Return");
  assert.deepEqual(await waitForActivations(3), ["open", "open", "autoplay"]);
  assert.equal(await ok("is_checked", { rid: autoplay.rid }), true);
});

test("the macOS-only commands say so", async () => {
  for (const command of ["set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"]) {
    assert.deepEqual(await menu(command, { rid: bar.rid }), {
      ok: false,
      value: `${command} is not supported on this platform: it exists only on macOS`,
    });
  }
});

test("closing the bar's menu takes the bar away and its ids are closed", async () => {
  const heightWithBar = await innerHeight();
  assert.equal(await invoke("plugin:resources|close", { rid: bar.rid }).then((a) => a.value), null);
  await session.waitFor(`return window.innerHeight > ${heightWithBar};`);
  assert.equal(await innerHeight(), clientGeometry().height);
  for (const rid of [bar.rid, file.rid]) {
    assert.deepEqual(await menu("items", { rid }), { ok: false, value: `resource id ${rid} is unknown or already closed` });
  }
});
