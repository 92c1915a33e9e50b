// Command arguments a page can send that once crashed the program or were refused: deeply
// nested values and strings with lone UTF-16 surrogates.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp } from "./lib/app.mjs";

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

// Calls `cmd` with arguments written as page script, so that strings with lone surrogates are
// made in the page itself rather than carried through WebDriver's JSON.
const invoke = (cmd, argsSource) =>
  app.session.executeAsync(
    `try { return { ok: true, value: await window.__WEBSHELL_INTERNALS__.invoke(args[0], ${argsSource}) }; }
     catch (error) { return { ok: false, value: error }; }`,
    [cmd],
  );

// Posts {cmd, kind: "json", data} with `key` set to `depth` nested arrays, built in the page as
// text: the page's own JSON.stringify cannot nest that deep. The post bypasses the script
// interface, so a call that got past decoding would be refused as remote.
const postNested = (cmd, key, depth, others = {}) =>
  app.session.executeAsync(
    `const [cmd, key, depth, others] = args;
     const nested = "[".repeat(depth) + "]".repeat(depth);
     const fields = Object.entries(others).map(([name, value]) => JSON.stringify(name) + ":" + JSON.stringify(value));
     const data = "{" + [...fields, JSON.stringify(key) + ":" + nested].join(",") + "}";
     return JSON.parse(await window.webkit.messageHandlers.webshell.postMessage({ cmd, kind: "json", data }));`,
    [cmd, key, depth, others],
  );

const greeting = (name) => `Hello, ${name}! You've been greeted from the native side!`;
const tooDeep = "invalid IPC payload: the arguments are nested more than 512 levels deep";

test("deeply nested arguments are refused and the program keeps answering", async () => {
  const cases = [
    ["greet", "name", 200000, {}],
    ["plugin:path|join", "paths", 100000, {}],
    ["plugin:__channel__|fetch", "channel", 100000, { index: 0 }],
  ];
  for (const [cmd, key, depth, others] of cases) {
    assert.deepEqual(await postNested(cmd, key, depth, others), { ok: false, value: tooDeep }, cmd);
  }
  // At the limit the value reaches the command, which names its type.
  assert.deepEqual(await invoke("greet", `{ name: JSON.parse("[".repeat(511) + "]".repeat(511)) }`), {
    ok: false,
    value: "invalid args `name` for command `greet`: invalid type: sequence, expected a borrowed string",
  });
  assert.deepEqual(await invoke("greet", '{ name: "still here" }'), { ok: true, value: greeting("still here") });
});

test("lone surrogates in argument strings arrive as U+FFFD", async () => {
  const cases = [
    ["greet", String.raw`{ name: "\uD800" }`, greeting("\uFFFD")],
    ["greet", String.raw`{ name: "a\uD800b\uDC00" }`, greeting("a\uFFFDb\uFFFD")],
    ["greet", String.raw`{ name: "\uD83D\uDE00" }`, greeting("\uD83D\uDE00")],
    ["plugin:path|join", String.raw`{ paths: ["/a\uDBFF", "b"] }`, "/a\uFFFD/b"],
  ];
  for (const [cmd, argsSource, answer] of cases) {
    assert.deepEqual(await invoke(cmd, argsSource), { ok: true, value: answer }, argsSource);
  }
});
