/*
 * Turns the callbacks of a download task into progress events and a result for the handler.
 * Finishing stores the file's location before the handler runs, so a later failure can still pass
 * it on.
 */
#include "filesystem/ProgressDelegate.hpp"

#include "platform/dispatch/Clock.hpp"

namespace tideway::filesystem {

using platform::urlsession::URLSessionDownloadTask;

ProgressDelegate::ProgressDelegate(Handler handler, Emitter emitter)
    : handler(std::move(handler)), emitter(std::move(emitter)) {}

void ProgressDelegate::didWriteData(URLSessionDownloadTask&, std::int64_t, std::int64_t totalBytesWritten,
                                    std::int64_t totalBytesExpectedToWrite) {
  const double now = platform::dispatch::Clock::shared().nowSeconds();
  if (totalBytesExpectedToWrite < 1) {
    // An unknown length, such as -1, is sent on as 0.
    totalBytesExpectedToWrite = 0;
  } else if (now - lastEmitTimestamp < 0.1) {
    return;
  }
  lastEmitTimestamp = now;
  if (emitter) emitter(totalBytesWritten, totalBytesExpectedToWrite);
}

void ProgressDelegate::didFinishDownloadingTo(URLSessionDownloadTask& task, const platform::foundation::URL& location) {
  downloadLocation = location;
  handler(location, task.response(), task.error());
}

void ProgressDelegate::didCompleteWithError(URLSessionDownloadTask& task,
                                            const std::optional<platform::urlsession::URLError>& error) {
  // A completion without an error follows a finished download, which the handler has already
  // received.
  if (!error) return;
  handler(downloadLocation, task.response(), error);
}

}  // namespace tideway::filesystem
