// Native menus in the real program: a menu bar above the web view, pop-ups, activations
// reaching the page's channel, and the commands' errors through the real bridge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { openApp, screenshotDir, sleep } from "./lib/app.mjs";
import { visibleWindows, waitForShownPage, xdotool } from "./lib/pages.mjs";

let app;
let session;
let windowId;
before(async () => {
  app = await openApp();
  session = app.session;
  await session.waitFor("return document.hasFocus();");
  await waitForShownPage(session, "/");
  windowId = xdotool("search", "--onlyvisible", "--name", "^App-Sample$").split("\n")[0];
  windowsBeforeMenus = visibleWindows();
  // The page's channel for menu activations: the ids it hears of, in order.
  await session.execute(`
    window.__activations = [];
    window.__menuChannel = "__CHANNEL__:" + window.__WEBSHELL_INTERNALS__.transformCallback(
      (payload) => window.__activations.push(payload.message));`);
});
after(async () => {
  await app?.close();
});

// Calls a command; an argument given as "$channel" becomes the page's activation channel.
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

async function waitForActivations(count) {
  await session.waitFor(`return window.__activations.length >= ${count};`, { timeoutMs: 10000 });
  return session.execute("return window.__activations;");
}

async function until(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The program's menus open in X windows of their own: visible windows on the screen that were
// not there before any menu opened (GTK also maps small input-only helpers off the screen; those
// are left out).
let windowsBeforeMenus;
function menuWindows() {
  return visibleWindows().filter((id) => {
    if (windowsBeforeMenus.includes(id)) return false;
    const where = geometry(id);
    return where.x >= 0 && where.y >= 0 && where.width > 20;
  });
}
const waitForMenuWindow = () => until(() => menuWindows()[0], "a menu window");
const waitForMenuWindowsGone = () => until(() => menuWindows().length === 0, "the menu windows to close");

// Where a window is on the screen and its size.
function geometry(id) {
  const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read("Absolute upper-left X"), y: read("Absolute upper-left Y"), width: read("Width"), height: read("Height") };
}

function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  execFileSync("import", ["-window", "root", path]);
  return path;
}

// The colours of the screen's pixels inside a rectangle, "#RRGGBB" each, row by row.
function screenColours({ x, y, width, height }) {
  const text = execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "-depth", "8", "txt:-"], {
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
  return text
    .split("\n")
    .map((line) => /#[0-9A-F]{6}/i.exec(line)?.[0].toUpperCase())
    .filter(Boolean);
}

const pixel = (x, y) => screenColours({ x, y, width: 1, height: 1 })[0];

// The colour the page paints at a point of its own, "#RRGGBB": the background of the topmost
// element there that has an opaque one. (Read from the page, not the screen, which may still show
// a frame of the page's fade-in.)
const pageColour = (x, y) =>
  session.execute(
    `for (const element of document.elementsFromPoint(arguments[0], arguments[1])) {
       const [r, g, b, a = 1] = getComputedStyle(element).backgroundColor.match(/[\\d.]+/g).map(Number);
       if (a === 1) return "#" + [r, g, b].map((n) => n.toString(16).padStart(2, "0")).join("").toUpperCase();
     }
     return "#FFFFFF";`,
    [x, y],
  );

const innerHeight = () => session.execute("return window.innerHeight;");

let bar;
let file;
let barHeight;
test("a menu bar goes above the web view, which shrinks by the bar's height", async () => {
  const client = geometry(windowId);
  const pageHeight = await innerHeight();
  assert.equal(pageHeight, client.height, "without a bar the web view fills the window");
  const pageTopLeft = await pageColour(5, 0);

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

  await session.waitFor(`return window.innerHeight < ${pageHeight};`);
  barHeight = client.height - (await innerHeight());
  assert.deepEqual(geometry(windowId), client, "the window keeps its place and size");
  assert.ok(barHeight >= 15 && barHeight <= 60, `a menu bar's height, got ${barHeight}`);
  // On the screen the page now begins right below the bar: its top row is where the bar ends.
  await until(() => pixel(client.x + 5, client.y + barHeight) === pageTopLeft, "the page drawn below the bar");
  assert.notEqual(pixel(client.x + 5, client.y + barHeight - 1), pageTopLeft, "the bar's last row is the bar's");
  const layout = await session.execute(
    "return { height: document.documentElement.clientHeight, scroll: document.documentElement.scrollHeight };",
  );
  assert.equal(layout.height, pageHeight - barHeight, "the page lays itself out in the smaller web view");
  assert.ok(layout.scroll <= layout.height, `nothing overflows: ${JSON.stringify(layout)}`);
  screenshot("menu-bar");

  const items = await ok("items", { rid: bar.rid });
  assert.deepEqual(items.map((item) => item.kind), ["Submenu", "Submenu"]);
  file = items[0];
  assert.equal(await ok("text", { rid: file.rid }), "File");
});

test("choosing an item on the bar, and its accelerator, send its id to the page's channel", async () => {
  const client = geometry(windowId);
  xdotool("mousemove", String(client.x + 15), String(client.y + Math.floor(barHeight / 2)), "click", "1");
  await waitForMenuWindow();
  screenshot("menu-bar-open");
  xdotool("key", "Down", "Return");
  assert.deepEqual(await waitForActivations(1), ["open"]);
  await waitForMenuWindowsGone();

  await session.waitFor("return document.hasFocus();");
  xdotool("key", "ctrl+o");
  assert.deepEqual(await waitForActivations(2), ["open", "open"]);
});

test("a pop-up opens at a place in the page or at the pointer, and toggles a check item", async () => {
  const client = geometry(windowId);
  const autoplay = await ok("get", { rid: bar.rid, id: "autoplay" });
  assert.equal(autoplay.kind, "Check");
  assert.equal(await ok("is_checked", { rid: autoplay.rid }), false);

  assert.equal(await ok("popup", { rid: file.rid, at: { x: 200, y: 150 } }), null);
  const placed = geometry(await waitForMenuWindow());
  assert.deepEqual([placed.x, placed.y], [client.x + 200, client.y + barHeight + 150], "page coordinates");
  screenshot("menu-popup");
  xdotool("key", "Down", "Down", "Return");
  assert.deepEqual(await waitForActivations(3), ["open", "open", "autoplay"]);
  assert.equal(await ok("is_checked", { rid: autoplay.rid }), true);
  await waitForMenuWindowsGone();

  xdotool("mousemove", String(client.x + 640), String(client.y + 400));
  assert.equal(await ok("popup", { rid: file.rid }), null);
  const atPointer = geometry(await waitForMenuWindow());
  assert.deepEqual([atPointer.x, atPointer.y], [client.x + 640, client.y + 400], "at the pointer");
  xdotool("key", "Escape");
  await waitForMenuWindowsGone();
  assert.equal((await session.execute("return window.__activations;")).length, 3, "closing chose nothing");
});

test("an icon item shows an image the page made, and keeps it after the page closes the image's id", async () => {
  const red = await session.executeAsync(
    `const pixels = new Uint8Array(32 * 32 * 4);
     for (let i = 0; i < pixels.length; i += 4) pixels.set([255, 0, 0, 255], i);
     return await window.__WEBSHELL_INTERNALS__.invoke("plugin:image|new", { rgba: pixels, width: 32, height: 32 });`,
  );
  const popup = await ok("new", { kind: "Menu", options: { items: [{ kind: "Icon", id: "red", text: "Red", icon: red }] } });
  assert.deepEqual(await invoke("plugin:resources|close", { rid: red }), { ok: true, value: null });

  assert.equal(await ok("popup", { rid: popup.rid, at: { x: 300, y: 200 } }), null);
  const placed = geometry(await waitForMenuWindow());
  screenshot("menu-icon");
  // Drawn at menu-icon size: 16 by 16 pixels, at the screen's scale of 1.
  await until(
    () => screenColours(placed).filter((colour) => colour === "#FF0000").length === 16 * 16,
    "the red icon in the pop-up",
  );
  xdotool("key", "Escape");
  await waitForMenuWindowsGone();
  assert.deepEqual(await invoke("plugin:resources|close", { rid: popup.rid }), { ok: true, value: null });
});

test("bad calls answer clear errors", async () => {
  const open = await ok("get", { rid: bar.rid, id: "open" });
  const cases = [
    ["new", { kind: "Menu", options: { items: [open.rid] } }, `menu item ${open.rid} is already in submenu ${file.rid}; remove it from there first`],
    ["append", { rid: file.rid, items: file.rid }, `submenu ${file.rid} cannot go inside itself`],
    ["is_checked", { rid: open.rid }, `menu item ${open.rid} is not a check menu item`],
    ["remove_at", { rid: bar.rid, position: 2 }, `position 2 is out of range: menu ${bar.rid} has 2 items`],
    ["set_accelerator", { rid: open.rid, accelerator: "Ctrl+" }, "invalid args `accelerator` for command `set_accelerator`: invalid shortcut `Ctrl+`: it has an empty part (the plus key is written `Plus`)"],
    ["items", { rid: 9999 }, "resource id 9999 is unknown or already closed"],
  ];
  for (const command of ["set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"]) {
    cases.push([command, { rid: bar.rid }, `${command} is not supported on this platform: it exists only on macOS`]);
  }
  for (const [command, args, error] of cases) {
    assert.deepEqual(await menu(command, args), { ok: false, value: error }, command);
  }
});

test("closing the bar's menu takes the bar away and closes what it held", async () => {
  const client = geometry(windowId);
  assert.deepEqual(await invoke("plugin:resources|close", { rid: bar.rid }), { ok: true, value: null });
  await session.waitFor(`return window.innerHeight === ${client.height};`);
  for (const rid of [bar.rid, file.rid]) {
    assert.deepEqual(await menu("items", { rid }), { ok: false, value: `resource id ${rid} is unknown or already closed` });
  }
  assert.deepEqual(await invoke("plugin:resources|close", { rid: bar.rid }), {
    ok: false,
    value: `resource id ${bar.rid} is unknown or already closed`,
  });
});

test("the default menu's Close Window closes the window, bar and all, without a GTK complaint", async () => {
  const menuBar = await ok("create_default", {});
  const submenus = await ok("items", { rid: menuBar.rid });
  const texts = [];
  for (const submenu of submenus) texts.push(await ok("text", { rid: submenu.rid }));
  assert.deepEqual(texts, ["File", "Edit", "View", "Window"]);
  const close = (await ok("items", { rid: submenus[0].rid }))[0];
  assert.equal(close.kind, "Predefined");
  assert.equal(await ok("text", { rid: close.rid }), "Close Window");
  assert.equal(await ok("set_as_window_menu", { rid: menuBar.rid }), null);

  await session.waitFor("return document.hasFocus();");
  xdotool("key", "ctrl+w");
  await until(() => !visibleWindows().includes(windowId), "the window to close");
  assert.doesNotMatch(app.programOutput(), /Gtk-CRITICAL|GLib-CRITICAL|GLib-GObject-CRITICAL|Gtk-WARNING/);
});
