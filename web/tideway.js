// Tideway's JS client: the web application's side of the bridge. Plain ES module, no build step.
//
//   import { Tideway } from "/_tideway/tideway.js";
//   const { data } = await Tideway.Plugins.Filesystem.readFile({ path: "a.txt", directory: "DOCUMENTS", encoding: "utf8" });
//   const handle = Tideway.Plugins.App.addListener("appStateChange", ({ isActive }) => { ... });
//   await handle.remove();
//
// In a page served by `tideway serve`, `Tideway` (also `globalThis.Tideway`) connects by itself, with the
// launch token from the address's fragment, and draws the native UI of the plugins as an overlay.
// `createClient` makes a client for any other setting (tests, a socket of your own).

import { inTidewayWindow, WebKitSocket } from "./webkit.js";

export const SOCKET_PATH = "/_tideway/socket";
const TOKEN_KEY = "tideway-token";

// The server's close codes after which reconnecting cannot help.
const CLOSE_TOKEN_REFUSED = 4401;
const CLOSE_REPLACED = 4409;

// A rejected call: the plugin's message and, when it gave one, its code (and data).
export class TidewayError extends Error {
  constructor(message, code, data) {
    super(message);
    this.name = "TidewayError";
    if (code !== undefined) this.code = code;
    if (data !== undefined) this.data = data;
  }
}

// JSON text of a message; a Date anywhere in it travels as {"$date": ISO 8601}.
export function encodeMessage(message) {
  return JSON.stringify(message, function (key, value) {
    const original = this[key];
    if (original instanceof Date) {
      if (Number.isNaN(original.getTime())) throw new TypeError("An invalid Date cannot be sent to Tideway.");
      return { $date: original.toISOString() };
    }
    return value;
  });
}

function randomPrefix() {
  const bytes = new Uint8Array(6);
  if (globalThis.crypto?.getRandomValues) {
    globalThis.crypto.getRandomValues(bytes);
  } else {
    for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
  }
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// Delay before reconnect attempt `attempt` (0, 1, 2 ...): doubling from `minDelay` up to `maxDelay`.
export function backoffDelay(attempt, minDelay, maxDelay) {
  return Math.min(maxDelay, minDelay * 2 ** Math.min(attempt, 20));
}

const listenerKey = (plugin, event) => `${plugin}\u0000${event}`;

// A handle that also works when awaited (`await addListener(...)` gives a plain handle).
function listenerHandle(remove) {
  return {
    remove,
    then(resolve, reject) {
      return Promise.resolve({ remove }).then(resolve, reject);
    },
  };
}

// options: url (ws:// address of the bridge's socket), token (this launch's token), WebSocket (the socket
// class; the platform's by default), setTimeout / clearTimeout, minDelay / maxDelay (reconnect back-off, ms),
// onReload (the runtime asks for the page to load again: `tideway dev` after a file changed).
export function createClient(options) {
  const {
    url,
    token,
    onReload = () => {},
    WebSocket: Socket = globalThis.WebSocket,
    setTimeout: startTimer = globalThis.setTimeout.bind(globalThis),
    clearTimeout: stopTimer = globalThis.clearTimeout.bind(globalThis),
    minDelay = 250,
    maxDelay = 5000,
  } = options;

  const idPrefix = randomPrefix();
  let nextId = 1;
  let socket = null;
  let state = "connecting"; // connecting | open | reconnecting | closed | refused | replaced
  let attempt = 0;
  let reconnectTimer = null;
  let welcome = null;
  const pending = new Map(); // id -> { resolve, reject, callback, settled }
  const outbox = []; // {text, call} waiting for the connection
  const listeners = new Map(); // plugin\0event -> { plugin, event, fns: Set }
  const simListeners = new Set();
  const stateListeners = new Set();
  const errorListeners = new Set();
  let readyWaiters = [];

  function setState(next, detail) {
    if (state === next) return;
    state = next;
    for (const fn of [...stateListeners]) safely(fn, next, detail);
  }

  function safely(fn, ...args) {
    try {
      fn(...args);
    } catch (error) {
      // A listener's failure must not stop the bridge; report it where the page's own errors go.
      (globalThis.reportError ?? console.error)(error);
    }
  }

  function isFinal() {
    return state === "closed" || state === "refused" || state === "replaced";
  }

  function finalError() {
    if (state === "refused") return new TidewayError("Tideway refused this page's launch token.", "UNAUTHORIZED");
    if (state === "replaced") return new TidewayError("The application was opened in another page.", "REPLACED");
    return new TidewayError("The connection to Tideway was closed.", "ABANDONED");
  }

  // Rejects the open calls (only those already sent, when `sentOnly`).
  function rejectPending(error, sentOnly = false) {
    for (const [id, call] of [...pending]) {
      if (sentOnly && !call.sent) continue;
      pending.delete(id);
      call.fail(error);
    }
  }

  function connect() {
    reconnectTimer = null;
    let opened;
    try {
      opened = new Socket(url);
    } catch (error) {
      scheduleReconnect();
      return;
    }
    socket = opened;
    opened.onopen = () => opened.send(JSON.stringify({ type: "hello", token }));
    opened.onmessage = (event) => {
      if (socket === opened) receive(event.data);
    };
    opened.onclose = (event) => {
      if (socket === opened) lost(event.code);
    };
    opened.onerror = () => {}; // a close always follows
  }

  function lost(code) {
    socket = null;
    welcome = null;
    if (isFinal()) return;
    if (code === CLOSE_TOKEN_REFUSED) {
      setState("refused");
    } else if (code === CLOSE_REPLACED) {
      setState("replaced");
    }
    if (isFinal()) {
      outbox.length = 0;
      rejectPending(finalError());
      rejectReady(finalError());
      return;
    }
    // What was in flight cannot be recovered: answers sent while the socket was down are gone. Calls
    // still waiting in the outbox go out after reconnecting.
    rejectPending(new TidewayError("The connection to Tideway was lost.", "DISCONNECTED"), true);
    setState("reconnecting");
    scheduleReconnect();
  }

  function scheduleReconnect() {
    if (isFinal() || reconnectTimer !== null) return;
    reconnectTimer = startTimer(connect, backoffDelay(attempt++, minDelay, maxDelay));
  }

  function receive(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    switch (message?.type) {
      case "hello":
        opened(message);
        break;
      case "result":
        answer(message);
        break;
      case "event":
        dispatchEvent(message);
        break;
      case "sim":
        for (const fn of [...simListeners]) safely(fn, message);
        break;
      case "error":
        bridgeError(message);
        break;
      case "reload":
        safely(onReload);
        break;
    }
  }

  function opened(message) {
    welcome = message;
    attempt = 0;
    // Listeners first, so that events retained for them arrive before anything the page asks next.
    for (const { plugin, event } of listeners.values()) socket.send(encodeMessage({ type: "listen", plugin, event }));
    for (const item of outbox.splice(0)) send(item);
    setState("open");
    const waiters = readyWaiters;
    readyWaiters = [];
    for (const waiter of waiters) waiter.resolve(message);
  }

  function rejectReady(error) {
    const waiters = readyWaiters;
    readyWaiters = [];
    for (const waiter of waiters) waiter.reject(error);
  }

  function answer(message) {
    const call = pending.get(message.id);
    if (!call) return; // a call of an earlier page, or one already settled
    if (!message.keepAlive) pending.delete(message.id);
    if (message.ok) {
      call.succeed(message.data, Boolean(message.keepAlive));
    } else {
      pending.delete(message.id);
      const error = message.error ?? {};
      call.fail(new TidewayError(error.message ?? "The call failed.", error.code, error.data));
    }
  }

  function bridgeError(message) {
    if (message.id !== undefined && pending.has(message.id)) {
      const call = pending.get(message.id);
      pending.delete(message.id);
      call.fail(new TidewayError(message.message, "BRIDGE"));
      return;
    }
    if (errorListeners.size === 0) console.warn("Tideway:", message.message);
    for (const fn of [...errorListeners]) safely(fn, message);
  }

  function dispatchEvent(message) {
    const entry = listeners.get(listenerKey(message.plugin, message.event));
    if (!entry) return;
    for (const fn of [...entry.fns]) safely(fn, message.data);
  }

  function send(item) {
    socket.send(item.text);
    if (item.call) item.call.sent = true;
  }

  function post(text, call) {
    if (state === "open" && socket) {
      send({ text, call });
    } else {
      outbox.push({ text, call });
    }
  }

  function call(plugin, method, options = {}, callback) {
    if (isFinal()) return Promise.reject(finalError());
    const id = `${idPrefix}-${nextId++}`;
    let text;
    try {
      text = encodeMessage({ type: "call", id, plugin, method, options: options ?? {} });
    } catch (error) {
      return Promise.reject(error);
    }
    let entry;
    const promise = new Promise((resolve, reject) => {
      entry = {
        sent: false,
        succeed(data, keepAlive) {
          if (callback) {
            safely(callback, data, undefined);
            if (!keepAlive) resolve(data);
          } else if (!this.settled) {
            // Without a callback the first answer settles the promise; later ones have nobody to go to.
            this.settled = true;
            resolve(data);
          }
        },
        fail(error) {
          if (callback) safely(callback, undefined, error);
          reject(error);
        },
      };
      pending.set(id, entry);
    });
    // With a callback the error reaches the page through it; an unawaited promise must not add noise.
    if (callback) promise.catch(() => {});
    post(text, entry);
    return promise;
  }

  function addListener(plugin, event, fn) {
    if (typeof fn !== "function") throw new TypeError("addListener needs a function");
    const key = listenerKey(plugin, event);
    let entry = listeners.get(key);
    if (!entry) {
      entry = { plugin, event, fns: new Set() };
      listeners.set(key, entry);
      if (state === "open" && socket) socket.send(encodeMessage({ type: "listen", plugin, event }));
    }
    // The same function added twice is two registrations, each removed by its own handle.
    const registration = (data) => fn(data);
    entry.fns.add(registration);
    return listenerHandle(async () => {
      if (!entry.fns.delete(registration)) return;
      if (entry.fns.size === 0 && listeners.get(key) === entry) {
        listeners.delete(key);
        if (state === "open" && socket) socket.send(encodeMessage({ type: "unlisten", plugin, event }));
      }
    });
  }

  async function removeAllListeners(plugin) {
    for (const [key, entry] of [...listeners]) {
      if (entry.plugin !== plugin) continue;
      listeners.delete(key);
      if (state === "open" && socket) socket.send(encodeMessage({ type: "unlisten", plugin, event: entry.event }));
    }
  }

  const pluginProxies = new Map();
  function pluginProxy(plugin) {
    if (!pluginProxies.has(plugin)) {
      const methods = {
        addListener: (event, fn) => addListener(plugin, event, fn),
        removeAllListeners: () => removeAllListeners(plugin),
      };
      pluginProxies.set(
        plugin,
        new Proxy(methods, {
          get(target, name) {
            if (typeof name !== "string" || name === "then") return undefined;
            if (name in target) return target[name];
            return (options, callback) => call(plugin, name, options, callback);
          },
        }),
      );
    }
    return pluginProxies.get(plugin);
  }

  const client = {
    Plugins: new Proxy(
      {},
      { get: (target, name) => (typeof name === "string" && name !== "then" ? pluginProxy(name) : undefined) },
    ),
    call,
    addListener,
    removeAllListeners,
    get state() {
      return state;
    },
    // The server's greeting: {runtime, version, plugins: [{name, methods: [{name, returnType}]}]}.
    ready() {
      if (welcome) return Promise.resolve(welcome);
      if (isFinal()) return Promise.reject(finalError());
      return new Promise((resolve, reject) => readyWaiters.push({ resolve, reject }));
    },
    async isPluginAvailable(name) {
      const hello = await client.ready();
      return hello.plugins.some((plugin) => plugin.name === name);
    },
    // An error of the page, for the terminal of `tideway dev`: {level, message, source, line, column}.
    reportPageError(report) {
      if (isFinal()) return;
      post(encodeMessage({ ...report, type: "console" }));
    },
    // A command for the simulated platform ({op: "ui.tap", ...}); its reports reach onSim listeners.
    simulate(command) {
      if (isFinal()) return;
      post(encodeMessage({ ...command, type: "sim" }));
    },
    onSim(fn) {
      simListeners.add(fn);
      return { remove: () => simListeners.delete(fn) };
    },
    onStateChange(fn) {
      stateListeners.add(fn);
      return { remove: () => stateListeners.delete(fn) };
    },
    // Malformed-message reports of the runtime that belong to no call.
    onError(fn) {
      errorListeners.add(fn);
      return { remove: () => errorListeners.delete(fn) };
    },
    // Ends the connection for good; calls still open are abandoned.
    close() {
      if (isFinal()) return;
      setState("closed");
      if (reconnectTimer !== null) stopTimer(reconnectTimer);
      reconnectTimer = null;
      const closing = socket;
      socket = null;
      outbox.length = 0;
      rejectPending(finalError());
      rejectReady(finalError());
      if (closing) closing.close(1000, "The page went away.");
    },
  };

  connect();
  return client;
}

// The launch token: from the address's fragment the first time (then kept for this tab, and taken out of
// the address bar), or from the tab's storage after a reload.
function launchToken() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const given = fragment.get(TOKEN_KEY);
  if (given) {
    try {
      sessionStorage.setItem(TOKEN_KEY, given);
      fragment.delete(TOKEN_KEY);
      const rest = fragment.toString();
      history.replaceState(history.state, "", location.pathname + location.search + (rest ? `#${rest}` : ""));
    } catch {
      // Storage may be switched off; the token still works for this page.
    }
    return given;
  }
  try {
    return sessionStorage.getItem(TOKEN_KEY) ?? "";
  } catch {
    return "";
  }
}

// Where in the application's code a stack was: the first frame outside the client.
function codePosition(stack) {
  for (const line of String(stack ?? "").split("\n")) {
    const found = /((?:https?|tideway):\/\/[^\s()]+):(\d+):(\d+)/.exec(line);
    if (found && !found[1].includes("/_tideway/")) return { source: found[1], line: Number(found[2]), column: Number(found[3]) };
  }
  return {};
}

function shortSource(source) {
  try {
    const url = new URL(source);
    return url.origin === location.origin ? url.pathname.replace(/^\//, "") : source;
  } catch {
    return source ?? "";
  }
}

// Under `tideway dev` the page's uncaught errors, rejections and console.error calls go to the terminal,
// with their position in the code. Until the greeting says whether this is dev, they wait.
function reportPageErrors(client) {
  let waiting = []; // until the greeting
  let reporting = false;
  const report = (item) => {
    const full = { level: "error", ...item, source: shortSource(item.source) };
    if (waiting) waiting.push(full);
    else if (reporting) client.reportPageError(full);
  };
  addEventListener("error", (event) => {
    if (event instanceof ErrorEvent) report({ message: event.message, source: event.filename, line: event.lineno, column: event.colno });
  });
  addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    report({ message: `Unhandled rejection: ${reason?.message ?? String(reason)}`, ...codePosition(reason?.stack) });
  });
  const consoleError = console.error.bind(console);
  console.error = (...items) => {
    consoleError(...items);
    if (!waiting && !reporting) return;
    const text = items.map((item) => (item instanceof Error ? item.message : typeof item === "string" ? item : safeJson(item))).join(" ");
    const error = items.find((item) => item instanceof Error);
    report({ message: text, ...codePosition(error?.stack ?? new Error().stack) });
  };
  client.ready().then(
    (welcome) => {
      const early = waiting;
      waiting = null;
      reporting = welcome.dev === true;
      if (reporting) for (const item of early) client.reportPageError(item);
    },
    () => {},
  );
}

function safeJson(value) {
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

function createPageClient() {
  // In Tideway's window the bridge is the web view's own; in a browser, the server's socket.
  const onReload = () => location.reload();
  const client = inTidewayWindow()
    ? createClient({ url: "tideway:bridge", token: "", WebSocket: WebKitSocket, onReload })
    : createClient({ url: `ws://${location.host}${SOCKET_PATH}`, token: launchToken(), onReload });
  reportPageErrors(client);
  addEventListener("pagehide", (event) => {
    if (!event.persisted) client.close();
  });
  if (typeof document !== "undefined") {
    import("./overlay.js").then(({ installOverlay }) => installOverlay(client)).catch((error) => console.error(error));
  }
  return client;
}

export const Tideway = typeof location !== "undefined" && typeof WebSocket !== "undefined" ? createPageClient() : null;
if (Tideway) globalThis.Tideway = Tideway;
