#pragma once

#include <memory>
#include <utility>

#include "filesystem/filelib/KELFILEManager.hpp"
#include "host/PluginCall.hpp"
#include "platform/foundation/URL.hpp"

namespace tideway::filesystem {

// Turns a call's "path" / "directory" (or "from" / "to" / "directory" / "toDirectory") options into
// URLs through the file service. It performs no file operation. Failures are thrown as FilesystemError:
// invalidInput for a missing option, invalidPath with the option's text for a path that holds a control
// character or that the service refuses (one that leaves its directory, or a raw path outside the file
// scope or in a read-only folder of it for a method that changes files).
class FilesystemLocationResolver {
 public:
  explicit FilesystemLocationResolver(std::shared_ptr<const filelib::KELFILEManager> service)
      : service_(std::move(service)) {}

  platform::foundation::URL resolveSinglePath(const host::PluginCall& call) const;
  // The source and destination; a bad source is reported before the destination is looked at.
  std::pair<platform::foundation::URL, platform::foundation::URL> resolveDualPaths(const host::PluginCall& call) const;

 private:
  platform::foundation::URL resolveURL(const std::string& path, const filelib::KELFILESearchPath& searchPath,
                                       platform::foundation::FileAccess access) const;
  std::shared_ptr<const filelib::KELFILEManager> service_;
};

}  // namespace tideway::filesystem
