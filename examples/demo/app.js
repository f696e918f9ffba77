// The demo application: one tab per plugin, each running the plugin's main flow on the simulated radio
// and the embedded notification center. Served by `tideway serve examples/demo`.
import { Tideway } from "/_tideway/tideway.js";

const { BluetoothLe, Filesystem, LocalNotifications, App } = Tideway.Plugins;
const $ = (id) => document.getElementById(id);

function show(id, text, failed = false) {
  $(id).textContent = text;
  $(id).classList.toggle("error", failed);
}

function append(listId, text) {
  const item = document.createElement("li");
  item.textContent = text;
  $(listId).append(item);
  return item;
}

function fill(listId, texts) {
  $(listId).replaceChildren(...texts.map((text) => Object.assign(document.createElement("li"), { textContent: text })));
}

const time = () => new Date().toTimeString().slice(0, 8);

// A button's work; a failure shows in the status next to it (or the tab's log).
function onClick(id, statusId, work) {
  $(id).addEventListener("click", async () => {
    try {
      await work();
    } catch (error) {
      show(statusId, error.code ? `${error.message} (${error.code})` : error.message, true);
    }
  });
}

// --- Tabs, connection, clock -----------------------------------------------------------------------

for (const tab of document.querySelectorAll("[role=tab]")) {
  tab.addEventListener("click", () => {
    for (const other of document.querySelectorAll("[role=tab]")) other.setAttribute("aria-selected", String(other === tab));
    for (const panel of document.querySelectorAll("[role=tabpanel]")) panel.hidden = panel.id !== tab.dataset.tab;
  });
}

Tideway.onStateChange((state) => {
  $("connection").dataset.state = state;
  $("connection").textContent = state;
});

for (const button of document.querySelectorAll("[data-advance]")) {
  button.addEventListener("click", () => Tideway.simulate({ op: "clock.advance", seconds: Number(button.dataset.advance) }));
}

// --- Bluetooth -------------------------------------------------------------------------------------

const HEART_RATE = "180d";
const HEART_RATE_MEASUREMENT = "2a37";
let chosen = null; // {deviceId, name}
let heartRateListener = null;
let disconnectedListener = null;

// Heart Rate Measurement: a flags byte, then the rate as one byte, or two (little-endian) when bit 0 is set.
function heartRate(hex) {
  const bytes = hex.match(/../g).map((pair) => parseInt(pair, 16));
  return bytes[0] & 1 ? bytes[1] | (bytes[2] << 8) : bytes[1];
}

function setupBluetooth() {
  onClick("ble-initialize", "ble-status", async () => {
    await BluetoothLe.initialize();
    const { value } = await BluetoothLe.isEnabled();
    show("ble-status", value ? "ready, Bluetooth is on" : "initialized, Bluetooth is off");
  });

  const seen = new Map();
  BluetoothLe.addListener("onScanResult", (result) => {
    const { deviceId, name } = result.device;
    const text = `${name ?? result.localName ?? "Unknown"}  ${result.rssi} dBm  ${deviceId}`;
    if (seen.has(deviceId)) seen.get(deviceId).textContent = text;
    else seen.set(deviceId, append("ble-results", text));
  });
  onClick("ble-scan", "ble-status", async () => {
    seen.clear();
    $("ble-results").replaceChildren();
    await BluetoothLe.requestLEScan({ services: [HEART_RATE] });
    show("ble-status", "scanning");
  });
  onClick("ble-stop-scan", "ble-status", async () => {
    await BluetoothLe.stopLEScan();
    show("ble-status", "scan stopped");
  });

  onClick("ble-choose", "ble-device", async () => {
    show("ble-device", "choosing…");
    chosen = await BluetoothLe.requestDevice({ services: [HEART_RATE], displayMode: "list" });
    show("ble-device", `${chosen.name ?? "Unknown"} (${chosen.deviceId})`);
  });

  onClick("ble-connect", "ble-device", async () => {
    if (!chosen) throw new Error("Choose a device first.");
    const { deviceId } = chosen;
    show("ble-device", `connecting to ${chosen.name ?? deviceId}…`);
    await disconnectedListener?.remove();
    disconnectedListener = BluetoothLe.addListener(`disconnected|${deviceId}`, () => {
      show("ble-device", `${chosen?.name ?? deviceId} disconnected`);
      $("ble-heart-rate").textContent = "--";
    });
    await BluetoothLe.connect({ deviceId });
    await heartRateListener?.remove();
    heartRateListener = BluetoothLe.addListener(`notification|${deviceId}|${HEART_RATE}|${HEART_RATE_MEASUREMENT}`, ({ value }) => {
      $("ble-heart-rate").textContent = String(heartRate(value));
    });
    await BluetoothLe.startNotifications({ deviceId, service: HEART_RATE, characteristic: HEART_RATE_MEASUREMENT });
    show("ble-device", `connected to ${chosen.name ?? deviceId}`);
  });

  onClick("ble-disconnect", "ble-device", async () => {
    if (!chosen) throw new Error("Choose a device first.");
    await BluetoothLe.disconnect({ deviceId: chosen.deviceId });
  });
}

// --- Files -----------------------------------------------------------------------------------------

function setupFiles() {
  onClick("files-list", "files-download-status", async () => {
    const { files } = await Filesystem.readdir({ path: "", directory: "DOCUMENTS" });
    fill("files-listing", files.length ? files.map((f) => `${f.name}  ${f.type === "directory" ? "folder" : `${f.size} bytes`}`) : ["(empty)"]);
  });

  onClick("files-write", "files-content", async () => {
    await Filesystem.writeFile({ path: $("files-name").value, directory: "DOCUMENTS", data: $("files-text").value, encoding: "utf8" });
    show("files-content", `wrote ${$("files-name").value}`);
  });
  onClick("files-read", "files-content", async () => {
    const { data } = await Filesystem.readFile({ path: $("files-name").value, directory: "DOCUMENTS", encoding: "utf8" });
    show("files-content", data);
  });

  const bar = $("files-download-progress");
  Filesystem.addListener("progress", ({ bytes, contentLength }) => {
    if (contentLength > 0) bar.value = Math.floor((100 * bytes) / contentLength);
  });
  onClick("files-download", "files-download-status", async () => {
    bar.value = 0;
    show("files-download-status", "downloading…");
    // Any URL will do; the demo fetches its own script from the server that serves it.
    const { path } = await Filesystem.downloadFile({ url: new URL("app.js", location.href).href, path: "downloads/app.js", directory: "DOCUMENTS", progress: true });
    bar.value = 100;
    show("files-download-status", `saved to ${path}`);
  });

  const chunkBar = $("files-chunked-progress");
  onClick("files-chunked", "files-chunked-status", async () => {
    const size = 4 * 1024 * 1024;
    const line = "Tideway reads large files piece by piece, one chunk in memory at a time.\n";
    const text = line.repeat(Math.ceil(size / line.length)).slice(0, size);
    chunkBar.value = 0;
    show("files-chunked-status", "writing…");
    await Filesystem.writeFile({ path: "large.txt", directory: "DOCUMENTS", data: text, encoding: "utf8" });
    let chunks = 0;
    let bytes = 0;
    await Filesystem.readFileInChunks({ path: "large.txt", directory: "DOCUMENTS", encoding: "utf8", chunkSize: 256 * 1024 }, (chunk) => {
      if (!chunk || chunk.data === "") return;
      chunks += 1;
      bytes += chunk.data.length;
      chunkBar.value = Math.floor((100 * bytes) / size);
      show("files-chunked-status", `${chunks} chunks, ${bytes} bytes`);
    });
    show("files-chunked-status", `${chunks} chunks, ${bytes} bytes: done${bytes === size ? "" : " (size differs!)"}`);
  });
}

// --- Notifications ---------------------------------------------------------------------------------

let nextNotification = 1;

function describe(notification) {
  const at = notification.schedule?.at ? ` at ${new Date(notification.schedule.at).toTimeString().slice(0, 8)}` : "";
  return `#${notification.id} ${notification.title}${at}`;
}

async function setupNotifications() {
  await LocalNotifications.registerActionTypes({
    types: [{ id: "TEA", actions: [{ id: "snooze", title: "Snooze" }, { id: "drink", title: "Drink it", foreground: true }] }],
  });
  LocalNotifications.addListener("localNotificationReceived", (n) => append("notes-log", `${time()} shown: ${describe(n)}`));
  LocalNotifications.addListener("localNotificationActionPerformed", ({ actionId, notification }) =>
    append("notes-log", `${time()} action "${actionId}" on #${notification.id}`),
  );

  onClick("notes-permission", "notes-permission-status", async () => {
    const { display } = await LocalNotifications.requestPermissions();
    show("notes-permission-status", display);
  });
  onClick("notes-schedule", "notes-permission-status", async () => {
    const id = nextNotification++;
    const at = new Date(Date.now() + 10_000);
    await LocalNotifications.schedule({
      notifications: [{ id, title: "Tea is ready", body: `Steeped since ${at.toTimeString().slice(0, 8)}.`, schedule: { at }, actionTypeId: "TEA", extra: { cup: id } }],
    });
    append("notes-log", `${time()} scheduled #${id} for ${at.toTimeString().slice(0, 8)}`);
  });
  onClick("notes-refresh", "notes-permission-status", async () => {
    const pending = await LocalNotifications.getPending();
    const delivered = await LocalNotifications.getDeliveredNotifications();
    fill("notes-pending", pending.notifications.map(describe));
    fill("notes-delivered", delivered.notifications.map(describe));
  });
}

// --- App -------------------------------------------------------------------------------------------

async function setupApp() {
  const logEvent = (text) => append("app-log", `${time()} ${text}`);
  App.addListener("appStateChange", ({ isActive }) => logEvent(`appStateChange isActive=${isActive}`));
  App.addListener("pause", () => logEvent("pause"));
  App.addListener("resume", () => logEvent("resume"));
  App.addListener("appUrlOpen", ({ url }) => logEvent(`appUrlOpen ${url ?? "(no URL)"}`));

  const info = await App.getInfo().catch((error) => ({ error: error.message }));
  const { isActive } = await App.getState();
  const launch = await App.getLaunchUrl();
  const { value: language } = await App.getAppLanguage();
  const rows = { ...info, language: language ?? "(none)", active: String(isActive), "launch URL": launch?.url ?? "(none)" };
  $("app-info").replaceChildren(
    ...Object.entries(rows).flatMap(([key, value]) => [
      Object.assign(document.createElement("dt"), { textContent: key }),
      Object.assign(document.createElement("dd"), { textContent: value }),
    ]),
  );

  const moveTo = (state) => Tideway.simulate({ op: "app.state", state });
  $("app-background").addEventListener("click", () => moveTo("background"));
  $("app-foreground").addEventListener("click", () => moveTo("active"));
  $("app-open-url").addEventListener("click", () => Tideway.simulate({ op: "app.openUrl", url: "demo://item/4" }));
  document.addEventListener("visibilitychange", () => {
    if ($("app-follow-visibility").checked) moveTo(document.visibilityState === "hidden" ? "background" : "active");
  });
}

// --- Start -----------------------------------------------------------------------------------------

const setups = { BluetoothLe: setupBluetooth, Filesystem: setupFiles, LocalNotifications: setupNotifications, App: setupApp };

const welcome = await Tideway.ready();
$("clock").hidden = !welcome.virtualClock;
for (const panel of document.querySelectorAll("[role=tabpanel]")) {
  const plugin = panel.dataset.plugin;
  const available = welcome.plugins.some((p) => p.name === plugin);
  panel.classList.toggle("unavailable", !available);
  if (available) {
    try {
      await setups[plugin]();
    } catch (error) {
      console.error(`${plugin}:`, error);
    }
  }
}
document.body.dataset.ready = "true";
