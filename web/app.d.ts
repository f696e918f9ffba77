// The App plugin: foreground/background state, the URLs that open the application, its information.
import type { PluginListenerHandle } from "./tideway.js";

export interface AppInfo {
  name: string;
  id: string;
  build: string;
  version: string;
}

export interface AppState {
  isActive: boolean;
}

/** Empty ({}) when the platform gave no URL. */
export interface URLOpenEvent {
  url?: string;
  iosSourceApplication?: string;
  iosOpenInPlace?: string;
}

export interface AppPlugin {
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  exitApp(options?: {}): Promise<never>;
  /** Rejects with "Unable to get App Info" when the bundle has no information. */
  getInfo(options?: {}): Promise<AppInfo>;
  getAppLanguage(options?: {}): Promise<{ value: string | null }>;
  /** Nothing before a URL opened the application. */
  getLaunchUrl(options?: {}): Promise<{ url: string } | undefined>;
  getState(options?: {}): Promise<AppState>;
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  minimizeApp(options?: {}): Promise<never>;
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  toggleBackButtonHandler(options?: {}): Promise<never>;

  addListener(eventName: "appStateChange", listener: (state: AppState) => void): PluginListenerHandle;
  addListener(eventName: "pause" | "resume", listener: () => void): PluginListenerHandle;
  /** Retained until a listener comes. */
  addListener(eventName: "appUrlOpen", listener: (event: URLOpenEvent) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
