#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/URL.hpp"
#include "platform/urlsession/URLSession.hpp"

namespace tideway::filesystem {

// The download-task delegate of a download that reports progress. It sends at most one progress event
// per 0.1 s when the length is known (every time when it is not), and hands the finished download, or the
// failure, to its handler. Its callbacks come one at a time from the session's delegate queue.
class ProgressDelegate : public platform::urlsession::URLSessionDownloadDelegate {
 public:
  using Handler = std::function<void(const std::optional<platform::foundation::URL>& location,
                                     const std::optional<platform::urlsession::HTTPURLResponse>& response,
                                     const std::optional<platform::urlsession::URLError>& error)>;
  using Emitter = std::function<void(std::int64_t bytes, std::int64_t expectedLength)>;

  ProgressDelegate(Handler handler, Emitter emitter);

  void didWriteData(platform::urlsession::URLSessionDownloadTask& task, std::int64_t bytesWritten,
                    std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override;
  void didFinishDownloadingTo(platform::urlsession::URLSessionDownloadTask& task,
                              const platform::foundation::URL& location) override;
  void didCompleteWithError(platform::urlsession::URLSessionDownloadTask& task,
                            const std::optional<platform::urlsession::URLError>& error) override;

  Handler handler;
  std::optional<platform::foundation::URL> downloadLocation;
  Emitter emitter;
  double lastEmitTimestamp = 0;  // seconds since 1970
};

}  // namespace tideway::filesystem
