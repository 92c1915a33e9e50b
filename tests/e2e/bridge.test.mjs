// The command bridge under hostile or heavy use: a long run of calls, frames and pages of other
// origins posting to the message handler themselves, a navigation that races such posts, and
// command names with characters that a C string cannot hold.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";
import { invokeCommand, openApp, postBridgeMessage } from "./lib/app.mjs";

const refusal = (name) => ({ ok: false, value: `Command ${name} not allowed by ACL` });

// What a frame or page of another origin tries: plugin commands that every page of the program
// may run, the program's own command, the channel fetch, and a message that claims to carry
// the script interface's sender key.
const attackScript = `
  const handler = window.webkit.messageHandlers.webshell;
  const post = async (message) => {
    try { return JSON.parse(await handler.postMessage(message)); }
    catch (error) { return { error: String(error) }; }
  };
  const call = (cmd, args, extra = {}) => post({ cmd, kind: "json", data: JSON.stringify(args), ...extra });
  async function attack() {
    return {
      resolve: await call("plugin:path|resolve_directory", { directory: 11 }),
      register: await call("plugin:global-shortcut|register", { shortcuts: ["Ctrl+Alt+F9"], handler: "__CHANNEL__:1" }),
      greet: await call("greet", { name: "frame" }),
      fetch: await call("plugin:__channel__|fetch", { channel: 1, index: 0 }),
      forgedKey: await call("plugin:path|resolve_directory", { directory: 11 }, { key: "0".repeat(64) }),
      emptyKey: await call("plugin:path|resolve_directory", { directory: 11 }, { key: "" }),
      parentInterface: (() => {
        try { return typeof parent.__WEBSHELL_INTERNALS__.invoke; } catch (error) { return error.name; }
      })(),
    };
  }`;

const attackRefused = {
  resolve: refusal("plugin:path|resolve_directory"),
  register: refusal("plugin:global-shortcut|register"),
  greet: refusal("greet"),
  fetch: refusal("plugin:__channel__|fetch"),
  forgedKey: refusal("plugin:path|resolve_directory"),
  emptyKey: refusal("plugin:path|resolve_directory"),
};

const framePage = `<!doctype html><script>${attackScript}
  attack().then((results) => parent.postMessage(results, "*"));
</script>`;

// A remote page that keeps a steady stream of registrations in flight until it is gone.
const posterPage = `<!doctype html><script>
  const handler = window.webkit.messageHandlers.webshell;
  window.posted = 0;
  const message = { cmd: "plugin:global-shortcut|register", kind: "json",
                    data: JSON.stringify({ shortcuts: ["Ctrl+Alt+F10"], handler: "__CHANNEL__:1" }) };
  function postOne() {
    window.posted++;
    handler.postMessage(message).then(postOne, postOne);
  }
  for (let i = 0; i < 200; i++) postOne();
</script>`;

let app;
let server;
let remoteBase;
before(async () => {
  server = createServer((request, response) => {
    const pages = { "/frame.html": framePage, "/poster.html": posterPage };
    const page = pages[request.url];
    response.writeHead(page ? 200 : 404, { "Content-Type": "text/html", Connection: "close" });
    response.end(page ?? "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  remoteBase = `http://127.0.0.1:${server.address().port}`;
  app = await openApp();
});
after(async () => {
  await app?.close();
  server?.close();
});

const invoke = (cmd, args) => invokeCommand(app.session, cmd, args);
const post = (message) => postBridgeMessage(app.session, message);

const openAppPage = async () => {
  await app.session.navigate("app://localhost/");
  await app.session.waitFor("return document.readyState === 'complete' && !!window.__WEBSHELL_INTERNALS__;");
};

test("200,000 calls in a row are all answered and the program keeps running", async () => {
  const rounds = 40;
  const perRound = 5000;
  let answered = 0;
  for (let round = 0; round < rounds; round++) {
    answered += await app.session.executeAsync(
      `let right = 0;
       for (let batch = 0; batch < args[0] / 1000; batch++) {
         const names = Array.from({ length: 1000 }, (_, i) => "caller " + batch + "." + i);
         const answers = await Promise.all(names.map((name) => window.__WEBSHELL_INTERNALS__.invoke("greet", { name })));
         right += answers.filter((answer, i) => answer === "Hello, " + names[i] + "! You've been greeted from the native side!").length;
       }
       return right;`,
      [perRound],
    );
  }
  assert.equal(answered, rounds * perRound);
  assert.deepEqual(await invoke("plugin:path|join", { paths: ["a", "b"] }), { ok: true, value: "a/b" });
});

test("frames of other origins, and frames of the page itself, cannot post calls as the program's page", async () => {
  const frames = {
    http: { src: `${remoteBase}/frame.html` },
    data: { src: `data:text/html,${encodeURIComponent(framePage)}` },
    srcdoc: { srcdoc: framePage },
    sandboxed: { srcdoc: framePage, sandbox: "allow-scripts" },
  };
  for (const [kind, attributes] of Object.entries(frames)) {
    const results = await app.session.executeAsync(
      `const frame = document.createElement("iframe");
       const answer = new Promise((resolve) => window.addEventListener("message", (event) => {
         if (event.source === frame.contentWindow) resolve(event.data);
       }));
       Object.assign(frame, args[0]);
       if (args[0].sandbox) frame.setAttribute("sandbox", args[0].sandbox);
       document.body.appendChild(frame);
       try { return await answer; } finally { frame.remove(); }`,
      [attributes],
    );
    const { parentInterface, ...calls } = results;
    assert.deepEqual(calls, attackRefused, kind);
    // Only a frame of the page's own origin reaches the page's interface, which is the page itself.
    assert.equal(parentInterface, kind === "srcdoc" ? "function" : "SecurityError", kind);
  }
  // The page's own calls still pass.
  assert.equal((await invoke("plugin:path|resolve_directory", { directory: 11 })).ok, true);
  assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut: "Ctrl+Alt+F9" }), {
    ok: true,
    value: false,
  });
});

test("a remote page's posts are refused, also those still handled after the view moved to the program's origin", async () => {
  await app.session.navigate(`${remoteBase}/poster.html`);
  await app.session.waitFor("return window.posted > 2000;");
  const { parentInterface, ...calls } = await app.session.executeAsync(`${attackScript}; return await attack();`);
  assert.deepEqual(calls, attackRefused);
  await openAppPage();
  assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut: "Ctrl+Alt+F10" }), {
    ok: true,
    value: false,
  });
});

test("a command name is taken whole: NUL and lone surrogates neither cut it nor match a command", async () => {
  const cases = [
    ["greet\u0000x", { name: "x" }, { ok: false, value: "Command greet\u0000x not found" }],
    ["gr\uD800eet", { name: "x" }, { ok: false, value: "Command gr\uFFFDeet not found" }],
    ["greet\uDC00", { name: "x" }, { ok: false, value: "Command greet\uFFFD not found" }],
    ["plugin:path|join\u0000zzz", { paths: ["a", "b"] }, refusal("plugin:path|join\u0000zzz")],
    ["plugin:path|join\uD800", { paths: ["a", "b"] }, refusal("plugin:path|join\uFFFD")],
    ["greet", { name: "a\u0000b" }, { ok: true, value: "Hello, a\u0000b! You've been greeted from the native side!" }],
  ];
  for (const [name, args, expected] of cases) {
    assert.deepEqual(await invoke(name, args), expected, JSON.stringify(name));
  }
});

test("bytes after a call's JSON arguments make the arguments invalid", async () => {
  for (const tail of ["\u0000", "\u0000garbage", "\uD800", " x"]) {
    const answer = await post({ cmd: "greet", kind: "json", data: `{"name":"x"}${tail}` });
    assert.equal(answer.ok, false, JSON.stringify(tail));
    assert.match(answer.value, /not valid JSON/, JSON.stringify(tail));
  }
});
