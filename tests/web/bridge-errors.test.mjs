// The JS client over a real `tideway serve`: a call whose line the runtime cannot read is rejected with
// the runtime's message instead of waiting for ever, and numbers beyond 64 bits travel as JSON peers
// write them.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import WebSocket from "ws";

import { createClient, TidewayError } from "../../web/tideway.js";
import { startServer, TESTHOST, temporaryDirectory } from "./support.mjs";

let server;
let client;

before(async () => {
  const root = temporaryDirectory();
  const app = join(root, "app");
  mkdirSync(app);
  writeFileSync(join(app, "index.html"), "<!doctype html><title>app</title>");
  server = await startServer(TESTHOST, app, ["--container", join(root, "container"), "--virtual-clock"]);
  // A page's socket: the server takes only its own origin.
  const origin = server.origin;
  class PageSocket extends WebSocket {
    constructor(url) {
      super(url, { origin });
    }
  }
  client = createClient({ url: server.socketURL, token: server.token, WebSocket: PageSocket });
  await client.ready();
});

// Only a guard against a hang: a call that never settles fails the test instead of stalling it.
function settled(promise) {
  let timer;
  const never = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error("the call never settled")), 10000);
  });
  return Promise.race([promise, never]).finally(() => clearTimeout(timer));
}

after(async () => {
  client?.close();
  assert.equal(await server?.stop(), 0, server?.stderr());
});

test("a number beyond 64 bits is read as a double", async () => {
  const data = await settled(client.Plugins.Probe.echo({ x: 2 ** 64, y: -(2 ** 70) }));
  assert.deepEqual(data, { x: 2 ** 64, y: -(2 ** 70) });
});

test("a call the runtime cannot read is rejected with its message, and the bridge goes on", async () => {
  // JSON.stringify writes a lone surrogate as \ud800, which is no Unicode text.
  await assert.rejects(settled(client.Plugins.Probe.echo({ text: "\ud800" })), (error) => {
    assert.ok(error instanceof TidewayError);
    assert.equal(error.code, "BRIDGE");
    assert.match(error.message, /^Malformed JSON: /);
    return true;
  });
  assert.deepEqual(await client.Plugins.Probe.echo({ after: true }), { after: true });
});
