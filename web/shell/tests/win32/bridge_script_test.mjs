// The WebView2 bridge script in Node, with the web view's message channel imitated: what an
// app page, a child frame and a page of another origin get.
// usage: node bridge_script_test.mjs PATH_TO_bridge_script_tool
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import vm from "node:vm";

const tool = process.argv[2];
const run = (...args) => execFileSync(tool, args, { encoding: "utf8" });
const KEY = "0123abcd0123abcd0123abcd0123abcd";
const APP = "http://kelva.localhost";
const script = run("script", KEY, APP);

// A document of `origin`, top-level or a frame, optionally without the web view's channel.
function documentAt(origin, { top = true, channel = true } = {}) {
  const posted = [];
  const listeners = [];
  const window = {};
  window.top = top ? window : {};
  if (channel) {
    window.chrome = {
      webview: {
        postMessage: (message) => posted.push(message),
        addEventListener: (type, listener) => type === "message" && listeners.push(listener),
      },
    };
  }
  const context = vm.createContext({ window, location: { origin } });
  vm.runInContext(script, context);
  const reply = (json) => {
    for (const listener of listeners) listener({ data: JSON.parse(json) });
  };
  return { window, posted, reply, listeners };
}

const checks = {
  async "an app page calls a command and gets its result"() {
    const page = documentAt(APP);
    assert.ok(Object.isFrozen(page.window.__HOST__.core));
    const token = page.window.__HOST__.core.invoke("get_api_token");
    assert.equal(page.posted.length, 1);
    assert.equal(run("parse", page.posted[0]), `${KEY}\n1\nget_api_token\nnull`);
    page.reply(run("result", "1", '"t0ken"'));
    assert.equal(await token, "t0ken");
  },
  async "arguments travel as JSON and errors reject"() {
    const page = documentAt(APP);
    const call = page.window.__HOST__.core.invoke("other", { a: [1, "b\nc"] });
    assert.equal(run("parse", page.posted[0]), `${KEY}\n1\nother\n{"a":[1,"b\\nc"]}`);
    page.reply(run("result", "7", '"not ours"')); // another call's reply is ignored
    page.reply(JSON.stringify({ unrelated: true }));
    page.reply(run("error", "1", "unknown command"));
    await assert.rejects(call, { message: "unknown command" });
  },
  async "window.print() in an app page asks the shell for the print dialog"() {
    const page = documentAt(APP);
    page.window.print();
    assert.deepEqual(page.posted, ["kelva:print"]);
    for (const other of [documentAt(APP, { top: false }), documentAt("https://kelva.localhost")]) {
      assert.equal(other.window.print, undefined);
    }
  },
  async "a child frame of the app origin gets nothing"() {
    const frame = documentAt(APP, { top: false });
    assert.equal(frame.window.__HOST__, undefined);
    assert.equal(frame.listeners.length, 0);
    assert.equal(frame.posted.length, 0);
  },
  async "a page of another origin gets nothing"() {
    for (const origin of ["https://kelva.localhost", "http://kelva.localhost.example", "null"]) {
      const page = documentAt(origin);
      assert.equal(page.window.__HOST__, undefined, origin);
      assert.equal(page.listeners.length, 0, origin);
    }
  },
  async "a page without the web view's channel gets nothing and no error"() {
    assert.equal(documentAt(APP, { channel: false }).window.__HOST__, undefined);
  },
};

let failed = 0;
for (const [name, check] of Object.entries(checks)) {
  try {
    await check();
    console.log(`ok: ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL: ${name}\n${error.stack}`);
  }
}
process.exit(failed ? 1 : 0);
