// The JS client over the window's bridge (web/webkit.js), against a scripted native side: the greeting
// comes back as the reply to "hello", answers and events come as delivered messages, a refused message
// ends the bridge.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createClient } from "../../web/tideway.js";
import { inTidewayWindow, WebKitSocket } from "../../web/webkit.js";

// What the window's script gives the page, played by the test.
function fakeNative({ refuse = false } = {}) {
  const receivers = [];
  const native = {
    posted: [],
    post(text) {
      const message = JSON.parse(text);
      native.posted.push(message);
      if (refuse) return Promise.reject(new Error("Refused by Tideway"));
      if (message.type === "hello") {
        return Promise.resolve(JSON.stringify({ type: "hello", runtime: "Tideway", version: "0.1.0", plugins: [] }));
      }
      return Promise.resolve(null);
    },
    onMessage(fn) {
      receivers.push(fn);
    },
    deliver(message) {
      for (const fn of receivers) fn(JSON.stringify(message));
    },
  };
  return native;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function windowClient(native) {
  globalThis.__tidewayNative = native;
  return createClient({ url: "tideway:bridge", token: "", WebSocket: WebKitSocket });
}

test("a call goes out after the greeting and its answer and events come back", async () => {
  const native = fakeNative();
  const client = windowClient(native);
  assert.equal(inTidewayWindow(), true);
  const hello = await client.ready();
  assert.equal(hello.runtime, "Tideway");

  const events = [];
  client.Plugins.App.addListener("appStateChange", (data) => events.push(data));
  const info = client.Plugins.App.getInfo();
  await settle();
  const call = native.posted.find((message) => message.type === "call");
  assert.deepEqual(
    native.posted.map((message) => message.type),
    ["hello", "listen", "call"],
  );
  native.deliver({ type: "result", id: call.id, ok: true, data: { name: "Demo" } });
  native.deliver({ type: "event", plugin: "App", event: "appStateChange", data: { isActive: false } });
  assert.deepEqual(await info, { name: "Demo" });
  assert.deepEqual(events, [{ isActive: false }]);
  client.close();
  delete globalThis.__tidewayNative;
});

test("a message the window refuses ends the bridge and rejects what is open", async () => {
  const native = fakeNative({ refuse: true });
  const client = windowClient(native);
  await assert.rejects(client.ready(), (error) => error.code === "UNAUTHORIZED");
  assert.equal(client.state, "refused");
  await assert.rejects(client.Plugins.App.getInfo(), (error) => error.code === "UNAUTHORIZED");
  delete globalThis.__tidewayNative;
});
