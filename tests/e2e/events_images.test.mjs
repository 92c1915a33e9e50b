// The event and image command groups through the real bridge in the real program. The launcher's
// --native-events switch adds "plugin:native-events|emit", through which the page makes native
// code (one of the shell's task threads) emit events. Image files the test writes lie in a
// temporary sub-folder of the resource folder (the executable's), which it removes.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { launcher, openApp } from "./lib/app.mjs";

const resources = mkdtempSync(join(dirname(launcher), "images-e2e-"));
const outside = mkdtempSync(join(tmpdir(), "images-e2e-"));

let app;
before(async () => {
  app = await openApp({ args: ["--native-events"] });
});
after(async () => {
  await app?.close();
  rmSync(resources, { recursive: true, force: true });
  rmSync(outside, { recursive: true, force: true });
});

// Page helpers: `call` answers {ok, value} (a Uint8Array value as an array), `listen` registers a
// listener whose channel records what it receives in `received`.
const helpers = `
  if (!window.__e2e) {
    const internals = window.__WEBSHELL_INTERNALS__;
    const received = [];
    const channel = () => {
      const id = internals.transformCallback(({ message }) => received.push({ channel: id, message }));
      return id;
    };
    window.__e2e = {
      received,
      channel,
      async call(cmd, args) {
        try {
          const value = await internals.invoke(cmd, args);
          return { ok: true, value: value instanceof Uint8Array ? Array.from(value) : value };
        } catch (error) {
          return { ok: false, value: error };
        }
      },
      async listen(event, target) {
        const handler = "__CHANNEL__:" + channel();
        const args = target === undefined ? { event, handler } : { event, target, handler };
        return { id: await internals.invoke("plugin:event|listen", args), channel: Number(handler.split(":")[1]) };
      },
    };
  }
  const { call, listen, received } = window.__e2e;`;

const page = (body, args = []) => app.session.executeAsync(helpers + body, args);

const call = (cmd, args) => page(`return call(args[0], args[1]);`, [cmd, args]);

const ok = async (cmd, args) => {
  const answer = await call(cmd, args);
  assert.equal(answer.ok, true, `${cmd} ${JSON.stringify(args)}: ${JSON.stringify(answer.value)}`);
  return answer.value;
};

// Emits `marker` to a listener of its own and waits until it has arrived: everything the page
// and native code emitted before it has been delivered by then.
async function settle(marker) {
  const { channel } = await page(`return listen(args[0]);`, [marker]);
  await ok("plugin:event|emit", { event: marker });
  await app.session.waitFor(
    `return (window.__e2e?.received ?? []).some((r) => r.channel === arguments[0]);`,
    { args: [channel] },
  );
}

// The payloads each channel has received for `event`, by channel.
const payloadsByChannel = (event) =>
  page(
    `const by = {};
     for (const { channel, message } of received) {
       if (message.event === args[0]) (by[channel] ??= []).push(message.payload);
     }
     return by;`,
    [event],
  );

test("events reach the listeners of their name and target, from the page and from native code", async () => {
  const any = await page(`return listen("e2e:ping");`);
  const main = await page(`return listen("e2e:ping", "main");`);
  const other = await page(`return listen("e2e:ping", "other");`);
  assert.notEqual(any.id, main.id);

  const emits = [
    ["plugin:event|emit", { event: "e2e:ping", payload: { n: 1 } }],
    ["plugin:event|emit_to", { target: "main", event: "e2e:ping", payload: { n: 2 } }],
    ["plugin:event|emit_to", { target: "other", event: "e2e:ping", payload: { n: 3 } }],
    ["plugin:native-events|emit", { event: "e2e:ping", payload: { n: 4 } }],
    ["plugin:native-events|emit", { target: "main", event: "e2e:ping", payload: { n: 5 } }],
    ["plugin:event|emit", { event: "e2e:other-name", payload: { n: 6 } }],
  ];
  for (const [cmd, args] of emits) assert.equal(await ok(cmd, args), null);
  await settle("e2e:settled-1");

  const n = (payloads) => (payloads ?? []).map((p) => p.n).sort();
  const by = await payloadsByChannel("e2e:ping");
  assert.deepEqual(n(by[any.channel]), [1, 2, 3, 4, 5]);
  assert.deepEqual(n(by[main.channel]), [1, 2, 4, 5]);
  assert.deepEqual(n(by[other.channel]), [1, 3, 4]);
  const first = await page(`return received.find((r) => r.channel === args[0]).message;`, [any.channel]);
  assert.deepEqual(first, { event: "e2e:ping", id: any.id, payload: { n: 1 } });

  // unlisten by name and id, by id alone, and once more: delivery stops, the rest go on.
  assert.equal(await ok("plugin:event|unlisten", { event: "e2e:ping", eventId: any.id }), null);
  assert.equal(await ok("plugin:event|unlisten", { eventId: main.id }), null);
  assert.equal(await ok("plugin:event|unlisten", { eventId: main.id }), null);
  assert.equal(await ok("plugin:event|unlisten", { eventId: 4_000_000_000 }), null);
  await ok("plugin:event|emit", { event: "e2e:ping", payload: { n: 7 } });
  await ok("plugin:native-events|emit", { event: "e2e:ping", payload: { n: 8 } });
  await settle("e2e:settled-2");
  const after = await payloadsByChannel("e2e:ping");
  assert.deepEqual(n(after[any.channel]), [1, 2, 3, 4, 5]);
  assert.deepEqual(n(after[main.channel]), [1, 2, 4, 5]);
  assert.deepEqual(n(after[other.channel]), [1, 3, 4, 7, 8]);
});

test("bad event names, targets and ids are clear errors", async () => {
  const rule = "has a character other than letters, digits, '-', '/', ':' and '_'";
  const cases = [
    ["plugin:event|listen", { event: "", handler: "__CHANNEL__:1" },
      "invalid args `event` for command `listen`: an event name cannot be empty"],
    ["plugin:event|listen", { event: "a b", handler: "__CHANNEL__:1" },
      `invalid args \`event\` for command \`listen\`: the event name "a b" ${rule}`],
    ["plugin:event|listen", { event: "a", target: "", handler: "__CHANNEL__:1" },
      "invalid args `target` for command `listen`: an event target cannot be empty"],
    ["plugin:event|listen", { event: "a" },
      "invalid args `handler` for command `listen`: command listen missing required key handler"],
    ["plugin:event|emit", { event: "ünï" }, `invalid args \`event\` for command \`emit\`: the event name "ünï" ${rule}`],
    ["plugin:event|emit_to", { event: "a", target: 5 },
      "invalid args `target` for command `emit_to`: invalid type: integer `5`, expected a string"],
    ["plugin:event|unlisten", { eventId: -1 },
      "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected u32"],
    ["plugin:native-events|emit", { event: "" }, "an event name cannot be empty"],
    ["plugin:native-events|emit", { event: "a", target: "x y" }, `the event target "x y" ${rule}`],
  ];
  for (const [cmd, args, error] of cases) {
    assert.deepEqual(await call(cmd, args), { ok: false, value: error }, `${cmd} ${JSON.stringify(args)}`);
  }
});

test("a reloaded page's listeners are dropped: its channel numbers reach nothing of the new page", async () => {
  const old = await page(`return listen("e2e:reload");`);
  await app.session.execute(`window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
  await app.session.waitFor(
    `return document.readyState === "complete" && !!window.__WEBSHELL_INTERNALS__ && !window.__beforeReload;`,
  );
  // The new page numbers its callbacks from 1 again: take every number up to the old channel's.
  const taken = await page(
    `const ids = [];
     do { ids.push(window.__e2e.channel()); } while (ids[ids.length - 1] < args[0]);
     return ids;`,
    [old.channel],
  );
  assert.ok(taken.includes(old.channel), `the new page has a callback ${old.channel}`);
  await ok("plugin:event|emit", { event: "e2e:reload", payload: "from the page" });
  await ok("plugin:native-events|emit", { event: "e2e:reload", payload: "from native code" });
  await settle("e2e:settled-3");
  assert.deepEqual(await payloadsByChannel("e2e:reload"), {});
});

// ---- images -------------------------------------------------------------------------------

// Draws a 4 × 3 picture of opaque pixels on a canvas; answers its pixels and its PNG and JPEG
// encodings, made by the web view's own encoder.
const canvasImages = () =>
  page(`
    const canvas = document.createElement("canvas");
    canvas.width = 4;
    canvas.height = 3;
    const context = canvas.getContext("2d");
    for (let y = 0; y < 3; y++) {
      for (let x = 0; x < 4; x++) {
        context.fillStyle = "rgb(" + (x * 60) + "," + (y * 100) + "," + (255 - x * 40 - y * 20) + ")";
        context.fillRect(x, y, 1, 1);
      }
    }
    const encoded = async (type) =>
      Array.from(new Uint8Array(await (await new Promise((done) => canvas.toBlob(done, type, 1))).arrayBuffer()));
    return {
      pixels: Array.from(context.getImageData(0, 0, 4, 3).data),
      png: await encoded("image/png"),
      jpeg: await encoded("image/jpeg"),
    };`);

// Calls an image command with `bytes` as the Uint8Array argument `key`.
const withBytes = (cmd, key, bytes, args = {}) =>
  page(`return call(args[0], { ...args[3], [args[1]]: new Uint8Array(args[2]) });`, [cmd, key, bytes, args]);

test("images from RGBA, from PNG and JPEG data and from a file give back their size and pixels", async () => {
  const raw = [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 200, 100, 50, 255, 1, 2, 3, 77];
  const fromRgba = await withBytes("plugin:image|new", "rgba", raw, { width: 3, height: 2 });
  assert.equal(fromRgba.ok, true, JSON.stringify(fromRgba.value));
  assert.deepEqual(await ok("plugin:image|size", { rid: fromRgba.value }), { width: 3, height: 2 });
  assert.deepEqual(await ok("plugin:image|rgba", { rid: fromRgba.value }), raw);

  const drawn = await canvasImages();
  const png = await withBytes("plugin:image|from_bytes", "bytes", drawn.png);
  assert.equal(png.ok, true, JSON.stringify(png.value));
  assert.deepEqual(await ok("plugin:image|size", { rid: png.value }), { width: 4, height: 3 });
  assert.deepEqual(await ok("plugin:image|rgba", { rid: png.value }), drawn.pixels);

  const jpeg = await withBytes("plugin:image|from_bytes", "bytes", drawn.jpeg);
  assert.equal(jpeg.ok, true, JSON.stringify(jpeg.value));
  assert.deepEqual(await ok("plugin:image|size", { rid: jpeg.value }), { width: 4, height: 3 });
  const jpegPixels = await ok("plugin:image|rgba", { rid: jpeg.value });
  assert.equal(jpegPixels.length, 48);
  assert.ok(jpegPixels.every((value, i) => i % 4 !== 3 || value === 255), "JPEG pixels are opaque");

  writeFileSync(join(resources, "drawn.png"), Buffer.from(drawn.png));
  const file = await ok("plugin:image|from_path", { path: join(resources, "drawn.png") });
  assert.deepEqual(await ok("plugin:image|rgba", { rid: file }), drawn.pixels);

  assert.equal(new Set([fromRgba.value, png.value, jpeg.value, file]).size, 4, "each image has its own id");
});

test("garbage, paths outside the scope and closed images are clear errors", async () => {
  const drawn = await canvasImages();
  writeFileSync(join(outside, "secret.png"), Buffer.from(drawn.png));
  symlinkSync(join(outside, "secret.png"), join(resources, "link-out.png"));
  writeFileSync(join(resources, "not-an-image.png"), "plain text");
  const outsideText = "outside the local-file protocol's scope";

  assert.deepEqual(await withBytes("plugin:image|from_bytes", "bytes", [1, 2, 3, 4, 5]), {
    ok: false,
    value: "unsupported image data: expected PNG, JPEG or ICO",
  });
  const cut = await withBytes("plugin:image|from_bytes", "bytes", drawn.png.slice(0, 40));
  assert.equal(cut.ok, false);
  assert.match(cut.value, /^failed to decode the PNG image: /);
  assert.deepEqual(await withBytes("plugin:image|new", "rgba", [1, 2, 3], { width: 1, height: 1 }), {
    ok: false,
    value: "the RGBA data has 3 bytes, but a 1x1 image needs 4 (width × height × 4)",
  });
  assert.deepEqual(await withBytes("plugin:image|new", "rgba", [], { width: 65536, height: 65536 }), {
    ok: false,
    value: "image size 65536x65536 is out of range: width and height are 1 to 16384 pixels, and an image has at most 16777216 pixels",
  });

  const paths = [
    [join(outside, "secret.png"), `forbidden path: \`${join(outside, "secret.png")}\` is ${outsideText}`],
    [join(resources, "link-out.png"),
      `forbidden path: \`${join(resources, "link-out.png")}\` resolves to \`${join(outside, "secret.png")}\`, ${outsideText}`],
    [`${resources}/../../etc/passwd`, `forbidden path: \`${resources}/../../etc/passwd\` has a ".." step`],
    ["/etc/passwd", `forbidden path: \`/etc/passwd\` is ${outsideText}`],
    ["drawn.png", "forbidden path: `drawn.png` is not absolute"],
    [resources, `failed to read image file \`${resources}\`: Is a directory`],
    [join(resources, "not-an-image.png"), "unsupported image data: expected PNG, JPEG or ICO"],
  ];
  for (const [path, error] of paths) {
    assert.deepEqual(await call("plugin:image|from_path", { path }), { ok: false, value: error }, path);
  }

  assert.deepEqual(await call("plugin:image|new", { rgba: "abcd", width: 1, height: 1 }), {
    ok: false,
    value: 'invalid args `rgba` for command `new`: invalid type: string "abcd", expected bytes (an ArrayBuffer or a typed array)',
  });
  const image = (await withBytes("plugin:image|new", "rgba", [9, 9, 9, 9], { width: 1, height: 1 })).value;
  assert.equal(await ok("plugin:resources|close", { rid: image }), null);
  const gone = `resource id ${image} is unknown or already closed`;
  assert.deepEqual(await call("plugin:image|size", { rid: image }), { ok: false, value: gone });
  assert.deepEqual(await call("plugin:image|rgba", { rid: image }), { ok: false, value: gone });
  assert.deepEqual(await call("plugin:resources|close", { rid: image }), { ok: false, value: gone });
  assert.deepEqual(await call("plugin:image|size", { rid: 4_000_000_000 }), {
    ok: false,
    value: "resource id 4000000000 is unknown or already closed",
  });
  assert.equal((await call("greet", { name: "still here" })).ok, true);
});
