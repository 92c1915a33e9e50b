// The window, its page from the embedded assets and the command bridge, in the real program.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { execFileSync } from "node:child_process";
import { invokeCommand, openApp, postBridgeMessage, saveScreenshot } from "./lib/app.mjs";

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

const invoke = (cmd, args) => invokeCommand(app.session, cmd, args);
const post = (message) => postBridgeMessage(app.session, message);

test("the window is titled App-Sample and shows the page of the in-process origin", async () => {
  const windows = execFileSync("xdotool", ["search", "--name", "^App-Sample$"], { encoding: "utf8" }).trim();
  assert.notEqual(windows, "", "a window titled App-Sample exists");
  const url = await app.session.url();
  assert.equal(url, "app://localhost/");
  // The start page has faded in and drawn its Start button.
  await app.session.waitFor(
    `const page = document.querySelector("#root div[style*='opacity']");
     return !!page && getComputedStyle(page).opacity === "1" && document.body.innerText.includes("開始");`,
  );
  const shot = await saveScreenshot(app.session, "spine-first-page");
  assert.ok(shot.endsWith(".png"));
});

test("greet answers through the bridge and unknown commands are rejected", async () => {
  assert.deepEqual(await invoke("greet", { name: "Ada" }), {
    ok: true,
    value: "Hello, Ada! You've been greeted from the native side!",
  });
  assert.deepEqual(await invoke("greet", {}), {
    ok: false,
    value: "invalid args `name` for command `greet`: command greet missing required key name",
  });
  assert.deepEqual(await invoke("nope", {}), { ok: false, value: "Command nope not found" });
});

test("plugin commands pass the capability check or are refused with its text", async () => {
  assert.deepEqual(await invoke("plugin:global-shortcut|unregister_all", {}), {
    ok: false,
    value: "Command plugin:global-shortcut|unregister_all not allowed by ACL",
  });
  assert.deepEqual(await invoke("plugin:tray|new", {}), { ok: false, value: "plugin tray not found" });
});

test("a byte body reaches the command as bytes", async () => {
  const answer = await app.session.executeAsync(
    `try { await window.__WEBSHELL_INTERNALS__.invoke("greet", new Uint8Array([1, 2, 3])); return "resolved"; }
     catch (error) { return error; }`,
  );
  assert.equal(
    answer,
    "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload",
  );
});

test("malformed bridge messages are rejected and the program keeps running", async () => {
  const cases = [
    [{ cmd: "greet", kind: "json", data: "{not json" }, /not valid JSON/],
    [{ cmd: "greet", kind: "xml", data: "<a/>" }, /unknown argument kind/],
    [{ cmd: "greet", kind: "json", data: "x".repeat(65 * 1024 * 1024) }, /exceed the limit/],
    ["just a string", /expected an object/],
  ];
  for (const [message, expected] of cases) {
    const answer = await post(message);
    assert.equal(answer.ok, false, JSON.stringify(message).slice(0, 80));
    assert.match(answer.value, expected);
  }
  // A fetch from a channel with no message, through the script interface: the only sender of
  // channel fetches that the shell answers.
  const fetched = await invoke("plugin:__channel__|fetch", { channel: 999, index: 0 });
  assert.equal(fetched.ok, false);
  assert.match(fetched.value, /no message 0 on channel 999/);
  assert.equal((await invoke("greet", { name: "still here" })).ok, true);
});
