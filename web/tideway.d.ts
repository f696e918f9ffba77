// Types of Tideway's JS client (tideway.js) and of the four plugins.
import type { AppPlugin } from "./app.js";
import type { BluetoothLePlugin } from "./bluetooth-le.js";
import type { FilesystemPlugin } from "./filesystem.js";
import type { LocalNotificationsPlugin } from "./local-notifications.js";

export type * from "./app.js";
export type * from "./bluetooth-le.js";
export type * from "./filesystem.js";
export type * from "./local-notifications.js";

/** Removes the listener; awaiting the handle itself works too. */
export interface PluginListenerHandle extends PromiseLike<{ remove(): Promise<void> }> {
  remove(): Promise<void>;
}

/** A rejected call: the plugin's message, and its code and data when it gave them. */
export declare class TidewayError extends Error {
  constructor(message: string, code?: string, data?: unknown);
  /** The plugin's code ("TQ-PLUG-FILE-0008", "UNIMPLEMENTED" ...), or the client's own: "DISCONNECTED",
   *  "ABANDONED", "UNAUTHORIZED", "REPLACED", "BRIDGE". */
  code?: string;
  data?: unknown;
}

export interface TidewayPlugins {
  BluetoothLe: BluetoothLePlugin;
  LocalNotifications: LocalNotificationsPlugin;
  Filesystem: FilesystemPlugin;
  App: AppPlugin;
}

export type ConnectionState = "connecting" | "open" | "reconnecting" | "closed" | "refused" | "replaced";

export interface Welcome {
  type: "hello";
  runtime: string;
  version: string;
  /** The runtime runs on the virtual clock: time moves only on {op: "clock.advance", seconds}. */
  virtualClock: boolean;
  /** Under `tideway dev`: the page reports its errors to the terminal and reloads when a file changes. */
  dev?: boolean;
  plugins: { name: string; methods: { name: string; returnType: "promise" | "callback" }[] }[];
}

/** A report of the simulated platform ({op: "ui.presented", ...}). */
export interface SimReport {
  type: "sim";
  op: string;
  [key: string]: unknown;
}

export interface Subscription {
  remove(): void;
}

export interface TidewayClient {
  readonly Plugins: TidewayPlugins;
  readonly state: ConnectionState;
  call(plugin: string, method: string, options?: object, callback?: (data: any, error?: TidewayError) => void): Promise<any>;
  addListener(plugin: string, eventName: string, listener: (data: any) => void): PluginListenerHandle;
  removeAllListeners(plugin: string): Promise<void>;
  ready(): Promise<Welcome>;
  isPluginAvailable(name: string): Promise<boolean>;
  /** An error of the page, printed on the terminal of `tideway dev` with its position in the code. */
  reportPageError(report: { level?: "error" | "warning"; message: string; source?: string; line?: number; column?: number }): void;
  /** A command for the simulated platform ({op: "app.state", state: "background"}). */
  simulate(command: { op: string; [key: string]: unknown }): void;
  onSim(listener: (report: SimReport) => void): Subscription;
  onStateChange(listener: (state: ConnectionState) => void): Subscription;
  onError(listener: (error: { type: "error"; message: string; line: number; id?: string }) => void): Subscription;
  close(): void;
}

export interface ClientOptions {
  /** The bridge's socket, ws://127.0.0.1:PORT/_tideway/socket. */
  url: string;
  /** This launch's token. */
  token: string;
  WebSocket?: typeof WebSocket;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: any) => void;
  /** Reconnect back-off in milliseconds: from minDelay (250), doubling, up to maxDelay (5000). */
  minDelay?: number;
  maxDelay?: number;
  /** The runtime asks for the page to load again (`tideway dev`, after a file changed). */
  onReload?: () => void;
}

export declare const SOCKET_PATH: string;
export declare function createClient(options: ClientOptions): TidewayClient;
export declare function encodeMessage(message: unknown): string;
export declare function backoffDelay(attempt: number, minDelay: number, maxDelay: number): number;
/** The page's client, connected by itself; null outside a browser. */
export declare const Tideway: TidewayClient | null;

declare global {
  var Tideway: TidewayClient;
}
