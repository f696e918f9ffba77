// The LocalNotifications plugin: local notifications with calendar or interval schedules, action types,
// attachments and sounds. Rejections carry a code "TQ-PLUG-LNOT-" + four digits.
import type { PluginListenerHandle } from "./tideway.js";

export type RepeatUnit = "year" | "month" | "two-weeks" | "week" | "day" | "hour" | "minute" | "second";

export interface ScheduleOn {
  year?: number;
  /** 1 to 12. */
  month?: number;
  /** 1 to 31. */
  day?: number;
  /** 0 to 23. */
  hour?: number;
  minute?: number;
  second?: number;
  /** 1 to 7, 1 = Sunday. */
  weekday?: number;
}

export interface Schedule {
  /** The instant to fire; must be a Date (it travels as a date, text is ignored). */
  at?: Date;
  /** With "at": repeat at the same interval (at least 60 s). */
  repeats?: boolean;
  /** Calendar fields to match (repeating). */
  on?: ScheduleOn;
  every?: RepeatUnit;
  /** Units per repeat, with "every". Default 1. */
  count?: number;
}

/** Schedules as they come back: "at" as ISO 8601 text. */
export interface ScheduleResult extends Omit<Schedule, "at"> {
  at?: string;
}

export interface Attachment {
  id: string;
  /** The file's URL as the web application sees it. */
  url: string;
  options?: {
    iosUNNotificationAttachmentOptionsTypeHintKey?: string;
    iosUNNotificationAttachmentOptionsThumbnailHiddenKey?: string;
    iosUNNotificationAttachmentOptionsThumbnailClippingRectKey?: string;
    iosUNNotificationAttachmentOptionsThumbnailTimeKey?: string;
  };
}

export interface LocalNotificationSchema {
  /** An integer; the request identifier is its decimal text. */
  id: number;
  title: string;
  body: string;
  /** Absent: delivered at once. */
  schedule?: Schedule;
  /** Opaque data of the application, returned by the listing methods. */
  extra?: unknown;
  /** The action type registered with registerActionTypes. */
  actionTypeId?: string;
  threadIdentifier?: string;
  relevanceScore?: number;
  interruptionLevel?: "passive" | "active" | "timeSensitive" | "critical";
  /** A sound file in the application's web folders; absent or empty: no sound. */
  sound?: string;
  badge?: number;
  attachments?: Attachment[];
  /** Shown (true) or hidden (false) while the application is in the foreground, whatever the settings say. */
  foreground?: boolean;
  /** Hidden while the application is in the foreground (unless "foreground" says otherwise). */
  silent?: boolean;
  [key: string]: unknown;
}

/** The reduced form getPending lists. */
export interface PendingLocalNotification {
  /** -1 when the identifier is not an integer. */
  id: number;
  title: string;
  body: string;
  extra?: unknown;
  schedule?: ScheduleResult;
}

/** The full form: events, getByIds, getAll, getDeliveredNotifications. */
export interface LocalNotification extends PendingLocalNotification {
  /** The "sound" it was scheduled with in this process; empty text otherwise. */
  sound: unknown;
  /** Empty text when none. */
  actionTypeId: string;
  /** The attachments it was scheduled with in this process; [] otherwise. */
  attachments: unknown;
  badge?: number;
  foreground?: boolean;
}

export interface ActionPerformed {
  /** "tap", "dismiss" or the id of the chosen action. */
  actionId: string;
  /** The text entered, for a text-input action. */
  inputValue?: string;
  notification: LocalNotification;
}

export interface Action {
  id: string;
  title?: string;
  /** A text-input action. */
  input?: boolean;
  inputButtonTitle?: string;
  inputPlaceholder?: string;
  /** Picking it opens the application. */
  foreground?: boolean;
  destructive?: boolean;
  requiresAuthentication?: boolean;
}

export interface ActionType {
  id: string;
  actions?: Action[];
  iosHiddenPreviewsBodyPlaceholder?: string;
  /** The platform reports dismissals. */
  iosCustomDismissAction?: boolean;
  iosAllowInCarPlay?: boolean;
  iosHiddenPreviewsShowTitle?: boolean;
  iosHiddenPreviewsShowSubtitle?: boolean;
}

export type PermissionState = "granted" | "denied" | "prompt";

export interface NotificationIds {
  notifications: { id: number | string }[];
}

export interface LocalNotificationsPlugin {
  schedule(options: { notifications: LocalNotificationSchema[] }): Promise<{ notifications: { id: number }[] }>;
  /** Schedules again only the notifications still pending, and lists only them. */
  update(options: { notifications: LocalNotificationSchema[] }): Promise<{ notifications: { id: number }[] }>;
  requestPermissions(options?: {}): Promise<{ display: PermissionState }>;
  checkPermissions(options?: {}): Promise<{ display: PermissionState }>;
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  checkExactNotificationSetting(options?: {}): Promise<never>;
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  changeExactNotificationSetting(options?: {}): Promise<never>;
  cancel(options: NotificationIds): Promise<void>;
  cancelAll(options?: {}): Promise<void>;
  getPending(options?: {}): Promise<{ notifications: PendingLocalNotification[] }>;
  getByIds(options: { ids: (number | string)[] }): Promise<{ notifications: LocalNotification[] }>;
  /** "SCHEDULED": pending; "TRIGGERED": delivered; otherwise both, pending first. */
  getAll(options?: { state?: "SCHEDULED" | "TRIGGERED" | string }): Promise<{ notifications: LocalNotification[] }>;
  /** Replaces every action type registered before. */
  registerActionTypes(options: { types: ActionType[] }): Promise<void>;
  areEnabled(options?: {}): Promise<{ value: boolean }>;
  getDeliveredNotifications(options?: {}): Promise<{ notifications: LocalNotification[] }>;
  /** Also resets the application's badge. */
  removeAllDeliveredNotifications(options?: {}): Promise<void>;
  removeDeliveredNotifications(options: NotificationIds): Promise<void>;
  removeDeliveredNotificationsById(options: { ids: (number | string)[] }): Promise<void>;
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  createChannel(options?: {}): Promise<never>;
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  deleteChannel(options?: {}): Promise<never>;
  /** Not implemented here: rejects with code UNIMPLEMENTED. */
  listChannels(options?: {}): Promise<never>;

  /** A notification shown while the application is in the foreground. */
  addListener(eventName: "localNotificationReceived", listener: (notification: LocalNotification) => void): PluginListenerHandle;
  /** Retained until a listener comes: a tap that launched the application still arrives. */
  addListener(eventName: "localNotificationActionPerformed", listener: (action: ActionPerformed) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
