/*
 * Routes each line the platform layer logs to the HostLog call of the same level, through one sink
 * that captures nothing.
 */
#include "runtime/PlatformLog.hpp"

#include "host/HostLog.hpp"
#include "platform/foundation/Log.hpp"

namespace tideway::runtime {

namespace foundation = platform::foundation;
using host::HostLog;

void forwardPlatformLog() {
  foundation::Log::setSink([](foundation::Log::Level level, std::string_view line) {
    // There is no default, so a level without a case is dropped.
    switch (level) {
      case foundation::Log::Level::debug: HostLog::debug(line); break;
      case foundation::Log::Level::info: HostLog::info(line); break;
      case foundation::Log::Level::warning: HostLog::warning(line); break;
      case foundation::Log::Level::error: HostLog::error(line); break;
    }
  });
}

}  // namespace tideway::runtime
