// The Filesystem plugin: files in the application's sandbox directories, and downloads over HTTP.
// Rejections carry a code "TQ-PLUG-FILE-" + four digits (downloads: "DOWNLOAD" or none).
import type { PluginListenerHandle } from "./tideway.js";

export type Directory =
  | "DOCUMENTS"
  | "DATA"
  | "LIBRARY"
  | "LIBRARY_NO_CLOUD"
  | "CACHE"
  | "TEMPORARY"
  | "EXTERNAL"
  | "EXTERNAL_STORAGE"
  | "EXTERNAL_CACHE";

/** Text encodings; without one, contents travel as Base64 text. */
export type Encoding = "utf8" | "ascii" | "utf16";

export interface PathOptions {
  path: string;
  /** Absent or empty: "path" is taken as it stands (an absolute path or file URL). */
  directory?: Directory;
}

export interface ReadFileOptions extends PathOptions {
  encoding?: Encoding;
  /** First byte to read. Default 0. */
  offset?: number;
  /** Bytes to read. Default -1: to the end. */
  length?: number;
}

export interface ReadFileInChunksOptions extends ReadFileOptions {
  /** Bytes per chunk (for Base64, rounded up to a multiple of three). */
  chunkSize: number;
}

export interface WriteFileOptions extends PathOptions {
  /** Text in the encoding, or Base64 text / a data URL without one. */
  data: string;
  encoding?: Encoding;
  /** Create missing parent folders. Default false. */
  recursive?: boolean;
}

export interface FolderOptions extends PathOptions {
  recursive?: boolean;
}

export interface CopyOptions {
  from: string;
  to: string;
  directory?: Directory;
  toDirectory?: Directory;
}

export interface FileInfo {
  name: string;
  type: "file" | "directory";
  size: number;
  /** Milliseconds since 1970. */
  ctime: number;
  mtime: number;
  uri: string;
}

export interface DownloadFileOptions {
  url: string;
  path: string;
  /** "CACHE", "LIBRARY", anything else: Documents. */
  directory?: Directory;
  method?: string;
  headers?: Record<string, string>;
  params?: Record<string, string>;
  /** Milliseconds; default 600000. */
  connectTimeout?: number;
  readTimeout?: number;
  /** Send "progress" events. Default false. */
  progress?: boolean;
  /** The request body. */
  data?: unknown;
}

export interface ProgressEvent {
  url: string;
  bytes: number;
  /** 0 when the server sent no length. */
  contentLength: number;
}

export interface FilesystemPlugin {
  readFile(options: ReadFileOptions): Promise<{ data: string }>;
  /**
   * Kept alive: the callback gets one {data} per chunk and a final {data: ""}; the promise settles when
   * the read ends.
   */
  readFileInChunks(
    options: ReadFileInChunksOptions,
    callback: (chunk: { data: string } | undefined, error?: Error & { code?: string }) => void,
  ): Promise<{ data: string }>;
  writeFile(options: WriteFileOptions): Promise<{ uri: string }>;
  appendFile(options: WriteFileOptions): Promise<void>;
  deleteFile(options: PathOptions): Promise<void>;
  mkdir(options: FolderOptions): Promise<void>;
  rmdir(options: FolderOptions): Promise<void>;
  readdir(options: PathOptions): Promise<{ files: FileInfo[] }>;
  getUri(options: PathOptions): Promise<{ uri: string }>;
  stat(options: PathOptions): Promise<FileInfo>;
  rename(options: CopyOptions): Promise<void>;
  copy(options: CopyOptions): Promise<{ uri: string }>;
  checkPermissions(options?: {}): Promise<{ publicStorage: "granted" }>;
  requestPermissions(options?: {}): Promise<{ publicStorage: "granted" }>;
  /** Resolves with the destination's file URL. */
  downloadFile(options: DownloadFileOptions): Promise<{ path: string }>;

  addListener(eventName: "progress", listener: (event: ProgressEvent) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
