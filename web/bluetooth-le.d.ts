// The BluetoothLe plugin: this machine as a Bluetooth LE central. Bytes travel as lowercase hexadecimal
// text without separators ("0048"); UUIDs as text (4-, 8- or 36-character forms are accepted, results
// give the 128-bit lowercase form). Rejections carry a message and no code.
import type { PluginListenerHandle } from "./tideway.js";

export interface BleDevice {
  /** The peripheral's identifier, uppercase 36-character UUID text. */
  deviceId: string;
  /** Left out when the peripheral has no name. */
  name?: string;
}

export interface ManufacturerDataFilter {
  /** Bluetooth company identifier, 0 to 65535. */
  companyIdentifier: number;
  /** Hexadecimal bytes the payload after the company identifier must start with. */
  dataPrefix?: string;
  /** Hexadecimal per-byte mask, as long as dataPrefix. */
  mask?: string;
}

export interface ServiceDataFilter {
  serviceUuid: string;
  dataPrefix?: string;
  mask?: string;
}

export interface ScanOptions {
  /** Services for the platform's scan. */
  services?: string[];
  /** The exact peripheral name required. */
  name?: string;
  /** A peripheral name prefix required. */
  namePrefix?: string;
  /** Alternatives: an advertisement passes when any one matches. */
  manufacturerData?: ManufacturerDataFilter[];
  serviceData?: ServiceDataFilter[];
}

export interface RequestDeviceOptions extends ScanOptions {
  /** "alert" (default) or "list", any letter case. */
  displayMode?: "alert" | "list" | string;
}

export interface RequestLEScanOptions extends ScanOptions {
  /** Report every advertisement, not only the first of each peripheral. Default false. */
  allowDuplicates?: boolean;
}

export interface ScanResult {
  device: BleDevice;
  /** dBm, as the platform gives it. */
  rssi: number;
  /** The advertised transmit power level; 127 when the advertisement carries none. */
  txPower: number;
  /** The advertised service UUIDs, 128-bit lowercase text. */
  uuids: string[];
  localName?: string;
  /** One member: company identifier in decimal text → payload bytes as hex pairs each followed by a space ("02 15 "). */
  manufacturerData?: Record<string, string>;
  /** Service UUID (128-bit lowercase) → data as hexadecimal text. */
  serviceData?: Record<string, string>;
}

export interface DeviceOptions {
  deviceId: string;
}

export interface TimeoutOptions {
  /** Milliseconds. Default 10000 for connect, 5000 for everything else. */
  timeout?: number;
}

export interface ConnectOptions extends DeviceOptions, TimeoutOptions {
  /** Do not discover descriptors while connecting. Default false. */
  skipDescriptorDiscovery?: boolean;
}

export interface CharacteristicOptions extends DeviceOptions, TimeoutOptions {
  service: string;
  characteristic: string;
}

export interface DescriptorOptions extends CharacteristicOptions {
  descriptor: string;
}

export interface WriteOptions extends CharacteristicOptions {
  /** Hexadecimal bytes to write. */
  value: string;
}

export interface WriteDescriptorOptions extends DescriptorOptions {
  value: string;
}

export interface DisplayStrings {
  noDeviceFound?: string;
  availableDevices?: string;
  scanning?: string;
  cancel?: string;
}

export interface BleCharacteristicProperties {
  broadcast: boolean;
  read: boolean;
  writeWithoutResponse: boolean;
  write: boolean;
  notify: boolean;
  indicate: boolean;
  authenticatedSignedWrites: boolean;
  extendedProperties: boolean;
  notifyEncryptionRequired: boolean;
  indicateEncryptionRequired: boolean;
}

export interface BleDescriptor {
  uuid: string;
}

export interface BleCharacteristic {
  uuid: string;
  properties: BleCharacteristicProperties;
  descriptors: BleDescriptor[];
}

export interface BleService {
  uuid: string;
  characteristics: BleCharacteristic[];
}

export interface BooleanResult {
  value: boolean;
}

export interface ValueResult {
  /** Hexadecimal bytes. */
  value: string;
}

export interface BluetoothLePlugin {
  /** Resolves once Bluetooth is powered on or off; rejects when unsupported or denied ("BLE permission denied"). */
  initialize(options?: {}): Promise<void>;
  isEnabled(options?: {}): Promise<BooleanResult>;
  /** Not available here: rejects with code UNAVAILABLE. */
  requestEnable(options?: {}): Promise<void>;
  /** Not available here: rejects with code UNAVAILABLE. */
  enable(options?: {}): Promise<void>;
  /** Not available here: rejects with code UNAVAILABLE. */
  disable(options?: {}): Promise<void>;
  /** Afterwards "onEnabledChanged" events. */
  startEnabledNotifications(options?: {}): Promise<void>;
  stopEnabledNotifications(options?: {}): Promise<void>;
  /** Not available here: rejects with code UNAVAILABLE. */
  isLocationEnabled(options?: {}): Promise<BooleanResult>;
  /** Not available here: rejects with code UNAVAILABLE. */
  openLocationSettings(options?: {}): Promise<void>;
  /** Not available here: rejects with code UNAVAILABLE. */
  openBluetoothSettings(options?: {}): Promise<void>;
  openAppSettings(options?: {}): Promise<BooleanResult>;
  setDisplayStrings(options: DisplayStrings): Promise<void>;
  /** Scans and lets the person pick one peripheral in the native chooser; rejects with "requestDevice cancelled." on cancel. */
  requestDevice(options?: RequestDeviceOptions): Promise<BleDevice>;
  /** Resolves when the scan started; results follow as "onScanResult" events until stopLEScan. */
  requestLEScan(options?: RequestLEScanOptions): Promise<void>;
  stopLEScan(options?: {}): Promise<void>;
  getDevices(options: { deviceIds: string[] }): Promise<{ devices: BleDevice[] }>;
  discoverServices(options: DeviceOptions & TimeoutOptions): Promise<void>;
  getConnectedDevices(options: { services: string[] }): Promise<{ devices: BleDevice[] }>;
  /** Resolves once connected and services are discovered. */
  connect(options: ConnectOptions): Promise<void>;
  /** Not available here: rejects with code UNAVAILABLE. */
  createBond(options: DeviceOptions): Promise<void>;
  /** Not available here: rejects with code UNAVAILABLE. */
  isBonded(options: DeviceOptions): Promise<BooleanResult>;
  /** Not available here: rejects with code UNAVAILABLE. */
  getBondedDevices(options?: {}): Promise<{ devices: BleDevice[] }>;
  disconnect(options: DeviceOptions & TimeoutOptions): Promise<void>;
  getServices(options: DeviceOptions): Promise<{ services: BleService[] }>;
  getMtu(options: DeviceOptions): Promise<{ value: number }>;
  /** Not available here: rejects with code UNAVAILABLE. */
  requestConnectionPriority(options: DeviceOptions & { connectionPriority?: number }): Promise<void>;
  /** The RSSI in decimal text ("-67"), not a number. */
  readRssi(options: DeviceOptions & TimeoutOptions): Promise<{ value: string }>;
  read(options: CharacteristicOptions): Promise<ValueResult>;
  write(options: WriteOptions): Promise<void>;
  writeWithoutResponse(options: WriteOptions): Promise<void>;
  readDescriptor(options: DescriptorOptions): Promise<ValueResult>;
  writeDescriptor(options: WriteDescriptorOptions): Promise<void>;
  /** Afterwards "notification|<deviceId>|<service>|<characteristic>" events (the UUID texts in lowercase, as given). */
  startNotifications(options: CharacteristicOptions): Promise<void>;
  stopNotifications(options: CharacteristicOptions): Promise<void>;

  addListener(eventName: "onEnabledChanged", listener: (event: BooleanResult) => void): PluginListenerHandle;
  addListener(eventName: "onScanResult", listener: (result: ScanResult) => void): PluginListenerHandle;
  /** "disconnected|" + deviceId: no data. */
  addListener(eventName: `disconnected|${string}`, listener: () => void): PluginListenerHandle;
  /** "notification|" + deviceId + "|" + service + "|" + characteristic. */
  addListener(eventName: `notification|${string}`, listener: (event: ValueResult) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
