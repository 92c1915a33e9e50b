// The opener's link-interception page script, run against a minimal window: which clicks it
// takes over and what it asks the shell to open.
// Run: node --test webshell/tests/link_interception.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const script = readFileSync(new URL('../plugins/opener/link_interception.js', import.meta.url), 'utf8');

class HTMLAnchorElement {
  constructor({ href = '', target = '' } = {}) {
    this.href = href;
    this.target = target;
  }
}
class HTMLSpanElement {}

// Loads the script into a fresh window of the given origin and returns a click function.
function loadPage(origin = 'https://app.local') {
  const listeners = [];
  const invoked = [];
  const window = {
    HTMLAnchorElement,
    URL,
    location: { origin },
    addEventListener: (type, listener) => listeners.push({ type, listener }),
    __WEBSHELL_INTERNALS__: {
      invoke: (command, args) => {
        invoked.push({ command, args: JSON.parse(JSON.stringify(args)) }); // out of the script's realm
        return Promise.resolve();
      },
    },
  };
  vm.runInNewContext(script, { window, console, Promise });
  const click = (path, options = {}) => {
    const event = {
      defaultPrevented: options.defaultPrevented ?? false,
      button: options.button ?? 0,
      metaKey: false, altKey: false, ctrlKey: false, shiftKey: false,
      ...options.keys,
      composedPath: () => path,
      preventDefault() { this.defaultPrevented = true; },
    };
    for (const { type, listener } of listeners) if (type === 'click') listener(event);
    return event;
  };
  return { click, invoked };
}

const external = 'https://example.org/page';
const blank = (href) => new HTMLAnchorElement({ href, target: '_blank' });

const cases = [
  { name: 'target _blank to another origin', path: [blank(external)], opens: external },
  { name: 'Ctrl held on a same-window link', path: [new HTMLAnchorElement({ href: external })], keys: { ctrlKey: true }, opens: external },
  { name: 'Shift held', path: [new HTMLAnchorElement({ href: external })], keys: { shiftKey: true }, opens: external },
  { name: 'click on a child of the anchor', path: [new HTMLSpanElement(), blank(external)], opens: external },
  { name: 'mailto link (opaque origin)', path: [blank('mailto:someone@example.org')], opens: 'mailto:someone@example.org' },
  { name: 'mailto link from a page of opaque origin', origin: 'null', path: [blank('mailto:a@b.c')], opens: 'mailto:a@b.c' },
  { name: 'tel link', path: [blank('tel:+123')], opens: 'tel:+123' },
  { name: 'plain click without target', path: [new HTMLAnchorElement({ href: external })], opens: null },
  { name: 'already cancelled', path: [blank(external)], defaultPrevented: true, opens: null },
  { name: 'middle button', path: [blank(external)], button: 1, opens: null },
  { name: 'Meta held', path: [blank(external)], keys: { metaKey: true }, opens: null },
  { name: 'Alt held', path: [blank(external)], keys: { altKey: true }, opens: null },
  { name: 'no anchor in the path', path: [new HTMLSpanElement()], opens: null },
  { name: 'nearest anchor has no href', path: [new HTMLAnchorElement(), blank(external)], opens: null },
  { name: 'same origin', path: [blank('https://app.local/other')], opens: null },
  { name: 'other protocol', path: [blank('ftp://example.org/file')], opens: null },
  { name: 'javascript URL', path: [blank('javascript:alert(1)')], opens: null },
];

for (const c of cases) {
  test(`link interception: ${c.name}`, () => {
    const page = loadPage(c.origin);
    const event = page.click(c.path, c);
    if (c.opens === null) {
      assert.deepEqual(page.invoked, []);
      assert.equal(event.defaultPrevented, c.defaultPrevented ?? false);
    } else {
      assert.deepEqual(page.invoked, [{ command: 'plugin:opener|open_url', args: { url: c.opens } }]);
      assert.equal(event.defaultPrevented, true);
    }
  });
}
