// Compiled (not run) by types.test.mjs: how an application uses the declarations, and misuse they catch.
import { createClient, Tideway, TidewayError } from "../../web/tideway.js";
import type { LocalNotification, ScanResult } from "../../web/tideway.js";

async function usage(): Promise<void> {
  const client = Tideway ?? createClient({ url: "ws://127.0.0.1:8765/_tideway/socket", token: "t" });
  const { Filesystem, BluetoothLe, LocalNotifications, App } = client.Plugins;

  const { data }: { data: string } = await Filesystem.readFile({ path: "a.txt", directory: "DOCUMENTS", encoding: "utf8" });
  const { uri }: { uri: string } = await Filesystem.writeFile({ path: "a.txt", directory: "DOCUMENTS", data, recursive: true });
  await Filesystem.readFileInChunks({ path: uri, chunkSize: 65536 }, (chunk, error) => {
    if (chunk) chunk.data.length;
    if (error) error.message;
  });
  const progress = Filesystem.addListener("progress", ({ bytes, contentLength }) => bytes / contentLength);
  await progress.remove();
  const awaited = await Filesystem.addListener("progress", () => {});
  await awaited.remove();

  await BluetoothLe.initialize();
  const device = await BluetoothLe.requestDevice({ services: ["180d"], displayMode: "list" });
  await BluetoothLe.connect({ deviceId: device.deviceId, timeout: 10000 });
  const { value }: { value: string } = await BluetoothLe.read({ deviceId: device.deviceId, service: "180d", characteristic: "2a37" });
  BluetoothLe.addListener("onScanResult", (result: ScanResult) => result.device.name ?? result.rssi);
  BluetoothLe.addListener(`notification|${device.deviceId}|180d|2a37`, (event) => event.value + value);
  BluetoothLe.addListener(`disconnected|${device.deviceId}`, () => {});

  const { notifications } = await LocalNotifications.schedule({
    notifications: [{ id: 1, title: "t", body: "b", schedule: { at: new Date() }, actionTypeId: "CHAT" }],
  });
  notifications[0].id.toFixed();
  LocalNotifications.addListener("localNotificationReceived", (n: LocalNotification) => n.title);
  LocalNotifications.addListener("localNotificationActionPerformed", ({ actionId, notification }) => actionId + notification.body);

  const { isActive }: { isActive: boolean } = await App.getState();
  App.addListener("appUrlOpen", ({ url }) => url ?? String(isActive));
  const launch = await App.getLaunchUrl();
  if (launch) launch.url.length;

  try {
    await App.getInfo();
  } catch (error) {
    if (error instanceof TidewayError) error.code?.startsWith("TQ");
  }

  // @ts-expect-error: readFile needs a path
  await Filesystem.readFile({ directory: "DOCUMENTS" });
  // @ts-expect-error: not a directory name
  await Filesystem.readdir({ path: "", directory: "HOME" });
  // @ts-expect-error: "at" is a Date, not text
  await LocalNotifications.schedule({ notifications: [{ id: 1, title: "t", body: "b", schedule: { at: "tomorrow" } }] });
  // @ts-expect-error: RSSI comes as text
  const rssi: number = (await BluetoothLe.readRssi({ deviceId: device.deviceId })).value;
  // @ts-expect-error: no such event
  App.addListener("appExploded", () => {});
  // @ts-expect-error: a misspelt plugin is no plugin
  client.Plugins.Filesytem.readFile({ path: "a.txt" });
  // @ts-expect-error: nor is a misspelt method
  Filesystem.redFile({ path: "a.txt" });
  void rssi;
}
void usage;
