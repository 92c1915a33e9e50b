// The "window", "webview" and "app" command groups in the real program under openbox, compared
// with what the X server says of the program's window (xwininfo, xprop, xdotool, xrandr).
// Registered for several screens; GDK_SCALE and GTK_THEME, when the registration sets them,
// reach the program through the WebDriver server.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { openApp, screenshotDir, sleep } from "./lib/app.mjs";

const run = (command, ...args) => execFileSync(command, args, { encoding: "utf8" });
const scale = Number(process.env.GDK_SCALE ?? 1);
const expectedTheme = /:dark$/i.test(process.env.GTK_THEME ?? "") ? "dark" : "light";

let windowManager;
let app;
let windowId;

// Waits for `condition` to hold; on a time-out, `describe` tells what there was instead.
async function waitUntil(what, condition, describe = () => "", timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = condition();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}; ${describe()}`);
}

const attempt = (read) => {
  try {
    return read();
  } catch {
    return undefined;
  }
};

before(async () => {
  const config = fileURLToPath(new URL("./openbox-still.xml", import.meta.url));
  windowManager = spawn("openbox", ["--sm-disable", "--config-file", config], { stdio: "ignore" });
  await waitUntil("openbox", () => /window id/.test(run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")));
  app = await openApp();
  windowId = await waitUntil("the program's window", () =>
    attempt(() => run("xdotool", "search", "--onlyvisible", "--name", "^App-Sample$").trim().split("\n")[0]),
  );
  // The window is settled once it is maximized and its frame no longer offers resizing.
  const frame = () => run("xprop", "-id", windowId, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_STATE") + run("xwininfo", "-id", windowId);
  await waitUntil(
    "the frame without resizing",
    () => {
      const actions = run("xprop", "-id", windowId, "_NET_WM_ALLOWED_ACTIONS");
      return /_NET_WM_ACTION_CLOSE/.test(actions) && !/_NET_WM_ACTION_RESIZE/.test(actions);
    },
    frame,
  );
  // The start page has faded in.
  await app.session.waitFor(
    `const page = document.querySelector("#root div[style*='opacity']");
     return !!page && getComputedStyle(page).opacity === "1";`,
  );
});

after(async () => {
  await app?.close();
  windowManager?.kill();
});

const invoke = (cmd, args = {}) =>
  app.session.executeAsync(
    `try { return { ok: true, value: await window.__WEBSHELL_INTERNALS__.invoke(args[0], args[1]) }; }
     catch (error) { return { ok: false, value: error }; }`,
    [cmd, args],
  );

// Several calls in one round trip, answers in order.
const invokeAll = (calls) =>
  app.session.executeAsync(
    `const answers = [];
     for (const [cmd, cmdArgs] of args[0]) {
       try { answers.push({ ok: true, value: await window.__WEBSHELL_INTERNALS__.invoke(cmd, cmdArgs) }); }
       catch (error) { answers.push({ ok: false, value: error }); }
     }
     return answers;`,
    [calls],
  );

const atoms = (text, name) => {
  const match = new RegExp(`${name}\\(ATOM\\) = (.*)`).exec(text);
  return match ? match[1].split(", ").filter(Boolean) : [];
};

// The window as the X server has it, in device pixels.
function x11Window() {
  const info = run("xwininfo", "-id", windowId);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const props = run("xprop", "-id", windowId, "_NET_WM_NAME", "_NET_FRAME_EXTENTS", "_NET_WM_STATE", "_NET_WM_ALLOWED_ACTIONS");
  const root = run("xprop", "-root", "_NET_ACTIVE_WINDOW", "_NET_WORKAREA");
  const [left, right, top, bottom] = /_NET_FRAME_EXTENTS\(CARDINAL\) = (.*)/.exec(props)[1].split(", ").map(Number);
  const client = { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y"), width: number("Width"), height: number("Height") };
  const [areaX, areaY, areaWidth, areaHeight] = /_NET_WORKAREA\(CARDINAL\) = (.*)/.exec(root)[1].split(", ").map(Number);
  return {
    title: /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(props)[1],
    client,
    frame: { x: client.x - left, y: client.y - top, width: client.width + left + right, height: client.height + top + bottom },
    viewable: /Map State: IsViewable/.test(info),
    state: atoms(props, "_NET_WM_STATE"),
    actions: atoms(props, "_NET_WM_ALLOWED_ACTIONS"),
    active: Number(/window id # (0x[0-9a-f]+)/.exec(root)[1]) === Number(windowId),
    workArea: { x: areaX, y: areaY, width: areaWidth, height: areaHeight },
  };
}

// The monitors as RandR lists them: " 0: +*screen 2560/677x1440/381+0+0  screen".
function x11Monitors() {
  return run("xrandr", "--listmonitors")
    .split("\n")
    .map((line) => /^\s*\d+: \+(\*?)(\S+) (\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/.exec(line))
    .filter(Boolean)
    .map(([, primary, name, width, height, x, y]) => ({
      primary: primary === "*",
      name,
      area: { x: Number(x), y: Number(y), width: Number(width), height: Number(height) },
    }));
}

const position = (rect) => ({ x: rect.x, y: rect.y });
const size = (rect) => ({ width: rect.width, height: rect.height });
const intersection = (a, b) => {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  return { x, y, width: Math.min(a.x + a.width, b.x + b.width) - x, height: Math.min(a.y + a.height, b.y + b.height) - y };
};
const covers = (outer, inner) =>
  outer.x <= inner.x && outer.y <= inner.y &&
  outer.x + outer.width >= inner.x + inner.width && outer.y + outer.height >= inner.y + inner.height;

// The window's commands and the X server's view taken around them; the view must be the same
// before and after for the answers to be compared with it. While the window manager is still
// moving the window, the two differ and the pair is taken again.
const windowCalls = [
  ["plugin:window|title"], ["plugin:window|inner_position"], ["plugin:window|inner_size"],
  ["plugin:window|outer_position"], ["plugin:window|outer_size"], ["plugin:window|scale_factor"],
  ["plugin:window|is_maximized"], ["plugin:window|is_minimized"], ["plugin:window|is_fullscreen"],
  ["plugin:window|is_focused"], ["plugin:window|is_visible"], ["plugin:window|is_decorated"],
  ["plugin:window|is_resizable"], ["plugin:window|is_maximizable"], ["plugin:window|is_minimizable"],
  ["plugin:window|is_closable"], ["plugin:window|is_enabled"],
];
const names = windowCalls.map(([cmd]) => cmd.split("|")[1]);

async function windowAnswersWithView() {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    const before = x11Window();
    const answers = await invokeAll(windowCalls);
    const afterwards = x11Window();
    if (JSON.stringify(before) === JSON.stringify(afterwards)) {
      for (const [index, answer] of answers.entries()) assert.equal(answer.ok, true, `${names[index]}: ${answer.value}`);
      return { view: before, answers: Object.fromEntries(answers.map((answer, index) => [names[index], answer.value])) };
    }
  }
  throw new Error("the window did not hold still for the length of the calls within 30 s");
}

// What the window's answers must be for the X server's view.
function expectedAnswers(view) {
  const has = (list, atom) => list.includes(atom);
  const resizable = has(view.actions, "_NET_WM_ACTION_RESIZE");
  return {
    title: view.title,
    inner_position: position(view.client),
    inner_size: size(view.client),
    outer_position: position(view.frame),
    outer_size: size(view.frame),
    scale_factor: scale,
    is_maximized:
      (has(view.state, "_NET_WM_STATE_MAXIMIZED_HORZ") && has(view.state, "_NET_WM_STATE_MAXIMIZED_VERT")) ||
      (!resizable && !has(view.state, "_NET_WM_STATE_FULLSCREEN") && covers(view.frame, view.workArea)),
    is_minimized: has(view.state, "_NET_WM_STATE_HIDDEN"),
    is_fullscreen: has(view.state, "_NET_WM_STATE_FULLSCREEN"),
    is_focused: view.active,
    is_visible: true,
    is_decorated: view.frame.width > view.client.width,
    // The configuration makes the window not resizable, which takes maximizing with it.
    is_resizable: false,
    is_maximizable: false,
    is_minimizable: has(view.actions, "_NET_WM_ACTION_MINIMIZE"),
    is_closable: has(view.actions, "_NET_WM_ACTION_CLOSE"),
    is_enabled: true,
  };
}

test("app: the package's name and version, and the shell's version", async () => {
  const [name, version, shellVersion] = await invokeAll([["plugin:app|name"], ["plugin:app|version"], ["plugin:app|shell_version"]]);
  assert.deepEqual(name, { ok: true, value: "QuillorentV1-Sample" });
  assert.deepEqual(version, { ok: true, value: "1.0.0" });
  assert.equal(shellVersion.ok, true);
  assert.match(shellVersion.value, /^\d+\.\d+\.\d+$/);
});

test("window: title, positions, sizes, scale and state flags are what the X server has", async (t) => {
  const { view, answers } = await windowAnswersWithView();
  t.diagnostic(`X server: ${JSON.stringify(view)}`);
  t.diagnostic(`commands: ${JSON.stringify(answers)}`);
  assert.deepEqual(answers, expectedAnswers(view));
  assert.equal(view.title, "App-Sample");
  assert.ok(answers.inner_size.width > 0 && answers.outer_size.width > answers.inner_size.width, JSON.stringify(answers));
  // The page's own measure of the client area agrees: CSS pixels times the scale factor.
  const page = await app.session.execute("return [window.innerWidth, window.innerHeight, window.devicePixelRatio];");
  assert.deepEqual(page, [answers.inner_size.width / scale, answers.inner_size.height / scale, scale]);
  mkdirSync(screenshotDir, { recursive: true });
  const screen = run("xdpyinfo").match(/dimensions:\s+(\d+x\d+)/)[1];
  run("import", "-window", "root", join(screenshotDir, `window-commands-${screen}.png`));
});

// xdotool's --sync returns once the window is unmapped or active; the window manager may set
// its state a moment later.
const windowState = () => atoms(run("xprop", "-id", windowId, "_NET_WM_STATE"), "_NET_WM_STATE");

test("window: minimized and restored by the window manager, the flags follow", async () => {
  run("xdotool", "windowminimize", "--sync", windowId);
  await waitUntil("the minimized state", () => windowState().includes("_NET_WM_STATE_HIDDEN"), windowState);
  const minimized = await windowAnswersWithView();
  assert.deepEqual(minimized.answers, expectedAnswers(minimized.view));
  assert.equal(minimized.answers.is_minimized, true);
  assert.equal(minimized.answers.is_visible, true, "a minimized window is still shown");

  run("xdotool", "windowactivate", "--sync", windowId);
  await waitUntil("the restored state", () => !windowState().includes("_NET_WM_STATE_HIDDEN"), windowState);
  const restored = await windowAnswersWithView();
  assert.deepEqual(restored.answers, expectedAnswers(restored.view));
  assert.equal(restored.answers.is_minimized, false);
  assert.equal(restored.answers.is_focused, true);
});

test("window: internal_toggle_maximize leaves a window that cannot be resized as it is", async () => {
  const before = await windowAnswersWithView();
  assert.deepEqual(await invoke("plugin:window|internal_toggle_maximize"), { ok: true, value: null });
  // Whatever the window manager was asked, it has handled it once it has handled a later request.
  run("xdotool", "windowactivate", "--sync", windowId);
  const afterwards = await windowAnswersWithView();
  assert.deepEqual(afterwards.view.frame, before.view.frame);
  assert.deepEqual(afterwards.view.state, before.view.state);
  assert.deepEqual(afterwards.answers, before.answers);
});

test("window: monitors are RandR's, with the work area, and found from points and from the window", async (t) => {
  const monitors = x11Monitors();
  assert.ok(monitors.length > 0);
  const { workArea, frame } = x11Window();
  const expected = monitors.map((monitor) => ({
    name: monitor.name,
    position: position(monitor.area),
    size: size(monitor.area),
    workArea: { position: position(intersection(monitor.area, workArea)), size: size(intersection(monitor.area, workArea)) },
    scaleFactor: scale,
  }));
  const primary = monitors.findIndex((monitor) => monitor.primary);
  const [first] = monitors;
  const inside = { x: first.area.x + first.area.width / 2 + 0.5, y: first.area.y + first.area.height - 1 };
  const outside = { x: first.area.x + first.area.width, y: first.area.y + first.area.height };
  const [available, primaryMonitor, current, fromInside, fromOutside, fromNegative] = await invokeAll([
    ["plugin:window|available_monitors"],
    ["plugin:window|primary_monitor"],
    ["plugin:window|current_monitor"],
    ["plugin:window|monitor_from_point", inside],
    ["plugin:window|monitor_from_point", outside],
    ["plugin:window|monitor_from_point", { x: -1, y: -1 }],
  ]);
  t.diagnostic(`monitors: ${JSON.stringify(available.value)}`);
  assert.deepEqual(available, { ok: true, value: expected });
  // Without a primary output the first monitor stands in for it.
  assert.deepEqual(primaryMonitor, { ok: true, value: expected[primary === -1 ? 0 : primary] });
  const overlap = (area) => {
    const common = intersection(area, frame);
    return Math.max(common.width, 0) * Math.max(common.height, 0);
  };
  const largest = monitors.reduce((best, monitor, index) => (overlap(monitor.area) > overlap(monitors[best].area) ? index : best), 0);
  assert.deepEqual(current, { ok: true, value: expected[largest] });
  assert.deepEqual(fromInside, { ok: true, value: expected[0] });
  assert.deepEqual(fromOutside, { ok: true, value: null });
  assert.deepEqual(fromNegative, { ok: true, value: null });
});

test("window: the cursor position is the pointer's, and the theme GTK's", async () => {
  const targets = [{ x: 7 * scale, y: 11 * scale }, { x: 1200, y: 700 }];
  for (const target of targets) {
    run("xdotool", "mousemove", "--sync", String(target.x), String(target.y));
    const location = /x:(\d+) y:(\d+)/.exec(run("xdotool", "getmouselocation"));
    const pointer = { x: Number(location[1]), y: Number(location[2]) };
    assert.deepEqual(pointer, target);
    assert.deepEqual(await invoke("plugin:window|cursor_position"), { ok: true, value: pointer });
  }
  assert.deepEqual(await invoke("plugin:window|theme"), { ok: true, value: expectedTheme });
});

test("window: get_all_windows lists the one window; a label names a window, an unknown one is an error", async () => {
  const answers = await invokeAll([
    ["plugin:window|get_all_windows"],
    ["plugin:window|title", { label: "main" }],
    ["plugin:window|inner_size", { label: "settings" }],
    ["plugin:window|is_focused", { label: 5 }],
    ["plugin:window|monitor_from_point", { x: 1 }],
    ["plugin:window|monitor_from_point", { x: "1", y: 1 }],
  ]);
  assert.deepEqual(answers, [
    { ok: true, value: ["main"] },
    { ok: true, value: "App-Sample" },
    { ok: false, value: "window `settings` not found" },
    { ok: false, value: "invalid args `label` for command `is_focused`: invalid type: integer `5`, expected a string" },
    { ok: false, value: "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y" },
    { ok: false, value: 'invalid args `x` for command `monitor_from_point`: invalid type: string "1", expected f64' },
  ]);
});

test("webview: the one web view fills its window; developer tools are off", async () => {
  const { answers } = await windowAnswersWithView();
  const page = await app.session.execute("return { width: window.innerWidth * window.devicePixelRatio, height: window.innerHeight * window.devicePixelRatio };");
  const results = await invokeAll([
    ["plugin:webview|get_all_webviews"],
    ["plugin:webview|webview_position"],
    ["plugin:webview|webview_size"],
    ["plugin:webview|webview_size", { label: "main" }],
    ["plugin:webview|webview_position", { label: "other" }],
    ["plugin:webview|internal_toggle_devtools"],
  ]);
  assert.deepEqual(results, [
    { ok: true, value: [{ label: "main", windowLabel: "main" }] },
    { ok: true, value: { x: 0, y: 0 } },
    { ok: true, value: page },
    { ok: true, value: page },
    { ok: false, value: "webview `other` not found" },
    {
      ok: false,
      value: "developer tools are not enabled for webview `main`: the configuration of window `main` does not turn on `devtools`",
    },
  ]);
  if (scale === 1) assert.deepEqual(page, answers.inner_size);
  // No inspector opened: the window manager still manages the one window.
  const clients = /window id # (.*)/.exec(run("xprop", "-root", "_NET_CLIENT_LIST"))[1].split(", ").map(Number);
  assert.deepEqual(clients, [Number(windowId)]);
});
