// The JS client against a scripted socket: kept-alive calls, listeners, date encoding, errors, reconnect.
import assert from "node:assert/strict";
import { test } from "node:test";

import { backoffDelay, createClient, TidewayError } from "../../web/tideway.js";

// A socket the test plays the server for.
class FakeSocket {
  static instances = [];
  constructor(url) {
    this.url = url;
    this.sent = [];
    this.closed = null;
    FakeSocket.instances.push(this);
  }
  send(text) {
    this.sent.push(JSON.parse(text));
  }
  close(code, reason) {
    this.closed = { code, reason };
  }
  // Server side
  open() {
    this.onopen?.();
  }
  welcome(plugins = []) {
    this.deliver({ type: "hello", runtime: "Tideway", version: "0.1.0", plugins });
  }
  deliver(message) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  drop(code = 1006) {
    this.onclose?.({ code });
  }
  calls() {
    return this.sent.filter((message) => message.type === "call");
  }
}

// Timers the test fires by hand.
function manualTimers() {
  const timers = [];
  return {
    setTimeout: (fn, delay) => {
      timers.push({ fn, delay });
      return timers.length;
    },
    clearTimeout: (handle) => {
      timers[handle - 1].fn = null;
    },
    delays: () => timers.map((timer) => timer.delay),
    fireNext() {
      const timer = timers.find((t) => t.fn);
      const fn = timer.fn;
      timer.fn = null;
      fn();
    },
  };
}

function connectedClient(options = {}) {
  FakeSocket.instances.length = 0;
  const timers = manualTimers();
  const client = createClient({ url: "ws://127.0.0.1:1/_tideway/socket", token: "t0k3n", WebSocket: FakeSocket, ...timers, ...options });
  const socket = FakeSocket.instances[0];
  socket.open();
  socket.welcome([{ name: "Filesystem", methods: [{ name: "readFileInChunks", returnType: "callback" }] }]);
  return { client, socket, timers };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

test("the first message is the token; calls wait for the greeting, then go out in order", async () => {
  FakeSocket.instances.length = 0;
  const client = createClient({ url: "ws://x/_tideway/socket", token: "secret", WebSocket: FakeSocket, ...manualTimers() });
  const first = client.Plugins.Filesystem.stat({ path: "a" });
  const socket = FakeSocket.instances[0];
  socket.open();
  assert.deepEqual(socket.sent, [{ type: "hello", token: "secret" }]);
  socket.welcome([{ name: "Filesystem", methods: [] }]);
  const second = client.Plugins.App.getInfo();
  const [a, b] = socket.calls();
  assert.equal(a.plugin, "Filesystem");
  assert.equal(a.method, "stat");
  assert.deepEqual(a.options, { path: "a" });
  assert.deepEqual([b.plugin, b.method, b.options], ["App", "getInfo", {}]);
  assert.notEqual(a.id, b.id);
  socket.deliver({ type: "result", id: b.id, ok: true, data: { name: "Demo" } });
  socket.deliver({ type: "result", id: a.id, ok: false, error: { message: "File does not exist.", code: "TQ-PLUG-FILE-0008" } });
  assert.deepEqual(await second, { name: "Demo" });
  await assert.rejects(first, (error) => error instanceof TidewayError && error.message === "File does not exist." && error.code === "TQ-PLUG-FILE-0008");
  assert.equal(client.state, "open");
  assert.equal(await client.isPluginAvailable("Filesystem"), true);
  assert.equal(await client.isPluginAvailable("Nope"), false);
});

test("answers: resolved with no data, rejected without a code, a bridge error for the call, late answers ignored", async () => {
  const { client, socket } = connectedClient();
  const none = client.Plugins.App.getLaunchUrl();
  const plain = client.Plugins.BluetoothLe.read({ deviceId: "X" });
  const refused = client.Plugins.Nope.x();
  const [c1, c2, c3] = socket.calls();
  socket.deliver({ type: "result", id: c1.id, ok: true });
  socket.deliver({ type: "result", id: c1.id, ok: true, data: { late: true } });
  socket.deliver({ type: "result", id: c2.id, ok: false, error: { message: "Read timeout." } });
  socket.deliver({ type: "error", id: c3.id, message: 'Call "x" is still open', line: 4 });
  assert.equal(await none, undefined);
  await assert.rejects(plain, (error) => error.message === "Read timeout." && !("code" in error));
  await assert.rejects(refused, (error) => error.code === "BRIDGE");
});

test("a kept-alive call gives its callback every answer until it closes", async () => {
  const { client, socket } = connectedClient();
  const chunks = [];
  const done = client.Plugins.Filesystem.readFileInChunks({ path: "big", chunkSize: 3 }, (data, error) => chunks.push(data ?? error));
  const { id } = socket.calls()[0];
  socket.deliver({ type: "result", id, ok: true, keepAlive: true, data: { data: "AAE" } });
  socket.deliver({ type: "result", id, ok: true, keepAlive: true, data: { data: "AgM" } });
  socket.deliver({ type: "result", id, ok: true, data: { data: "" } });
  socket.deliver({ type: "result", id, ok: true, data: { data: "after close" } });
  assert.deepEqual(await done, { data: "" });
  assert.deepEqual(chunks, [{ data: "AAE" }, { data: "AgM" }, { data: "" }]);

  const failures = [];
  const failing = client.Plugins.Filesystem.readFileInChunks({ path: "bad" }, (data, error) => failures.push(error));
  const second = socket.calls()[1].id;
  socket.deliver({ type: "result", id: second, ok: true, keepAlive: true, data: { data: "AA" } });
  socket.deliver({ type: "result", id: second, ok: false, error: { message: "Can't read file.", code: "TQ-PLUG-FILE-0013" } });
  await assert.rejects(failing, { code: "TQ-PLUG-FILE-0013" });
  assert.equal(failures.length, 2);
  assert.equal(failures[1].message, "Can't read file.");
});

test("listeners: one listen per event, unlisten with the last handle, events to every function", async () => {
  const { client, socket } = connectedClient();
  const seen = [];
  const first = client.Plugins.BluetoothLe.addListener("onScanResult", (data) => seen.push(["a", data.rssi]));
  const second = await client.Plugins.BluetoothLe.addListener("onScanResult", (data) => seen.push(["b", data.rssi]));
  client.Plugins.App.addListener("pause", () => seen.push(["pause"]));
  const listens = () => socket.sent.filter((m) => m.type === "listen" || m.type === "unlisten");
  assert.deepEqual(listens(), [
    { type: "listen", plugin: "BluetoothLe", event: "onScanResult" },
    { type: "listen", plugin: "App", event: "pause" },
  ]);
  socket.deliver({ type: "event", plugin: "BluetoothLe", event: "onScanResult", data: { rssi: -60 } });
  socket.deliver({ type: "event", plugin: "App", event: "pause" });
  socket.deliver({ type: "event", plugin: "App", event: "resume" });
  await first.remove();
  socket.deliver({ type: "event", plugin: "BluetoothLe", event: "onScanResult", data: { rssi: -61 } });
  assert.equal(listens().length, 2, "a listener remains, so nothing is unlistened yet");
  await second.remove();
  await second.remove();
  await client.Plugins.App.removeAllListeners();
  assert.deepEqual(listens().slice(2), [
    { type: "unlisten", plugin: "BluetoothLe", event: "onScanResult" },
    { type: "unlisten", plugin: "App", event: "pause" },
  ]);
  socket.deliver({ type: "event", plugin: "BluetoothLe", event: "onScanResult", data: { rssi: -62 } });
  assert.deepEqual(seen, [["a", -60], ["b", -60], ["pause"], ["b", -61]]);
});

test("a Date anywhere in the options travels as {$date: ISO}; an invalid one rejects the call", async () => {
  const { client, socket } = connectedClient();
  const at = new Date(Date.UTC(2026, 11, 20, 8, 30));
  client.Plugins.LocalNotifications.schedule({
    notifications: [{ id: 1, title: "t", body: "b", schedule: { at }, extra: { when: [at], text: "2026" } }],
  });
  const [notification] = socket.calls()[0].options.notifications;
  assert.deepEqual(notification.schedule, { at: { $date: "2026-12-20T08:30:00.000Z" } });
  assert.deepEqual(notification.extra, { when: [{ $date: "2026-12-20T08:30:00.000Z" }], text: "2026" });
  await assert.rejects(client.Plugins.LocalNotifications.schedule({ at: new Date(NaN) }), TypeError);
  assert.equal(socket.calls().length, 1);
});

test("reconnect: back-off, open calls fail, listeners come back, queued calls go out, token refused ends it", async () => {
  const { client, socket, timers } = connectedClient({ minDelay: 100, maxDelay: 400 });
  const states = [];
  client.onStateChange((state) => states.push(state));
  client.Plugins.App.addListener("appUrlOpen", () => {});
  const inFlight = client.Plugins.Filesystem.stat({ path: "a" });
  socket.drop();
  await assert.rejects(inFlight, { code: "DISCONNECTED" });
  const queued = client.Plugins.App.getState();

  // Three failed attempts: the delays double up to the ceiling.
  for (let i = 0; i < 3; i++) {
    timers.fireNext();
    FakeSocket.instances.at(-1).drop();
  }
  timers.fireNext();
  const again = FakeSocket.instances.at(-1);
  assert.deepEqual(timers.delays(), [100, 200, 400, 400]);
  again.open();
  again.welcome();
  assert.deepEqual(
    again.sent.map((m) => m.type),
    ["hello", "listen", "call"],
    "the token, then the listeners, then the call that waited",
  );
  again.deliver({ type: "result", id: again.calls()[0].id, ok: true, data: { isActive: true } });
  assert.deepEqual(await queued, { isActive: true });
  assert.deepEqual(states, ["reconnecting", "open"]);

  // A later drop starts from the shortest delay again.
  again.drop();
  assert.equal(timers.delays().at(-1), 100);
  timers.fireNext();
  const refused = FakeSocket.instances.at(-1);
  const waiting = client.Plugins.App.getState();
  refused.open();
  refused.drop(4401);
  await assert.rejects(waiting, { code: "UNAUTHORIZED" });
  assert.equal(client.state, "refused");
  const before = timers.delays().length;
  await assert.rejects(client.Plugins.App.getState(), { code: "UNAUTHORIZED" });
  assert.equal(timers.delays().length, before, "no reconnect after the token was refused");
});

test("close abandons open calls and stops for good; another page taking over does too", async () => {
  const { client, socket } = connectedClient();
  const open = client.Plugins.BluetoothLe.requestDevice({});
  client.close();
  assert.deepEqual(socket.closed, { code: 1000, reason: "The page went away." });
  await assert.rejects(open, { code: "ABANDONED" });
  await assert.rejects(client.Plugins.App.getState(), { code: "ABANDONED" });

  const other = connectedClient();
  const pending = other.client.Plugins.App.getState();
  other.socket.drop(4409);
  await assert.rejects(pending, { code: "REPLACED" });
  assert.equal(other.client.state, "replaced");
});

test("sim reports reach onSim; simulate sends a sim command; a throwing listener does not stop the others", async () => {
  const { client, socket } = connectedClient();
  const reports = [];
  const originalError = globalThis.reportError;
  const reported = [];
  globalThis.reportError = (error) => reported.push(error.message);
  try {
    client.onSim(() => {
      throw new Error("listener failed");
    });
    client.onSim((report) => reports.push(report.op));
    socket.deliver({ type: "sim", op: "ui.presented", presentation: 1, kind: "alert", actions: ["Cancel"] });
  } finally {
    globalThis.reportError = originalError;
  }
  client.simulate({ op: "ui.tap", presentation: 1, index: 0 });
  assert.deepEqual(reports, ["ui.presented"]);
  assert.deepEqual(reported, ["listener failed"]);
  assert.deepEqual(socket.sent.at(-1), { op: "ui.tap", presentation: 1, index: 0, type: "sim" });
  await flush();
});

test("back-off doubles from the floor to the ceiling", () => {
  assert.deepEqual([0, 1, 2, 3, 4, 60].map((n) => backoffDelay(n, 250, 5000)), [250, 500, 1000, 2000, 4000, 5000]);
});

test("under tideway dev: the runtime's reload reaches onReload, and the page's errors go out as console messages", async () => {
  let reloads = 0;
  const { client, socket } = connectedClient({ onReload: () => reloads++ });
  socket.deliver({ type: "reload" });
  assert.equal(reloads, 1);
  client.reportPageError({ message: "boom", source: "app.js", line: 3, column: 7 });
  assert.deepEqual(socket.sent.at(-1), { message: "boom", source: "app.js", line: 3, column: 7, type: "console" });
  // Without onReload a reload message changes nothing.
  const plain = connectedClient();
  plain.socket.deliver({ type: "reload" });
  await flush();
});
