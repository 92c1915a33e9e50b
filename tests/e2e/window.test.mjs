// The window under a window manager: maximized on a screen larger than its normal size, no
// resize action, the minimum size hint, and closing it ends the process with exit code 0.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, test } from "node:test";
import { runLauncher, sleep } from "./lib/app.mjs";

const x = (command, ...args) => execFileSync(command, args, { encoding: "utf8" });

let windowManager;
before(async () => {
  windowManager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  await sleep(1000);
});
after(() => windowManager?.kill());

async function waitForWindow(title, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const ids = x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`).trim().split("\n");
      if (ids[0]) return ids[0];
    } catch {
      // not mapped yet
    }
    await sleep(200);
  }
  throw new Error(`no window titled ${title}`);
}

function geometry(id) {
  const info = x("xwininfo", "-id", id);
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { width: read("Width"), height: read("Height") };
}

test("opens maximized without a resize action, keeps its minimum size, and closing it exits with 0", async () => {
  let observed;
  let failure;
  const exit = runLauncher([], {
    onStart: (child) => observe(child).catch((error) => {
      // Without a window to close the program would run on: end it and report why.
      failure = error;
      child.kill("SIGKILL");
    }),
  });
  async function observe(child) {
      const id = await waitForWindow("App-Sample");
      // The window manager maximizes the window shortly after it is mapped.
      let size = geometry(id);
      for (let tries = 0; tries < 50 && size.width <= 1920; tries++) {
        await sleep(200);
        size = geometry(id);
      }
      observed = {
        geometry: size,
        hints: x("xprop", "-id", id, "WM_NORMAL_HINTS"),
        actions: x("xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS"),
      };
      x("xdotool", "windowactivate", "--sync", id);
      x("xdotool", "key", "--clearmodifiers", "alt+F4");
      // A window that does not close would keep the test waiting: give it 30 s.
      setTimeout(() => child.kill("SIGKILL"), 30000).unref();
  }
  const { code, signal, stderr } = await exit;
  assert.equal(failure, undefined, String(failure));
  assert.ok(observed, "the window was observed before it closed");
  assert.ok(observed.geometry.width > 1920 && observed.geometry.height > 1080,
    `fills the 2560x1440 screen, got ${JSON.stringify(observed.geometry)}`);
  assert.match(observed.hints, /minimum size: 1280 by 720/);
  assert.doesNotMatch(observed.actions, /_NET_WM_ACTION_RESIZE/);
  assert.match(observed.actions, /_NET_WM_ACTION_CLOSE/);
  assert.equal(code, 0, `signal ${signal}; ${stderr}`);
});
