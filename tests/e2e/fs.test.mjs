// The file-system plugin through the real bridge in the real program: its scope is the resource
// folder (the executable's folder, build/default/bin) with everything below it, and the top level
// of the user's video folder, here a temporary one named through XDG_CONFIG_HOME/user-dirs.dirs.
// Everything the test writes in the resource folder lies in a temporary sub-folder it removes.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, truncateSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { launcher, openApp } from "./lib/app.mjs";

const temporary = mkdtempSync(join(tmpdir(), "fs-e2e-"));
const videos = join(temporary, "videos");
const outside = join(temporary, "outside");
const resources = mkdtempSync(join(dirname(launcher), "fs-e2e-"));
const inResources = (name) => join(resources, name);
const relative = basename(resources); // the sub-folder's path relative to the resource folder

let app;
before(async () => {
  mkdirSync(join(videos, "sub"), { recursive: true });
  mkdirSync(outside);
  mkdirSync(join(temporary, "config"));
  writeFileSync(join(temporary, "config", "user-dirs.dirs"), `XDG_VIDEOS_DIR="${videos}"\n`);
  writeFileSync(join(videos, "clip.mp4"), "clip");
  writeFileSync(join(videos, "sub", "deep.mp4"), "deep");
  writeFileSync(join(outside, "secret.txt"), "secret");
  writeFileSync(inResources("a.txt"), "alpha\n");
  writeFileSync(inResources("lines.txt"), "one\r\ntwo\n\nthree");
  symlinkSync(outside, inResources("link-out"));
  symlinkSync(join(outside, "secret.txt"), inResources("link-secret"));
  app = await openApp({ env: { ...process.env, XDG_CONFIG_HOME: join(temporary, "config") } });
});
after(async () => {
  await app?.close();
  rmSync(resources, { recursive: true, force: true });
  rmSync(temporary, { recursive: true, force: true });
});

// Calls a command from the page. Arguments written {bytes: [...]} travel as a Uint8Array; a
// Uint8Array answer comes back as {bytes: [...]}.
const invoke = (cmd, args) =>
  app.session.executeAsync(
    `const [cmd, raw] = args;
     const given = Object.fromEntries(Object.entries(raw).map(([key, value]) =>
       [key, value && Array.isArray(value.bytes) ? new Uint8Array(value.bytes) : value]));
     try {
       const value = await window.__WEBSHELL_INTERNALS__.invoke(cmd, given);
       return { ok: true, value: value instanceof Uint8Array ? { bytes: Array.from(value) } : value };
     } catch (error) {
       return { ok: false, value: error };
     }`,
    [cmd, args],
  );

const ok = async (cmd, args) => {
  const answer = await invoke(cmd, args);
  assert.equal(answer.ok, true, `${cmd} ${JSON.stringify(args)}: ${JSON.stringify(answer.value)}`);
  return answer.value;
};

const fails = async (cmd, args) => {
  const answer = await invoke(cmd, args);
  assert.equal(answer.ok, false, `${cmd} ${JSON.stringify(args)} succeeded`);
  return answer.value;
};

test("whole files in the resource folder and at the top of the video folder", async () => {
  assert.equal(await ok("plugin:fs|read_text_file", { path: inResources("a.txt") }), "alpha\n");
  assert.equal(await ok("plugin:fs|read_text_file", { path: `${relative}/a.txt`, options: { baseDir: 11 } }), "alpha\n");
  assert.equal(await ok("plugin:fs|read_text_file", { path: "clip.mp4", options: { baseDir: 10 } }), "clip");
  assert.equal(await ok("plugin:fs|exists", { path: inResources("a.txt") }), true);
  assert.equal(await ok("plugin:fs|exists", { path: inResources("none.txt") }), false);

  const bytes = [0, 1, 127, 128, 254, 255];
  assert.equal(await ok("plugin:fs|write_file", { path: inResources("data.bin"), data: { bytes } }), null);
  assert.deepEqual([...readFileSync(inResources("data.bin"))], bytes);
  assert.deepEqual(await ok("plugin:fs|read_file", { path: inResources("data.bin") }), { bytes });
  assert.equal(await ok("plugin:fs|write_text_file", { path: join(videos, "notes.txt"), data: "née" }), null);
  assert.equal(readFileSync(join(videos, "notes.txt"), "utf8"), "née");

  const stat = await ok("plugin:fs|stat", { path: inResources("data.bin") });
  assert.equal(stat.size, bytes.length);
  assert.equal(stat.isFile, true);
  const listing = await ok("plugin:fs|read_dir", { path: resources });
  assert.deepEqual(
    listing.map(({ name, isSymlink }) => [name, isSymlink]),
    [["a.txt", false], ["data.bin", false], ["lines.txt", false], ["link-out", true], ["link-secret", true]],
  );
  assert.equal(
    await fails("plugin:fs|read_text_file", { path: resources }),
    `cannot open \`${resources}\`: Is a directory`,
  );
});

test("paths outside the scope are refused and nothing is touched", async () => {
  const cases = [
    ["plugin:fs|read_text_file", { path: join(outside, "secret.txt") }],
    ["plugin:fs|read_text_file", { path: inResources("link-secret") }],
    ["plugin:fs|read_file", { path: inResources("link-out/secret.txt") }],
    ["plugin:fs|read_text_file", { path: `${resources}/../${relative}/a.txt` }],
    ["plugin:fs|read_text_file", { path: "sub/deep.mp4", options: { baseDir: 10 } }],
    ["plugin:fs|write_text_file", { path: inResources("link-secret"), data: "overwritten" }],
    ["plugin:fs|write_text_file", { path: inResources("link-out/new.txt"), data: "new" }],
    ["plugin:fs|remove", { path: inResources("link-out/secret.txt") }],
    ["plugin:fs|mkdir", { path: join(videos, "sub", "folder") }],
    ["plugin:fs|read_dir", { path: outside }],
    ["plugin:fs|rename", { oldPath: inResources("a.txt"), newPath: join(outside, "a.txt") }],
    ["plugin:fs|copy_file", { fromPath: inResources("a.txt"), toPath: join(outside, "copy.txt") }],
    ["plugin:fs|read_text_file", { path: "/etc/hostname" }],
  ];
  for (const [cmd, args] of cases) {
    const error = await fails(cmd, args);
    assert.match(error, /^forbidden path: /, `${cmd} ${JSON.stringify(args)}`);
  }
  assert.equal(readFileSync(join(outside, "secret.txt"), "utf8"), "secret");
  assert.equal(existsSync(join(outside, "new.txt")) || existsSync(join(outside, "a.txt")), false);
  assert.equal(existsSync(join(videos, "sub", "folder")), false);
  assert.equal(readFileSync(inResources("a.txt"), "utf8"), "alpha\n");
  assert.equal(
    await fails("plugin:fs|read_text_file", { path: "a.txt" }),
    "the path `a.txt` is relative: give an absolute path or a `baseDir`",
  );
  assert.equal(await fails("plugin:fs|size", { path: inResources("a.txt") }), "Command plugin:fs|size not allowed by ACL");
});

test("open files and line readers are resources closed through resources|close", async () => {
  const file = await ok("plugin:fs|create", { path: inResources("open.txt") });
  assert.equal(await ok("plugin:fs|write", { rid: file, data: { bytes: [104, 101, 108, 108, 111] } }), 5);
  assert.equal(await ok("plugin:fs|seek", { rid: file, offset: 1, whence: 0 }), 1);
  assert.deepEqual(await ok("plugin:fs|read", { rid: file, len: 3 }), { bytes: [101, 108, 108] });
  assert.equal((await ok("plugin:fs|fstat", { rid: file })).size, 5);
  assert.equal(await ok("plugin:fs|ftruncate", { rid: file, len: 2 }), null);
  assert.equal(await ok("plugin:resources|close", { rid: file }), null);
  assert.equal(readFileSync(inResources("open.txt"), "utf8"), "he");
  assert.equal(await fails("plugin:fs|read", { rid: file, len: 1 }), `resource id ${file} is unknown or already closed`);

  const reader = await ok("plugin:fs|read_text_file_lines", { path: inResources("lines.txt") });
  const lines = [];
  for (let line; (line = await ok("plugin:fs|read_text_file_lines_next", { rid: reader })) !== null; ) lines.push(line);
  assert.deepEqual(lines, ["one", "two", "", "three"]);
  assert.equal(await ok("plugin:resources|close", { rid: reader }), null);
});

test("a watch reports changes through its channel until unwatched", async () => {
  const watched = await app.session.executeAsync(
    `const internals = window.__WEBSHELL_INTERNALS__;
     window.__fsChanges = [];
     const channel = internals.transformCallback(({ message }) => window.__fsChanges.push(message));
     return internals.invoke("plugin:fs|watch", { paths: [args[0]], onEvent: "__CHANNEL__:" + channel });`,
    [resources],
  );
  assert.equal(typeof watched, "number");
  await ok("plugin:fs|write_text_file", { path: inResources("watched.txt"), data: "x" });
  const created = { kind: "create", paths: [inResources("watched.txt")] };
  await app.session.waitFor("return window.__fsChanges.some((change) => JSON.stringify(change) === arguments[0]);", {
    args: [JSON.stringify(created)],
  });
  assert.equal(await ok("plugin:fs|unwatch", { rid: watched }), null);
  assert.equal(await fails("plugin:fs|unwatch", { rid: watched }), `resource id ${watched} is unknown or already closed`);
});

test("answers larger than 32 MiB are refused, an open file reads in 32 MiB pieces, large writes arrive whole", async () => {
  const limit = 32 * 1024 * 1024;
  writeFileSync(inResources("big.bin"), "");
  truncateSync(inResources("big.bin"), limit + 1);
  assert.equal(
    await fails("plugin:fs|read_file", { path: inResources("big.bin") }),
    `cannot read \`${inResources("big.bin")}\`: it holds more than ${limit} bytes (${limit + 1}), the most one answer carries: open it and read it in pieces`,
  );
  const sizes = await app.session.executeAsync(
    `const invoke = window.__WEBSHELL_INTERNALS__.invoke;
     const rid = await invoke("plugin:fs|open", { path: args[0] });
     const sizes = [];
     for (let piece; (piece = await invoke("plugin:fs|read", { rid, len: 2 ** 40 })).length > 0; ) sizes.push(piece.length);
     await invoke("plugin:resources|close", { rid });
     return sizes;`,
    [inResources("big.bin")],
  );
  assert.deepEqual(sizes, [limit, 1]);

  // A large write crosses the bridge as bytes, whole.
  const written = 8 * 1024 * 1024;
  await app.session.executeAsync(
    `const data = new Uint8Array(args[1]).map((_, index) => index % 251);
     await window.__WEBSHELL_INTERNALS__.invoke("plugin:fs|write_file", { path: args[0], data });`,
    [inResources("written.bin"), written],
  );
  const onDisk = readFileSync(inResources("written.bin"));
  assert.equal(onDisk.length, written);
  assert.equal(onDisk.every((byte, index) => byte === index % 251), true);
  assert.deepEqual(await ok("greet", { name: "fs" }), "Hello, fs! You've been greeted from the native side!");
});
