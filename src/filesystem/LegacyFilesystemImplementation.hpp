#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/HostBridge.hpp"
#include "host/PluginBase.hpp"
#include "host/PluginCall.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/urlsession/HTTPURLResponse.hpp"
#include "platform/urlsession/URLError.hpp"

namespace tideway::filesystem {

// Sends one "progress" event: bytes received so far, expected length (0 when unknown).
using ProgressEmitter = std::function<void(std::int64_t bytes, std::int64_t contentLength)>;

// What the end of a download needs to finish its call.
struct DownloadContext {
  host::PluginCall call;
  std::string url;  // the URL text as requested
  std::optional<host::HostConfiguration> config;
  std::string directory;
  std::string path;
};

// The filesystem plugin's HTTP download: fetches a URL with a URL session, streams the body to a
// temporary file and moves it into Documents, Library or Library/Caches. It holds no state; each download
// finishes its call from the session's callbacks.
//
// The plugin's "downloadFile" method, once it has checked "url":
//   try {
//     legacy.downloadFile(call, LegacyFilesystemImplementation::makeProgressEmitter(*this, url),
//                         bridge() ? std::optional(bridge()->config()) : std::nullopt);
//   } catch (const std::exception& error) { call.reject(error.what()); }
class LegacyFilesystemImplementation {
 public:
  // Starts the download and returns: either the call is rejected at once, or it is finished later by
  // handleDownload. Throws platform::urlsession::URLError when "url" is missing or unusable.
  void downloadFile(const host::PluginCall& call, ProgressEmitter emitter,
                    std::optional<host::HostConfiguration> config) const;

  // Finishes the call of a download: rejects it, or moves the file into place and resolves with its URL.
  static void handleDownload(const std::optional<platform::foundation::URL>& location,
                             const std::optional<platform::urlsession::HTTPURLResponse>& response,
                             const std::optional<platform::urlsession::URLError>& error,
                             const DownloadContext& context);

  // The emitter a plugin passes: "progress" events with {"url", "bytes", "contentLength"}. Holds the
  // plugin weakly.
  static ProgressEmitter makeProgressEmitter(const host::PluginBase& plugin, std::string url);
};

}  // namespace tideway::filesystem
