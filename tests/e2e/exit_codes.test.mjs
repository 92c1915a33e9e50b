// Start-up failures end the process with a report on standard error and exit code 101.
import assert from "node:assert/strict";
import { test } from "node:test";
import { runLauncher } from "./lib/app.mjs";

const cases = [
  {
    fault: "thread",
    expected: [/thread 'main' panicked at/, /unable to create thread with 8MiB stack: /],
  },
  {
    fault: "context",
    expected: [
      /thread 'app-context' panicked at .*\ncontext creation failed on purpose\n/,
      /the generated application context failed during its creation\n$/,
    ],
  },
  {
    fault: "plugin",
    expected: [/thread 'main' panicked at/, /error while running application: failed to set up plugin failing: set-up refused on purpose/],
  },
  {
    fault: "window",
    expected: [/thread 'main' panicked at/, /Failed to setup app: creating the web view of window "main": invalid window URL "not a url"/],
  },
];

for (const { fault, expected } of cases) {
  test(`a ${fault} failure ends the process with 101 and its message`, async () => {
    const { code, stderr } = await runLauncher([`--fault=${fault}`]);
    assert.equal(code, 101, stderr);
    for (const pattern of expected) assert.match(stderr, pattern);
  });
}

test("the shell fails to build without a display", async () => {
  const { code, stderr } = await runLauncher([], { env: { DISPLAY: "", WAYLAND_DISPLAY: "" } });
  assert.equal(code, 101, stderr);
  assert.match(stderr, /error while running application: failed to initialise the windowing system/);
});
